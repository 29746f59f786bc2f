# Cost of the two further sampling models against the multinomial at the same
# number of trials n and cells m, in one process: medians of several runs and
# their ratios.  The work of a sweep is the number of (trials used, count)
# pairs that carry mass, so it grows with the spread of the counts: strongly
# overdispersed counts (a = 2 below) cost far more than multinomial ones.  The urn holds 1000 n balls in the multinomial's proportions;
# the Dirichlet-multinomial has alpha = a m p with a = 1000 (close to the
# multinomial) and a = 2 (strongly overdispersed; alpha below 1 where m p
# is small).  Each row times both tails at the multinomial's median and its
# 1e-6 quantile (upper for the maximum and the range, lower for the minimum),
# and the point probability there.
#
#   Rscript bench/models.R [LIB]      (LIB: a library holding the build to time)
args <- commandArgs(trailingOnly = TRUE)
suppressMessages(library(Tallyrank, lib.loc = if (length(args)) args[1] else NULL))
runs <- 3
med <- function(f) median(replicate(runs, system.time(f())[["elapsed"]]))

cases <- list(
  list(stat = "max", n = 200, p = (1:6) / 21),
  list(stat = "max", n = 2000, p = (1:10) / 55),
  list(stat = "max", n = 4000, p = rep(1 / 20, 20)),
  list(stat = "min", n = 2000, p = (1:10) / 55),
  list(stat = "min", n = 4000, p = rep(1 / 20, 20)),
  list(stat = "range", n = 200, p = (1:6) / 21),
  list(stat = "range", n = 600, p = (1:10) / 55))
rows <- list()
for (cs in cases) {
  f <- function(w, model) get(paste0(w, cs$stat, model))
  m <- length(cs$p)
  qf <- f("q", "multinom")
  side <- cs$stat != "min"
  xs <- c(qf(0.5, cs$n, cs$p), qf(1e-6, cs$n, cs$p, lower.tail = !side))
  time_all <- function(model, a, b) med(function() {
    f("p", model)(xs, a, b)
    f("p", model)(xs, a, b, lower.tail = FALSE)
    f("d", model)(xs, a, b)
  })
  base <- time_all("multinom", cs$n, cs$p)
  urn <- time_all("mvhyper", round(1000 * cs$n * cs$p), cs$n)
  near <- time_all("dirmnom", cs$n, 1000 * m * cs$p)
  over <- time_all("dirmnom", cs$n, 2 * m * cs$p)
  rows[[length(rows) + 1]] <- data.frame(
    stat = cs$stat, n = cs$n, m = m, multinom_s = base, mvhyper_s = urn,
    dirmnom1000_s = near, dirmnom2_s = over, mvhyper_ratio = round(urn / base, 2),
    dirmnom1000_ratio = round(near / base, 2), dirmnom2_ratio = round(over / base, 2))
  message(sprintf("%s n = %d m = %d done", cs$stat, cs$n, m))
}
print(do.call(rbind, rows), row.names = FALSE)
