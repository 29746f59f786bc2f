# Large numbers of trials: (1 - q)^r underflows for r in the thousands, yet
# the probabilities asked for are of order one.  Relative error against an
# independent reference must stay below 1e-9.

# (rel_err of helper-exact.R: relative error against the reference)

test_that("the maximum and minimum keep their mass at large n", {
  cases <- list(
    list(n = 1000, p = c(0.3, 0.7)),
    list(n = 10000, p = c(0.5, 0.5)),
    list(n = 2000, p = rep(1 / 3, 3)),
    list(n = 3000, p = c(0.2, 0.5, 0.3)),
    list(n = 1500, p = c(0.1, 0.2, 0.3, 0.4)),
    list(n = 1200, p = c(0.05, 0.1, 0.1, 0.15, 0.2, 0.1, 0.1, 0.05, 0.1, 0.05))
  )
  for (cs in cases) {
    n <- cs$n; p <- cs$p
    k <- unique(round(seq(n * max(p), min(n, n * max(p) + 5 * sqrt(n)), length.out = 80)))
    for (a in body_thresholds(pmaxmultinom_corrado(k, n, p), k)) {
      ref <- ref_window(n, p, 0, a)
      got <- pmaxmultinom_corrado(a, n, p)
      expect_lt(rel_err(got, ref), 1e-9, label = sprintf("P(max <= %d), n = %d, m = %d", a, n, length(p)))
    }
    k <- unique(round(seq(max(0, n * min(p) - 5 * sqrt(n)), n / length(p), length.out = 80)))
    survival <- 1 - pminmultinom_corrado(k - 1, n, p)
    for (c0 in body_thresholds(-survival, k, -c(0.95, 0.5, 0.05))) {
      ref <- ref_window(n, p, c0, n)
      got <- routine("prob_min_geq", n, p, c0)
      expect_lt(rel_err(got, ref), 1e-9, label = sprintf("P(min >= %d), n = %d, m = %d", c0, n, length(p)))
    }
  }
})

test_that("the range keeps its mass at large n", {
  n <- 1000; p <- c(0.45, 0.55)
  # With two cells the range is |2 N1 - n|: a direct binomial sum.
  for (r in c(10, 30, 60)) {
    k <- 0:n
    ref <- sum(dbinom(k, n, p[1])[abs(2 * k - n) <= r])
    expect_lt(rel_err(prangemultinom_corrado(r, n, p), ref), 1e-9)
  }
})

test_that("the range over shares far apart, its middle cell swept as a free one, is exact", {
  # Three cells whose middle one can be neither extreme at these sizes: the
  # range is read from the outer two.  The reference sums the law of the
  # outer counts (a, b), the middle one taking n - a - b, over every pair.
  n <- 2000
  cases <- list(
    list(what = "multinomial", p = c(0.2, 0.001, 0.799),
         pair = function(a, b) dbinom(a, n, 0.001) * dbinom(b, n - a, 0.799 / 0.999),
         f = function(d, up) prangemultinom(d, n, c(0.2, 0.001, 0.799), lower.tail = !up),
         pt = function(d) drangemultinom(d, n, c(0.2, 0.001, 0.799))),
    list(what = "urn", balls = c(2000, 10, 8000),
         pair = function(a, b) dhyper(a, 10, 10000, n) * dhyper(b, 8000, 2000, n - a),
         f = function(d, up) prangemvhyper(d, c(2000, 10, 8000), n, lower.tail = !up),
         pt = function(d) drangemvhyper(d, c(2000, 10, 8000), n)))
  for (cs in cases) {
    g <- expand.grid(a = 0:40, b = 0:n)
    g <- g[g$a + g$b <= n, ]
    w <- cs$pair(g$a, g$b)
    mid <- n - g$a - g$b
    r <- pmax(g$a, g$b, mid) - pmin(g$a, g$b, mid)
    pmf <- vapply(0:n, function(d) sum(w[r == d]), 0)
    d <- as.integer(round(weighted.mean(r, w))) + c(-60, -20, 0, 20, 60)
    low <- vapply(d, function(x) sum(pmf[1:(x + 1)]), 0)
    high <- vapply(d, function(x) sum(pmf[(x + 2):(n + 1)]), 0)
    expect_lt(max(rel_err(cs$f(d, FALSE), low)), 1e-12, label = cs$what)
    expect_lt(max(rel_err(cs$f(d, TRUE), high)), 1e-12, label = cs$what)
    expect_lt(max(rel_err(cs$pt(d), pmf[d + 1])), 1e-12, label = cs$what)
  }
})

test_that("the range's upper tail near its median matches its points and the recursions", {
  # Near the median the upper tail is 1 minus the (cheaper) lower tail; the
  # points come from their own sweeps, the recursions from another method.
  cases <- list(list(n = 120, p = rep(1, 6) / 6), list(n = 100, p = (1:5) / 15),
                list(n = 150, p = c(0.5, 0.3, 0.2)))
  for (cs in cases) {
    k <- qrangemultinom(0.5, cs$n, cs$p) + (-6:6)
    up <- prangemultinom(k, cs$n, cs$p, lower.tail = FALSE)
    ref <- rev(cumsum(rev(drangemultinom((k[1] + 1):cs$n, cs$n, cs$p))))[seq_along(k)]
    expect_lt(max(rel_err(up, ref)), 1e-13, label = sprintf("n = %d, m = %d", cs$n, length(cs$p)))
    if (length(unique(cs$p)) == 1)
      expect_lt(max(rel_err(up, prangemultinom(k, cs$n, cs$p, lower.tail = FALSE,
                                                 method = "bonetti"))), 1e-12)
  }
})

test_that("equal cells agree with the equiprobable method at large n", {
  for (m in 3:4) for (n in c(2000, 3000, 5000)) {
    p <- rep(1 / m, m)
    k <- unique(round(seq(n / m, n / m + 5 * sqrt(n), length.out = 60)))
    for (a in body_thresholds(pmaxmultinom_corrado(k, n, p), k)) {
      b <- pmaxmultinom_bonetti(a, n, p)
      expect_lt(rel_err(pmaxmultinom_corrado(a, n, p), b), 1e-9,
                label = sprintf("P(max <= %d), n = %d, m = %d", a, n, m))
    }
  }
})

test_that("a first cell whose (1 - p)^n is subnormal starts from its mean", {
  # (1 - 0.5)^1074 is the smallest subnormal; the window sum must still be a
  # binomial probability to the precision of its log-gamma anchor.
  n <- 1074; p <- c(0.5, 0.5)
  for (a in c(540, 560, 600)) {
    ref <- pbinom(a, n, 0.5) - pbinom(n - a - 1, n, 0.5)
    expect_lt(rel_err(pmaxmultinom_corrado(a, n, p), ref), 1e-10)
  }
})
