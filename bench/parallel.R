# Batches of distinct tests on two local workers against the same batches
# sequentially: 400 rows of counts over 20 unequal cells whose sizes all
# differ (each row its own distribution), for
#   - the smallest count at about 1000 trials: a light batch (a fraction of
#     a second), which must cost no more on a parallel plan;
#   - the largest count at about 2000 trials: seconds of work, which two
#     workers should nearly halve;
# and, for scale, plain arithmetic in R in equal chunks on the same plan:
# what two workers can give on this machine at all.  Each is timed on two
# plans: R's default sockets, and sockets started after
# options(socketOptions = "no-delay"), which sends each message at once
# (without it, Linux holds back a message of a few kilobytes, such as a
# future, for about 40 ms: several times per future).
#
#   R_LIBS=/tmp/lib-me Rscript bench/parallel.R [RUNS]
#
# Prints medians of RUNS runs (default 5), the ratios parallel / sequential,
# and checks that the results are identical.  Run it with nothing else
# running: two workers on a two-core machine need both cores.
suppressPackageStartupMessages(library(Tallyrank))
args <- commandArgs(trailingOnly = TRUE)
runs <- if (length(args) >= 1L) as.integer(args[1]) else 5L
if (!requireNamespace("future.apply", quietly = TRUE)) stop("needs future.apply")

rows <- 400L
m <- 20
p <- (1:m) / sum(1:m)
batch <- function(base, seed) {
  set.seed(seed)
  sizes <- base + sample.int(4L * rows, rows)
  t(vapply(sizes, function(n) as.vector(rmultinom(1, n, p)), numeric(m)))
}
cases <- list(list(label = "min, n about 1000", x = batch(1000L, 29), stat = "min"),
              list(label = "max, n about 2000", x = batch(2000L, 30), stat = "max"))
med <- function(f) stats::median(vapply(seq_len(runs), function(i) system.time(f())[["elapsed"]], 0))
time_all <- function() lapply(cases, function(cs) {
  run <- function() multinom.test(cs$x, p = p, statistic = cs$stat)
  list(time = med(run), res = run())
})

# What two workers can give on this machine at best: the same plan on plain
# arithmetic in R, in 8 equal chunks of about half a second each (virtual
# machines' cores need not be equally fast).
spin <- function(i) {
  x <- 0
  for (j in seq_len(1e7)) x <- x + j
  x
}
plain <- function() lapply(1:8, spin)

sequential <- time_all()
plain_seq <- med(plain)
on_plan <- function(socket) {
  oopt <- options(socketOptions = socket)
  oplan <- future::plan(future::multisession, workers = 2)
  on.exit({
    future::plan(oplan)
    options(oopt)
  })
  invisible(multinom.test(cases[[1]]$x[1:4, ], p = p, statistic = "max"))  # start the workers
  list(tests = time_all(), plain = med(function() future.apply::future_lapply(1:8, spin)))
}
plans <- list("default sockets" = on_plan(NULL), "no-delay sockets" = on_plan("no-delay"))

cat(sprintf("%d distinct tests over %d unequal cells; medians of %d runs (%s, %d cores)\n",
            rows, m, runs, format(Sys.Date()), parallel::detectCores()))
for (plan in names(plans)) {
  cat(sprintf("multisession x 2, %s:\n", plan))
  par <- plans[[plan]]
  for (i in seq_along(cases)) {
    stopifnot(identical(par$tests[[i]]$res, sequential[[i]]$res))
    cat(sprintf("  %-20s sequential %7.3f s, parallel %7.3f s: %.2fx\n", cases[[i]]$label,
                sequential[[i]]$time, par$tests[[i]]$time,
                par$tests[[i]]$time / sequential[[i]]$time))
  }
  cat(sprintf("  %-20s sequential %7.3f s, parallel %7.3f s: %.2fx (this machine's best)\n",
              "plain arithmetic", plain_seq, par$plain, par$plain / plain_seq))
}
cat("identical results sequentially and on two workers\n")
