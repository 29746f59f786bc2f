# Whole distributions against one value: the cost of d and p (both tails)
# over the whole support 0:n of the largest and the smallest count, of a
# far-tail value alone, and of quantiles, each as a ratio to one value near
# the median measured in the same run (medians of several runs).
#   R_LIBS=/path/to/lib Rscript bench/whole-distribution.R [runs]
suppressPackageStartupMessages(library(Tallyrank))
args <- commandArgs(trailingOnly = TRUE)
runs <- if (length(args)) as.integer(args[1]) else 5

# The call is kept unevaluated and evaluated afresh in every run (a promise
# would be evaluated once and cost nothing after).
timed <- function(expr, k = runs) {
  call <- substitute(expr)
  env <- parent.frame()
  median(vapply(seq_len(k), function(i) system.time(eval(call, env))[["elapsed"]], 0))
}
# The same for a call of the size n + i in run i = 0, 1, ...: the last whole
# distribution computed is kept for the next call of the same size, so each
# run takes a size of its own and every timing is a cold start.
timed_sizes <- function(f, k = runs) {
  median(vapply(seq_len(k) - 1, function(i) system.time(f(i))[["elapsed"]], 0))
}

rows <- list()
add <- function(case, call, t, base) {
  rows[[length(rows) + 1]] <<- data.frame(case = case, call = call, seconds = signif(t, 3),
                                          ratio = round(t / base, 1))
}

# The whole support, both statistics, against one P(max <= x) at the median.
for (cs in list(list(n = 1000, p = rep(1, 10), lab = "n=1000, 10 equal"),
                list(n = 1000, p = 1:10, lab = "n=1000, p ~ 1:10"),
                list(n = 1e4, p = rep(1, 100), lab = "n=1e4, 100 equal"),
                list(n = 1e4, p = 1:100, lab = "n=1e4, p ~ 1:100"))) {
  n <- cs$n
  p <- cs$p / sum(cs$p)
  x <- qmaxmultinom(0.5, n, p)
  base <- timed_sizes(function(i) pmaxmultinom(x, n + i, p))
  add(cs$lab, sprintf("pmaxmultinom(%d) (one value)", x), base, base)
  add(cs$lab, "max: d, p lower, p upper over 0:n",
      timed_sizes(function(i) {
        s <- 0:(n + i)
        dmaxmultinom(s, n + i, p); pmaxmultinom(s, n + i, p)
        pmaxmultinom(s, n + i, p, lower.tail = FALSE)
      }), base)
  add(cs$lab, "min: d, p lower, p upper over 0:n",
      timed_sizes(function(i) {
        s <- 0:(n + i)
        dminmultinom(s, n + i, p); pminmultinom(s, n + i, p)
        pminmultinom(s, n + i, p, lower.tail = FALSE)
      }), base)
}

# Far-tail values alone against a value in the bulk.
far <- list(
  list(lab = "n=1000, p ~ 1:10", bulk = quote(dmaxmultinom(190, 1000, (1:10) / 55, log = TRUE)),
       far = quote(dmaxmultinom(1000, 1000, (1:10) / 55, log = TRUE))),
  # The same tail at the smallest count's median (2) is the bulk value here:
  # its lower tail at 60 is itself far (1 to the last digit, from the
  # marginals).
  list(lab = "n=1e4, p ~ 1:100", bulk = quote(pminmultinom(2, 1e4, (1:100) / 5050, lower.tail = FALSE)),
       far = quote(pminmultinom(60, 1e4, (1:100) / 5050, lower.tail = FALSE))),
  list(lab = "n=1e4, 60 equal", bulk = quote(pmaxmultinom(200, 1e4, rep(1, 60) / 60,
                                                          lower.tail = FALSE, log.p = TRUE)),
       far = quote(pmaxmultinom(7895, 1e4, rep(1, 60) / 60, lower.tail = FALSE, log.p = TRUE))))
# Some of these take well under the clock's millisecond: each timing is of
# 20 calls, divided by 20.
for (f in far) {
  b <- timed(for (i in 1:20) eval(f$bulk)) / 20
  add(f$lab, paste(deparse(f$bulk, width.cutoff = 500L), "(bulk)"), b, b)
  add(f$lab, paste(deparse(f$far, width.cutoff = 500L), "(far)"),
      timed(for (i in 1:20) eval(f$far)) / 20, b)
}

# The range's table over equal cells with logarithms, whose far points lie
# below the double range, against the same table without.
for (cs in list(c(600, 6), c(1000, 10))) {
  n <- cs[1]
  p <- rep(1, cs[2]) / cs[2]
  lab <- sprintf("n=%g, %d equal", n, cs[2])
  b <- timed_sizes(function(i) drangemultinom(0:(n + i), n + i, p))
  add(lab, "drangemultinom(0:n)", b, b)
  add(lab, "drangemultinom(0:n, log = TRUE)",
      timed_sizes(function(i) drangemultinom(0:(n + i), n + i, p, log = TRUE)), b)
}

# Quantiles against one value of the distribution function.
a <- rep(5, 20)
b <- timed(pmaxdirmnom(qmaxdirmnom(0.5, 1e4, a), 1e4, a), 3)
add("Dirichlet, n=1e4, alpha = 5 x 20", "pmaxdirmnom (one value)", b, b)
add("Dirichlet, n=1e4, alpha = 5 x 20", "qmaxdirmnom(c(.05, .5, .95))",
    timed(qmaxdirmnom(c(.05, .5, .95), 1e4, a), 3), b)

print(do.call(rbind, rows), row.names = FALSE)
