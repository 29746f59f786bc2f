# Thousands of tests at once: 10,000 rows of about 1000 trials over 20 cells,
# tested for a hot cell (the largest count, unequal null probabilities), as
# one batch sequentially and on two local workers, against single calls.
#
#   R_LIBS=/tmp/lib-me Rscript bench/batch.R [RUNS] [ROWS]
#
# Prints medians of RUNS runs (default 3) and asserts that the batch gives,
# bit for bit, the p-values of single calls and the same table on two
# workers.  The per-test cost of the batch is compared with a single call's
# total (checks, method choice, evaluation) and with its compiled evaluation
# alone (the distribution prepared once, one tail for one value).
suppressPackageStartupMessages(library(Tallyrank))
args <- commandArgs(trailingOnly = TRUE)
runs <- if (length(args) >= 1L) as.integer(args[1]) else 3L
rows <- if (length(args) >= 2L) as.integer(args[2]) else 10000L

set.seed(22)
m <- 20
p <- (1:m) / sum(1:m)
sizes <- 1000L + sample(-20:20, rows, replace = TRUE)
x <- t(vapply(sizes, function(n) as.vector(rmultinom(1, n, p)), numeric(m)))

med <- function(f) {
  t <- vapply(seq_len(runs), function(i) system.time(f())[["elapsed"]], 0)
  stats::median(t)
}

# Single calls, on a sample of rows.
some <- seq_len(min(rows, 500L))
single_p <- vapply(some, function(i) multinom.test(x[i, ], p = p)$p.value, 0)
single <- med(function() for (i in some) multinom.test(x[i, ], p = p)) / length(some)
# The compiled evaluation alone: the distribution prepared once per row's
# size, one upper tail at the row's largest count.
ctxs <- lapply(sizes[some], function(n)
  Tallyrank:::dist_at(Tallyrank:::dist_spec("multinom", "max", n, p), n))
tmax <- apply(x[some, , drop = FALSE], 1, max)
compute <- med(function() for (j in seq_along(some))
  Tallyrank:::p_values(ctxs[[j]], tmax[j] - 1, FALSE, FALSE)) / length(some)

sequential <- med(function() multinom.test(x, p = p, p.adjust.method = "BH"))
res <- multinom.test(x, p = p, p.adjust.method = "BH")
stopifnot(identical(res$p.value[some], single_p))

parallel_s <- NA
if (requireNamespace("future.apply", quietly = TRUE)) {
  oplan <- future::plan(future::multisession, workers = 2)
  invisible(multinom.test(x[1:50, ], p = p))  # start the workers
  parallel_s <- med(function() multinom.test(x, p = p, p.adjust.method = "BH"))
  par_res <- multinom.test(x, p = p, p.adjust.method = "BH")
  future::plan(oplan)
  stopifnot(identical(par_res, res))
}

cat(sprintf("%d tests, n about 1000 (%d distinct), m = %d, statistic max; medians of %d runs\n",
            rows, length(unique(sizes)), m, runs))
cat(sprintf("single call:                 %8.3f ms per test (compiled evaluation alone %.3f ms)\n",
            1e3 * single, 1e3 * compute))
cat(sprintf("batch, sequential:           %8.3f s  = %.3f ms per test (%.2fx a single call, %.2fx its evaluation)\n",
            sequential, 1e3 * sequential / rows, sequential / rows / single,
            sequential / rows / compute))
cat(sprintf("batch, multisession x 2:     %8.3f s  (%.2fx faster than sequential)\n",
            parallel_s, sequential / parallel_s))
cat("identical p-values: batch vs single calls, sequential vs two workers\n")
