# Cost of a direct upper tail against the lower tail at the same threshold,
# for the largest and the smallest count, in one process: medians of several
# runs and their ratio.  Thresholds at the median and where the upper tail is
# about 1e-6 and 1e-12.
#
#   Rscript bench/tails.R [LIB]      (LIB: a library holding the build to time)
args <- commandArgs(trailingOnly = TRUE)
suppressMessages(library(Tallyrank, lib.loc = if (length(args)) args[1] else NULL))
runs <- 5
med <- function(f) median(replicate(runs, system.time(f())[["elapsed"]]))

cases <- list(
  list(stat = "max", n = 600, p = rep(1/6, 6)),
  list(stat = "max", n = 1e4, p = rep(1/100, 100)),
  list(stat = "max", n = 1e5, p = rep(1/10, 10)),
  list(stat = "max", n = 1e5, p = (1:10) / 55),
  list(stat = "min", n = 1e4, p = rep(1/100, 100)),
  list(stat = "min", n = 1e5, p = (1:10) / 55))
rows <- list()
for (cs in cases) {
  pf <- get(paste0("p", cs$stat, "multinom")); qf <- get(paste0("q", cs$stat, "multinom"))
  # thresholds whose tail away from the bulk is about 1/2, 1e-6 and 1e-12
  upper <- cs$stat == "max"
  for (level in c(0.5, 1e-6, 1e-12)) {
    x <- qf(level, cs$n, cs$p, lower.tail = !upper)
    lo <- med(function() pf(x, cs$n, cs$p))
    up <- med(function() pf(x, cs$n, cs$p, lower.tail = FALSE))
    rows[[length(rows) + 1]] <- data.frame(
      stat = cs$stat, n = cs$n, m = length(cs$p), equal = length(unique(cs$p)) == 1, x = x,
      lower = signif(pf(x, cs$n, cs$p), 6), upper = signif(pf(x, cs$n, cs$p, lower.tail = FALSE), 6),
      lower_s = lo, upper_s = up, ratio = round(up / lo, 2))
  }
}
print(do.call(rbind, rows), row.names = FALSE)
