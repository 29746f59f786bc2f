# The range max(N) - min(N) against the largest count: one value of each tail
# of the range near its median, and a point, as ratios to one P(max <= x) at
# the largest count's median measured in the same run (medians of several
# runs).  The range's median is located by simulation (rmultinom), which is
# all a benchmark needs.
#   R_LIBS=/path/to/lib Rscript bench/range.R [runs] [sizes]
# sizes: "small" (n = 1e4 only, the default) or "all" (n = 1e4 and 1e5).
# Then the whole range distribution over equal cells, the urn models' against
# the multinomial's, and last a batch of 2000 tests of the range against the
# same batch for the largest count.
suppressPackageStartupMessages(library(Tallyrank))
args <- commandArgs(trailingOnly = TRUE)
runs <- if (length(args) >= 1) as.integer(args[1]) else 3
sizes <- if (length(args) >= 2) args[2] else "small"

# Median elapsed seconds of k evaluations of the expression (each a fresh
# evaluation: the expression is captured unevaluated).
timed <- function(expr, k = runs) {
  e <- substitute(expr)
  env <- parent.frame()
  median(vapply(seq_len(k), function(i) system.time(eval(e, env))[["elapsed"]], 0))
}

rows <- list()
add <- function(case, call, t, base) {
  rows[[length(rows) + 1]] <<- data.frame(case = case, call = call, seconds = signif(t, 3),
                                          ratio = round(t / base, 1))
}

set.seed(1)
ns <- if (sizes == "all") c(1e4, 1e5) else 1e4
for (n in ns) for (m in c(10, 100)) for (shape in c("equal", "1:m")) {
  p <- if (shape == "equal") rep(1, m) / m else (1:m) / sum(1:m)
  lab <- sprintf("n=%g, m=%d, %s", n, m, shape)
  x <- qmaxmultinom(0.5, n, p)
  base <- timed(for (i in 1:10) pmaxmultinom(x, n, p)) / 10  # a few milliseconds: 10 at a time
  add(lab, sprintf("pmaxmultinom(%d) (one value)", x), base, base)
  sims <- rmultinom(4000, n, p)
  d <- as.integer(median(apply(sims, 2, function(k) max(k) - min(k))))
  add(lab, sprintf("prangemultinom(%d) lower", d), timed(prangemultinom(d, n, p)), base)
  add(lab, sprintf("prangemultinom(%d) upper", d),
      timed(prangemultinom(d, n, p, lower.tail = FALSE)), base)
  add(lab, sprintf("drangemultinom(%d)", d), timed(drangemultinom(d, n, p)), base)
  add(lab, "qrangemultinom(0.5)", timed(qrangemultinom(0.5, n, p)), base)

  print(rows[[length(rows)]], row.names = FALSE)
}

# The whole range distribution over equal cells: d over 0:n with both tails,
# which share one computation, against one P(max <= x) at the same size
# (timed over 20 evaluations, as it takes about a millisecond).  The whole
# distribution is kept between calls, so each run takes another size (n,
# n + 1, ...), at nearly the same cost.
for (cs in list(c(600, 6), c(1000, 10), c(10000, 10))) {
  n <- cs[1]
  m <- cs[2]
  p <- rep(1, m) / m
  x <- qmaxmultinom(0.5, n, p)
  base <- timed(for (i in 1:20) pmaxmultinom(x, n, p)) / 20
  lab <- sprintf("n=%g, m=%d, equal", n, m)
  add(lab, sprintf("pmaxmultinom(%d) (one value)", x), base, base)
  whole <- median(vapply(seq_len(runs), function(i) {
    s <- n + i - 1
    system.time({
      drangemultinom(0:s, s, p)
      prangemultinom(0:s, s, p)
      prangemultinom(0:s, s, p, lower.tail = FALSE)
    })[["elapsed"]]
  }, 0))
  add(lab, "drangemultinom(0:n), prangemultinom(0:n), both tails", whole, base)
  print(rows[[length(rows)]], row.names = FALSE)
}

# The urn models' whole range distributions at n = 1000 over 10 equal colours
# (200 balls each; concentrations 50 and 5), as ratios to the multinomial's.
whole_of <- function(d, p) median(vapply(seq_len(runs), function(i) {
  s <- 1000 + i - 1
  system.time({
    d(0:s, s)
    p(0:s, s, TRUE)
    p(0:s, s, FALSE)
  })[["elapsed"]]
}, 0))
lab <- "n=1000, 10 equal colours"
base <- whole_of(function(x, s) drangemultinom(x, s, rep(1, 10)),
                 function(x, s, l) prangemultinom(x, s, rep(1, 10), lower.tail = l))
add(lab, "multinomial whole range (d, p, both tails)", base, base)
add(lab, "mvhyper, 200 balls each",
    whole_of(function(x, s) drangemvhyper(x, rep(200, 10), s),
             function(x, s, l) prangemvhyper(x, rep(200, 10), s, lower.tail = l)), base)
for (a in c(50, 5))
  add(lab, sprintf("dirmnom, alpha = %g", a),
      whole_of(function(x, s) drangedirmnom(x, s, rep(a, 10)),
               function(x, s, l) prangedirmnom(x, s, rep(a, 10), lower.tail = l)), base)

# Both tails far from the median, where the upper tail is small and is its
# own sum (not 1 minus the lower one): at the values where it is about 1e-3
# and 1e-8, equal cells, against one P(max <= x) at the median.
for (cs in list(c(600, 6), c(1e4, 10))) {
  n <- cs[1]
  p <- rep(1, cs[2]) / cs[2]
  lab <- sprintf("n=%g, m=%d, equal, far", n, cs[2])
  x <- qmaxmultinom(0.5, n, p)
  base <- timed(for (i in 1:10) pmaxmultinom(x, n, p)) / 10
  add(lab, sprintf("pmaxmultinom(%d) (one value)", x), base, base)
  for (u in c(1e-3, 1e-8)) {
    d <- qrangemultinom(u, n, p, lower.tail = FALSE)
    add(lab, sprintf("prangemultinom(%d) lower", d), timed(prangemultinom(d, n, p)), base)
    add(lab, sprintf("prangemultinom(%d) upper (%.0e)", d, u),
        timed(prangemultinom(d, n, p, lower.tail = FALSE)), base)
  }
}

# A batch of tests: 2000 rows of 550 to 650 trials over 6 equal cells, the
# range's p-values against the largest count's.
sizes_b <- sample(550:650, 2000, replace = TRUE)
X <- t(vapply(sizes_b, function(n) as.vector(rmultinom(1, n, rep(1, 6))), numeric(6)))
base <- timed(multinom.test(X, statistic = "max"))
add("2000 rows, n 550..650, 6 equal", "multinom.test(statistic = \"max\")", base, base)
add("2000 rows, n 550..650, 6 equal", "multinom.test(statistic = \"range\")",
    timed(multinom.test(X, statistic = "range")), base)

out <- do.call(rbind, rows)
print(out, row.names = FALSE)
