# Largest number of trials `size` whose cumulative probability each method
# answers in about a second, by statistic and number of cells: the table of
# the README.  One value of the distribution function at a threshold in the
# body of the distribution (the median of a few simulated values) is timed in
# a fresh R process, so that the equal-cell method starts with empty memo
# tables, as a first call does.  The size is doubled until a call takes a
# second, then narrowed by bisection on a log scale; the size reported is the
# largest one measured under the budget, with the median of `runs` runs.
#
# The smallest count is 0 with certainty below m trials, so its search starts
# at m trials, where the computation begins.  Its upper tail P(min >= q) is
# timed, the tail the equal-cell recursion computes itself (its lower tail
# comes from the general method); for the other statistics the lower tail,
# which the recursion computes.  The general method costs about the same in
# either tail (bench/tails.R).
#
# On a shared machine one slow measurement would end a search early, so a
# call over the budget is timed once more and the faster time counts.
#
#   R_LIBS=/path/to/lib Rscript bench/sizes-per-second.R [--stats=max,min] [budget_seconds [cells ...]]
args <- commandArgs(trailingOnly = TRUE)
opt <- grepl("^--stats=", args)
stats <- if (any(opt)) strsplit(sub("^--stats=", "", args[opt][1]), ",")[[1]] else
  c("max", "min", "range", "Jlarge")
args <- args[!opt]
budget <- if (length(args) >= 1) as.numeric(args[1]) else 1
cells <- if (length(args) >= 2) as.integer(args[-1]) else c(6L, 50L, 365L)
runs <- 3
limit <- 5 * budget + 10   # seconds before a timed process is stopped (counts as over budget)

combos <- expand.grid(stat = stats,
                      method = c("corrado", "bonetti"), m = cells,
                      stringsAsFactors = FALSE)
combos <- combos[!(combos$stat == "Jlarge" & combos$method == "corrado"), ]

# Seconds for one cumulative value, median of `reps` fresh processes.
time_one <- function(stat, method, m, n, reps = 1) {
  J <- if (stat == "Jlarge") ", J = 2" else ""
  # P(min >= q) = P(min > q - 1)
  tail <- if (stat == "min") " - 1, lower.tail = FALSE" else ""
  code <- sprintf(
    "suppressMessages(library(Tallyrank)); set.seed(1); p <- rep(1/%d, %d)
     q <- median(r%smultinom(101, %d, p%s))
     t <- system.time(p%smultinom(q%s, %d, p%s, method = '%s'))[['elapsed']]
     cat(t, '\\n')", m, m, stat, n, J, stat, tail, n, J, method)
  script <- tempfile(fileext = ".R")
  writeLines(code, script)
  on.exit(unlink(script))
  t <- vapply(seq_len(reps), function(i) {
    # A call far over the budget is stopped: the equal-cell recursions can
    # take minutes one doubling past a size they answer in a second.
    out <- suppressWarnings(system2("timeout", c(limit, file.path(R.home("bin"), "Rscript"), script),
                                    stdout = TRUE, stderr = FALSE))
    v <- suppressWarnings(as.numeric(out[length(out)]))
    if (length(v) == 0 || is.na(v)) Inf else v   # an error or a time-out counts as over budget
  }, 0)
  median(t)
}

# A time over the budget is measured once more; the faster one counts.
time_fair <- function(stat, method, m, n) {
  t <- time_one(stat, method, m, n)
  if (t > budget) t <- min(t, time_one(stat, method, m, n))
  t
}

one_combo <- function(stat, method, m) {
  n <- if (stat == "min") m else 8
  t <- time_fair(stat, method, m, n)
  good <- if (t <= budget) n else NA
  bad <- NA
  while (t <= budget && n < 2^26) {
    good <- n
    n <- n * 2
    t <- time_fair(stat, method, m, n)
  }
  if (t > budget) bad <- n
  if (is.na(good)) return(c(size = NA, seconds = t))
  # Three halvings of the bracket on a log scale: about 10% resolution.
  if (!is.na(bad)) for (i in 1:3) {
    mid <- round(sqrt(good * bad))
    if (mid <= good || mid >= bad) break
    if (time_fair(stat, method, m, mid) <= budget) good <- mid else bad <- mid
  }
  c(size = good, seconds = time_one(stat, method, m, good, runs))
}

# Two significant digits: the sizes move by more than that between runs on a
# shared machine.  A search that found no size under the budget shows its
# starting size as an upper bound.
show_size <- function(size, stat, m)
  if (is.na(size)) sprintf("< %d", if (stat == "min") m else 8L) else
    format(signif(size, 2), big.mark = " ", scientific = FALSE)

res <- do.call(rbind, lapply(seq_len(nrow(combos)), function(i) {
  cb <- combos[i, ]
  r <- one_combo(cb$stat, cb$method, cb$m)
  row <- data.frame(statistic = cb$stat, method = cb$method, cells = cb$m,
                    size = unname(r["size"]), seconds = round(unname(r["seconds"]), 2))
  print(row, row.names = FALSE)
  flush.console()
  row
}))
cat(sprintf("\nLargest size answered within %g s (one cumulative value, fresh process):\n", budget))
res$shown <- mapply(show_size, res$size, res$statistic, res$cells)
wide <- reshape(res[, c("statistic", "method", "cells", "shown")], idvar = c("statistic", "method"),
                timevar = "cells", direction = "wide")
names(wide) <- sub("^shown\\.", "m = ", names(wide))
print(wide, row.names = FALSE)
