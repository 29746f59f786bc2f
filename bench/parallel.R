# A batch of distinct tests on two local workers against the same batch
# sequentially: 400 rows of counts over 20 unequal cells whose sizes all
# differ (each row its own distribution), the smallest count.
#
#   R_LIBS=/tmp/lib-me Rscript bench/parallel.R [RUNS] [ROWS]
#
# Prints medians of RUNS runs (default 5) of each, their ratio, and checks
# that the two results are identical.  Run it with nothing else running: two
# workers on a two-core machine need both cores.
suppressPackageStartupMessages(library(Tallyrank))
args <- commandArgs(trailingOnly = TRUE)
runs <- if (length(args) >= 1L) as.integer(args[1]) else 5L
rows <- if (length(args) >= 2L) as.integer(args[2]) else 400L
if (!requireNamespace("future.apply", quietly = TRUE)) stop("needs future.apply")

set.seed(29)
m <- 20
p <- (1:m) / sum(1:m)
sizes <- 1000L + sample.int(4L * rows, rows)
x <- t(vapply(sizes, function(n) as.vector(rmultinom(1, n, p)), numeric(m)))
run <- function() multinom.test(x, p = p, statistic = "min")
med <- function(f) stats::median(vapply(seq_len(runs), function(i) system.time(f())[["elapsed"]], 0))

sequential <- med(run)
seq_res <- run()
oplan <- future::plan(future::multisession, workers = 2)
invisible(multinom.test(x[1:4, ], p = p, statistic = "min"))  # start the workers
parallel_s <- med(run)
par_res <- run()
future::plan(oplan)
stopifnot(identical(par_res, seq_res))
cat(sprintf("%d distinct tests, m = %d, statistic min; medians of %d runs (%s, %d cores)\n",
            rows, m, runs, format(Sys.Date()), parallel::detectCores()))
cat(sprintf("sequential:            %7.3f s\n", sequential))
cat(sprintf("multisession x 2:      %7.3f s  (%.2fx the sequential time)\n",
            parallel_s, parallel_s / sequential))
cat("identical results\n")
