# The d/p/q functions of the multinomial: the quantile search against a
# scan, base R's conventions for query values, the choice of method, and a
# tiny upper tail.  (Exact values and the identities between d, p and q over
# the case table are in test-exact.R and test-properties.R.)

test_that("quantile search agrees with a scan of the whole support, for few and many p", {
  p <- c(0.3, 0.3, 0.2, 0.1, 0.1)
  n <- 40
  cdf <- pmaxmultinom(0:n, n, p)
  scan <- function(u) vapply(u, function(v) which(cdf >= v)[1] - 1, numeric(1))
  few <- c(0.01, 0.5, 0.99)
  many <- seq(0.001, 0.999, length.out = 200)
  expect_identical(qmaxmultinom(few, n, p), scan(few))
  expect_identical(qmaxmultinom(many, n, p), scan(many))
})

test_that("query values follow base R conventions", {
  p <- c(0.5, 0.3, 0.2)
  d <- dmaxmultinom(0:6, 6, p)
  expect_warning(v <- dmaxmultinom(c(3, 3.5, NA, NaN, -1, 7, Inf), 6, p), "non-integer x")
  expect_identical(v, c(d[4], 0, NA, NaN, 0, 0, 0))
  expect_identical(dmaxmultinom(3 + 1e-9, 6, p), d[4])               # dbinom's fuzz
  cdf <- pmaxmultinom(0:6, 6, p)
  expect_identical(pmaxmultinom(c(3.7, 3 - 1e-9, -0.5, Inf, -Inf, NA), 6, p),
                   c(cdf[4], cdf[4], 0, 1, 0, NA))
  expect_warning(v <- qmaxmultinom(c(-0.1, 1.5, NA, 0.5), 6, p), "NaNs produced")
  expect_identical(v[1:3], c(NaN, NaN, NA))
  expect_warning(v <- qmaxmultinom(0.1, 6, p, log.p = TRUE), "NaNs produced")
  expect_identical(v, NaN)
  expect_identical(qmaxmultinom(-Inf, 6, p, log.p = TRUE), 2)          # support starts at 2
  expect_identical(qmaxmultinom(1, 6, p), 6)
  x <- matrix(c(2, 3, 4, 5), 2, dimnames = list(c("a", "b"), NULL))
  expect_identical(dim(dminmultinom(x, 6, p)), dim(x))
  expect_identical(names(pminmultinom(c(a = 1, b = 2), 6, p)), c("a", "b"))
  expect_length(drangemultinom(numeric(0), 6, p), 0)
  expect_length(qrangemultinom(numeric(0), 6, p), 0)
})

test_that("each method is the one asked for, and auto agrees with both", {
  k <- 0:9
  eq <- rep(1/4, 4)
  uneq <- c(0.25, 0.25, 0.25, 0.25 + 1e-6)
  # The lower tail of an explicit method is that method's own distribution function.
  expect_identical(pmaxmultinom(k, 9, eq, method = "bonetti"), pmaxmultinom_bonetti(k, 9, eq))
  expect_equal(pmaxmultinom(k, 9, eq, method = "corr"), pmaxmultinom_corrado(k, 9, eq),
               tolerance = 1e-14)
  # auto takes the general method for the largest, the smallest and the range,
  # the equal-cell method for the J largest; all agree on equal cells.
  expect_identical(pmaxmultinom(k, 9, eq), pmaxmultinom(k, 9, eq, method = "corrado"))
  expect_equal(dminmultinom(k, 9, eq * 3), dminmultinom_bonetti(k, 9, eq), tolerance = 1e-13)
  expect_equal(drangemultinom(k, 9, eq, method = "corrado"), drangemultinom_corrado(k, 9, eq),
               tolerance = 1e-13)
  expect_equal(prangemultinom(k, 9, uneq), prangemultinom_corrado(k, 9, uneq / sum(uneq)),
               tolerance = 1e-13)
  expect_equal(dJlargemultinom(k, 9, eq, J = 2), dJlargemultinom_bonetti(k, 9, eq, 2),
               tolerance = 1e-13)
  expect_equal(prangemultinom(k, 9, eq, method = "corrado"), prangemultinom(k, 9, eq, method = "bonetti"),
               tolerance = 1e-12)
})

test_that("the upper tail of the minimum keeps its relative accuracy when tiny", {
  # P(every one of 20 cells gets at least 2 of 40 trials): all counts exactly 2.
  exact <- exp(lfactorial(40) - 20 * lfactorial(2) - 40 * log(20))
  for (method in c("corrado", "bonetti"))
    expect_equal(pminmultinom(1, 40, rep(1/20, 20), lower.tail = FALSE, method = method),
                 exact, tolerance = 1e-10, label = method)
})
