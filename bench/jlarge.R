# The sum of the J largest counts: one value at the median, lower and upper
# tail, against one P(max <= x) at the same size and cells in the same run.
# CPU seconds, medians of several runs.
#
#   Rscript bench/jlarge.R [RUNS]
#
# The sizes asked for: n = 1000 over 100 equal cells, J = 3 (at most 50x one
# P(max <= x)); n = 1e4 over 100 equal cells, J = 3 (within 10 s); p
# proportional to 1:10, n = 1000, J = 3 (at most 200x); n = 1e4 over 100
# unequal cells, J = 2 (within 60 s).
#
# One call's values share one computation over equal cells (the whole
# distribution is kept for the next call of the same size), so each run
# takes a size of its own (n, n + 1, ...): every timing is a cold start.
library(Tallyrank)
args <- commandArgs(trailingOnly = TRUE)
runs <- if (length(args)) as.integer(args[1]) else 3
cpu <- function(f) {
  median(vapply(seq_len(runs), function(i) {
    t <- proc.time()
    f(i - 1)
    (proc.time() - t)[["user.self"]]
  }, 0))
}

set.seed(1)
cases <- list(
  list(label = "equal cells, n = 1000, m = 100, J = 3", n = 1000, p = rep(1, 100), J = 3,
       target = "<= 50x"),
  list(label = "equal cells, n = 1e4, m = 100, J = 3", n = 1e4, p = rep(1, 100), J = 3,
       target = "<= 10 s"),
  list(label = "p ~ 1:10, n = 1000, J = 3", n = 1000, p = 1:10, J = 3, target = "<= 200x"),
  list(label = "p ~ 1:10, n = 1e4, J = 3", n = 1e4, p = 1:10, J = 3, target = "none"),
  list(label = "unequal cells, n = 1e4, m = 100, J = 2", n = 1e4, p = runif(100, 0.5, 1.5),
       J = 2, target = "<= 60 s"))
for (cs in cases) {
  p <- cs$p / sum(cs$p)
  # The median from simulation (a value near the middle is the costliest).
  s <- as.integer(round(median(rJlargemultinom(2000, cs$n, p, cs$J))))
  x <- round(max(cs$n * p) + 2 * sqrt(max(cs$n * p)))
  base <- cpu(function(i) pmaxmultinom(x, cs$n + i, p))
  lo <- cpu(function(i) pJlargemultinom(s, cs$n + i, p, J = cs$J))
  up <- cpu(function(i) pJlargemultinom(s, cs$n + i, p, J = cs$J, lower.tail = FALSE))
  v <- pJlargemultinom(s, cs$n, p, J = cs$J)
  cat(sprintf(paste0("%s (target %s): P(T <= %d) = %.6g; P(max <= x) %.4f s; ",
                     "lower %.3f s (%.0fx), upper %.3f s (%.0fx)\n"),
              cs$label, cs$target, s, v, base, lo, lo / base, up, up / base))
}
