# Equal-cell recursions at large n and m: every term is formed without
# log-gamma cancellation, so results keep about 1e-13 relative accuracy
# where the old terms lost eps * n log n each.

test_that("cases that lost accuracy to log-gamma cancellation are exact to 1e-13", {
  # Upper tails from exact rational arithmetic; the recursions compute the
  # lower tail, which must be within 1e-13 of 1 - tail relatively.
  cases <- list(
    list(x = 151, n = 600, m = 6, tail = 2.83606186159229e-07),
    list(x = 427, n = 2000, m = 6, tail = 1.37042616470908e-07),
    list(x = 9999, n = 10000, m = 2, tail = 2^-9999),
    list(x = 99999, n = 100000, m = 2, tail = 2^-99999))
  for (cs in cases) {
    v <- pmaxmultinom_bonetti(cs$x, cs$n, rep(1, cs$m))
    expect_lt(abs(v - (1 - cs$tail)) / (1 - cs$tail), 1e-13)
  }
  # two trials in different cells: 1 - 1/m
  for (m in c(10, 1000, 1e5)) {
    v <- pmaxmultinom_bonetti(1, 2, rep(1, m))
    expect_lt(abs(v - (1 - 1 / m)) / (1 - 1 / m), 1e-13)
  }
  # every one of n cells gets one of n trials: n! / n^n
  for (n in c(50, 170)) {
    v <- routine("max_for_min", 1, as.integer(n), as.integer(n), 1L)
    expect_equal(v, exp(lfactorial(n) - n * log(n)), tolerance = 1e-12)
  }
})

test_that("equal-cell and general methods agree to 1e-11 at 1e4 trials", {
  # Where the equal-cell recursions stay quick: few cells.  Thresholds at the
  # 5%, 50% and 95% points of each distribution.
  n <- 1e4
  for (m in 2:3) {
    p <- rep(1 / m, m)
    span <- seq(floor(n / m - 6 * sqrt(n)), ceiling(n / m + 6 * sqrt(n)))
    x <- body_thresholds(pmaxmultinom_corrado(span, n, p), span)
    expect_equal(pmaxmultinom_bonetti(x, n, p), pmaxmultinom_corrado(x, n, p),
                 tolerance = 1e-11, info = paste("max", m))
    x <- body_thresholds(pminmultinom_corrado(span, n, p), span)
    expect_equal(pminmultinom_bonetti(x, n, p), pminmultinom_corrado(x, n, p),
                 tolerance = 1e-11, info = paste("min", m))
  }
  p <- c(0.5, 0.5)
  x <- c(20, 100, 200)
  expect_equal(prangemultinom_bonetti(x, n, p), prangemultinom_corrado(x, n, p),
               tolerance = 1e-11)
})

test_that("two cells at 1e5 trials match the binomial law in both tails", {
  # max <= x  iff  n - x <= X <= x,  min <= x  iff  X <= x or X >= n - x,
  # X ~ Bin(n, 1/2); the smaller side of each from R's pbinom.
  n <- 1e5; p <- c(0.5, 0.5)
  x <- n / 2 + c(20, 100, 200, 400)
  lower_max <- pbinom(x, n, 0.5) - pbinom(n - x - 1, n, 0.5)
  expect_equal(pmaxmultinom_bonetti(x, n, p), lower_max, tolerance = 1e-12)
  y <- n / 2 - c(100, 200, 400, 800)
  expect_equal(pminmultinom_bonetti(y, n, p), 2 * pbinom(y, n, 0.5), tolerance = 1e-12)
})
