# Whole distributions against one value: the cost of d and p over the whole
# support (0:n) of the largest count, the smallest count and the range, of
# one range value, and of a far-tail value, each as a ratio to one
# P(max <= x) near its median measured in the same run (medians of several
# runs).
#   R_LIBS=/tmp/lib-me Rscript bench/whole-distribution.R [quick]
# With `quick`, the range's whole distribution is left out (it is the slow
# one) and fewer runs are taken.
suppressPackageStartupMessages(library(Tallyrank))
args <- commandArgs(trailingOnly = TRUE)
quick <- "quick" %in% args
runs <- if (quick) 3 else 5

timed <- function(expr, k = runs) {
  f <- function() eval.parent(substitute(expr), 3)
  median(vapply(seq_len(k), function(i) system.time(f())[["elapsed"]], 0))
}

# One P(max <= x) near the median of the largest count (one value, so the
# single-value routine).
one_max <- function(n, p) {
  x <- qmaxmultinom(0.5, n, p)
  list(x = x, t = timed(pmaxmultinom(x, n, p)))
}

rows <- list()
add <- function(case, call, t, base) {
  rows[[length(rows) + 1]] <<- data.frame(case = case, call = call, seconds = signif(t, 3),
                                          ratio = round(t / base, 1))
}

for (cs in list(list(n = 1000, p = rep(1, 10), lab = "n=1000, 10 equal"),
                list(n = 1000, p = 1:10, lab = "n=1000, p ~ 1:10"))) {
  n <- cs$n
  p <- cs$p / sum(cs$p)
  b <- one_max(n, p)
  add(cs$lab, sprintf("pmaxmultinom(%d) (one value)", b$x), b$t, b$t)
  s <- 0:n
  add(cs$lab, "dmaxmultinom(0:n)", timed(dmaxmultinom(s, n, p)), b$t)
  add(cs$lab, "pmaxmultinom(0:n, upper)", timed(pmaxmultinom(s, n, p, lower.tail = FALSE)), b$t)
  add(cs$lab, "dminmultinom(0:n)", timed(dminmultinom(s, n, p)), b$t)
  add(cs$lab, "pminmultinom(0:n, upper)", timed(pminmultinom(s, n, p, lower.tail = FALSE)), b$t)
  if (!quick) add(cs$lab, "drangemultinom(0:n)", timed(drangemultinom(s, n, p), 1), b$t)
}

# One range value near its median, against one P(max <= x) at the same size.
for (cs in list(list(n = 1e4, m = 10), list(n = 1e4, m = 100),
                list(n = 1e5, m = 10), list(n = 1e5, m = 100))) {
  for (eq in c(TRUE, FALSE)) {
    p <- if (eq) rep(1, cs$m) else seq_len(cs$m)
    p <- p / sum(p)
    lab <- sprintf("n=%g, %d %s", cs$n, cs$m, if (eq) "equal" else "unequal")
    b <- one_max(cs$n, p)
    # the range's median from a short simulation (cheap, and independent of
    # the routine timed)
    d <- as.numeric(stats::median(rrangemultinom(2000, cs$n, p)))
    add(lab, sprintf("pmaxmultinom(%d) (one value)", b$x), b$t, b$t)
    add(lab, sprintf("prangemultinom(%g) (one value)", d), timed(prangemultinom(d, cs$n, p), 1), b$t)
  }
}

# A far-tail value against a value in the bulk.
p60 <- rep(1, 60) / 60
bulk <- timed(pmaxmultinom(qmaxmultinom(0.5, 1e4, p60), 1e4, p60, lower.tail = FALSE, log.p = TRUE))
add("n=1e4, 60 equal", "pmaxmultinom(median, upper, log) (bulk)", bulk, bulk)
add("n=1e4, 60 equal", "pmaxmultinom(7895, upper, log) (e^-1612)",
    timed(pmaxmultinom(7895, 1e4, p60, lower.tail = FALSE, log.p = TRUE)), bulk)

print(do.call(rbind, rows), row.names = FALSE)
