# Largest and smallest count for equiprobable cells.

test_that("hand-worked values of the largest and smallest count", {
  cases <- list(
    list("max_order_statistic", list(4, 10L, 3L), 2450 / 6561),
    list("max_order_statistic", list(1, 2L, 2L), 0.5),
    list("max_order_statistic", list(1, 3L, 2L), 0),
    list("max_order_statistic", list(2.9, 4L, 2L), 0.375),
    list("max_order_statistic", list(0.7, 0L, 3L), 1),
    list("max_order_statistic", list(0.7, 3L, 3L), 0),
    list("max_order_statistic", list(-2, 3L, 3L), 0),
    list("equi_prob_max_eq", list(4L, 2L, 2), 0.375),
    list("equi_prob_max_eq", list(0L, 3L, 0), 1),
    list("max_for_min", list(2, 4L, 2L, 1L), 0.375),
    list("max_for_min", list(1, 3L, 3L, 1L), 6 / 27),
    list("max_for_min", list(1, 2L, 3L, 1L), 0),
    list("max_for_min", list(5, 0L, 0L, 2L), 1),
    list("max_for_min", list(5, 0L, 2L, 2L), 0),
    list("smallest_order_value", list(1, 5L, 3L), 50 / 81),
    list("smallest_order_value", list(1, 6L, 3L), 20 / 27),
    list("smallest_order_value", list(2, 6L, 3L), 10 / 81),
    list("smallest_order_value", list(3, 5L, 2L), 0),
    list("smallest_order_value", list(0.5, 5L, 2L), 1),
    list("equi_prob_min_leq", list(5L, 3L, 0), 31 / 81),
    list("equi_prob_min_eq", list(5L, 3L, 1), 50 / 81))
  for (case in cases)
    expect_equal(do.call(routine, c(case[[1]], case[[2]])), case[[3]], tolerance = 1e-14,
                 info = paste(case[[1]], paste(unlist(case[[2]]), collapse = ", ")))
  # floors and truncations
  expect_identical(routine("equi_prob_min_leq", 5L, 3L, 1.7), routine("equi_prob_min_leq", 5L, 3L, 1))
  expect_identical(routine("max_for_min", 2.9, 6L, 3L, 1L), routine("max_for_min", 2, 6L, 3L, 1L))
  expect_identical(routine("max_for_min", -0.9, 6L, 3L, 0L), routine("max_for_min", 0, 6L, 3L, 0L))
})

test_that("point and cumulative functions match enumeration and sum to 1", {
  for (m in 1:4) for (n in 0:8) {
    b <- brute(n, rep(1 / m, m))
    p <- rep(1, m)
    dmax <- dmaxmultinom_bonetti(0:n, n, p)
    dmin <- dminmultinom_bonetti(0:n, n, p)
    info <- paste(n, m)
    expect_equal(dmax, b$max, tolerance = 1e-13, info = info)
    expect_equal(dmin, b$min, tolerance = 1e-13, info = info)
    expect_equal(pmaxmultinom_bonetti(0:n, n, p), cumsum(b$max), tolerance = 1e-13, info = info)
    expect_equal(pminmultinom_bonetti(0:n, n, p), pmin(cumsum(b$min), 1), tolerance = 1e-13, info = info)
    expect_lt(abs(sum(dmax) - 1), 1e-12)
    expect_lt(abs(sum(dmin) - 1), 1e-12)
  }
})

test_that("equiprobable and general methods agree for equal cells", {
  for (m in c(1, 2, 3, 5, 8)) for (n in c(1, 6, 17, 33, 60)) {
    p <- rep(1 / m, m); x <- 0:n; info <- paste(n, m)
    expect_equal(pmaxmultinom_bonetti(x, n, p), pmaxmultinom_corrado(x, n, p), tolerance = 1e-12, info = info)
    expect_equal(dmaxmultinom_bonetti(x, n, p), dmaxmultinom_corrado(x, n, p), tolerance = 1e-12, info = info)
    expect_equal(pminmultinom_bonetti(x, n, p), pminmultinom_corrado(x, n, p), tolerance = 1e-12, info = info)
    expect_equal(dminmultinom_bonetti(x, n, p), dminmultinom_corrado(x, n, p), tolerance = 1e-12, info = info)
  }
})

test_that("drivers read only the length of prob and screen query values", {
  expect_identical(pmaxmultinom_bonetti(0:5, 5, c(0.9, 0.1)), pmaxmultinom_bonetti(0:5, 5, c(NA, -3)))
  expect_equal(dmaxmultinom_bonetti(0:2, 2, c(1, 1)), c(0, 0.5, 0.5))
  expect_equal(dmaxmultinom_bonetti(0:2, 2, c(1, 1), log_scale = TRUE), c(-Inf, log(0.5), log(0.5)))
  expect_equal(pmaxmultinom_bonetti(1.5, 2, c(1, 1)), 0.5)
  expect_identical(dmaxmultinom_bonetti(c(1.5, -1, 3, NA, Inf), 2, c(1, 1)), rep(0, 5))
  expect_identical(dminmultinom_bonetti(c(0.5, -1, 6, NA, -Inf), 5, 1:3), rep(0, 5))
  expect_equal(pminmultinom_bonetti(c(-1, 0, 5, Inf, NA), 5, 1:3), c(0, 31 / 81, 1, 1, 0))
  expect_identical(pmaxmultinom_bonetti(c(0, 1, 2, 3), 3, numeric(0)), c(0, 0, 0, 1))
  expect_identical(pmaxmultinom_bonetti(numeric(0), 3, 1:2), numeric(0))
})

test_that("thresholds without an integer part give a value at once", {
  # NaN in, NaN out; infinite or beyond the int range: the limiting value.
  expect_identical(pmaxmultinom_bonetti(c(NA, NaN, Inf, 3e9, -Inf, -3e9), 6, 1:3),
                   c(NA_real_, NaN, 1, 1, 0, 0) + 0)
  expect_true(is.nan(routine("max_order_statistic", -1, 0L, 0L)))  # sum with a 0 * Inf term
  expect_true(is.nan(routine("max_for_min", NaN, 6L, 3L, 1L)))
  expect_identical(routine("max_for_min", Inf, 6L, 3L, 1L), routine("max_for_min", 6, 6L, 3L, 1L))
  expect_identical(routine("max_for_min", -Inf, 6L, 3L, 1L), 0)
  expect_true(is.nan(routine("smallest_order_value", NaN, 6L, 3L)))
  expect_identical(routine("smallest_order_value", Inf, 6L, 3L), 0)
  expect_identical(routine("smallest_order_value", -Inf, 6L, 3L), 1)
  expect_identical(routine("smallest_order_value", 1, 6L, 0L), 0)
  # a lower bound below 1 is the bound 1 (every count in [1, d])
  expect_identical(routine("max_for_min", 3, 7L, 3L, 0L), routine("max_for_min", 3, 7L, 3L, 1L))
  expect_identical(routine("max_for_min", 3, 7L, 3L, NA_integer_), routine("max_for_min", 3, 7L, 3L, 1L))
  expect_identical(routine("smallest_order_value", -4, 7L, 3L), 1)
})

test_that("a deep descent runs without native recursion", {
  # Half a million levels: would overflow the C stack as native recursion.
  # The exact value is 1 - 2^(1-n).  The terms are good to about 1e-15 in
  # their sum; the rest of the error is the rounding of the few thousand
  # additions that matter, made in the recursion's order.
  v <- pmaxmultinom_bonetti(999999, 1e6, c(0.5, 0.5))
  expect_true(is.finite(v))
  expect_lt(abs(v - 1), 1e-14)
  expect_identical(pmaxmultinom_bonetti(999999, 1e6, 1:2), v)
})
