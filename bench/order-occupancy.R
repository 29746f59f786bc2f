# The j-th largest count, the number of empty cells and the per-cell box:
# their cost against one P(max <= x) at the same size and cells, and the box
# against pmultinom (a peer that computes P(every count in a box) from
# Levin's representation with FFTs).  CPU seconds, medians of several runs.
#
#   Rscript bench/order-occupancy.R [RUNS]
#
# What the issue asks: one value of the j-th largest count at most 3j times
# one P(max <= x) (n = 1e4, 1e5; m = 10, 100); the number of empty cells at
# n = 1e4 over 1000 unequal cells within 60 s and over 1000 equal cells
# within 1 s; the box within 1e-9 of pmultinom and at least 50x faster at
# n = 1e4 over 100 cells with unequal bounds.
library(Tallyrank)
args <- commandArgs(trailingOnly = TRUE)
runs <- if (length(args)) as.integer(args[1]) else 3
cpu <- function(expr) {
  e <- substitute(expr)
  env <- parent.frame()
  median(vapply(seq_len(runs), function(i) {
    t <- proc.time()
    eval(e, env)
    (proc.time() - t)[["user.self"]]
  }, 0))
}

set.seed(1)
cat("j-th largest count against P(max <= x), CPU seconds\n")
for (n in c(1e4, 1e5)) for (m in c(10, 100)) {
  p <- runif(m, 0.5, 1.5)
  p <- p / sum(p)
  mu <- sort(n * p, decreasing = TRUE)
  x <- round(mu[1] + 2 * sqrt(mu[1]))
  base <- cpu(pmaxmultinom(x, n, p))
  for (j in unique(c(2, 5, m %/% 2))) {
    # At the median and a standard deviation or so above the j-th mean.
    for (xj in c(qordermultinom(0.5, n, p, j), round(mu[j] + sqrt(mu[j])))) {
      lo <- cpu(pordermultinom(xj, n, p, j))
      up <- cpu(pordermultinom(xj, n, p, j, lower.tail = FALSE))
      cat(sprintf("n = %g, m = %d, j = %d, x = %d (P(N_(j) <= x) = %.3f): P(max <= x) %.3f s; lower %.3f s (%.1fx), upper %.3f s (%.1fx); 3j = %d\n",
                  n, m, j, xj, pordermultinom(xj, n, p, j), base, lo, lo / base, up, up / base,
                  3 * j))
    }
  }
}

cat("\nempty cells, n = 1e4 over 1000 cells\n")
n <- 1e4
m <- 1000
for (equal in c(TRUE, FALSE)) {
  p <- if (equal) rep(1, m) else runif(m, 0.5, 1.5)
  for (e in c(0, 1, 3)) {
    t1 <- cpu(v1 <- doccupancymultinom(m - e, n, p))
    t2 <- cpu(v2 <- poccupancymultinom(m - e - 1, n, p, lower.tail = FALSE))
    cat(sprintf("%s cells, %d empty: P(E = e) = %.6g (%.3f s), P(E <= e) = %.6g (%.3f s)\n",
                if (equal) "equal" else "unequal", e, v1, t1, v2, t2))
  }
}

cache <- Sys.getenv("TALLYRANK_BENCH_CACHE",
                    file.path(Sys.getenv("XDG_CACHE_HOME", path.expand("~/.cache")), "tallyrank-bench"))
peers <- file.path(cache, "peers")
if (requireNamespace("pmultinom", lib.loc = peers, quietly = TRUE)) {
  cat("\nbox, n = 1e4 over 100 cells with unequal bounds\n")
  p <- runif(100, 0.5, 1.5)
  p <- p / sum(p)
  mu <- 1e4 * p
  lower <- floor(mu - 2.5 * sqrt(mu))
  upper <- ceiling(mu + 3 * sqrt(mu))
  t_ours <- cpu(ours <- pboxmultinom(lower, upper, 1e4, p))
  # pmultinom warns of NaNs from logarithms of its own Poisson window
  # probabilities at bounds below 0; its result is unaffected.
  t_peer <- cpu(peer <- suppressWarnings(
    pmultinom::pmultinom(lower = lower - 1, upper = upper, size = 1e4, probs = p,
                         method = "exact")))
  cat(sprintf("ours %.12g (%.3f s), pmultinom %.12g (%.3f s): difference %.2g, %.0fx faster\n",
              ours, t_ours, peer, t_peer, abs(ours - peer), t_peer / t_ours))
} else {
  cat("\npmultinom is not installed in", peers, "(see bench/engine.R): box comparison skipped\n")
}
