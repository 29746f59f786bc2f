# Boundary rules of the general-probability kernels: how thresholds are
# rounded, and the fixed answers for NaN, negative, too large thresholds,
# negative n, one cell, a certain first cell and empty cells.

p3 <- c(0.2, 0.5, 0.3)

test_that("thresholds map to the documented values", {
  cases <- read.table(header = TRUE, stringsAsFactors = FALSE, text = "
    kernel          n    x      expected
    prob_max_leq    6    NaN    0
    prob_max_leq    6    -0.5   0
    prob_max_leq    -3   -7     1
    prob_max_leq    6    6      1
    prob_max_leq    6    Inf    1
    prob_max_leq    10   3      0
    prob_max_leq    0    0      1
    prob_min_geq    6    NaN    1
    prob_min_geq    6    0      1
    prob_min_geq    6    -Inf   1
    prob_min_geq    6    6.5    0
    prob_min_geq    6    3      0
    prob_min_geq    -2   5      1
    prob_min_geq    0    0.1    0
    prob_max_gt     6    NaN    1
    prob_max_gt     6    -1     1
    prob_max_gt     6    6      0
    prob_min_lt     6    NaN    0
    prob_min_lt     6    0      0
    prob_min_lt     6    7      1
    prob_min_leq    6    NaN    0
    prob_min_leq    6    -0.1   0
    prob_min_leq    6    6      1
    prob_max_eq     6    2.5    0
    prob_max_eq     6    -1     0
    prob_max_eq     6    7      0
    prob_max_eq     6    Inf    0
    prob_max_eq     6    NaN    0
    prob_max_eq     6    0      0
    prob_max_eq     0    0      1
    prob_min_eq     6    2.5    0
    prob_min_eq     6    -Inf   0
    prob_min_eq     0    0      1
    prob_range_lt   6    NaN    0
    prob_range_lt   6    0      0
    prob_range_lt   6    6.5    1
    prob_range_leq  6    NaN    0
    prob_range_leq  6    -1     0
    prob_range_leq  6    6      1
    prob_range_leq  0    0      1
    prob_range_geq  6    NaN    1
    prob_range_geq  6    0      1
    prob_range_geq  6    6.1    0
    prob_range_gt   6    NaN    1
    prob_range_gt   6    -0.5   1
    prob_range_gt   6    6      0
    prob_range_eq   6    1.5    0
    prob_range_eq   6    -1     0
    prob_range_eq   6    7      0
    prob_range_eq   6    NaN    0
    prob_range_eq   6    -Inf   0
    prob_range_eq   0    0      1
  ")
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    expect_identical(routine(cs$kernel, cs$n, p3, cs$x), as.numeric(cs$expected),
                     label = sprintf("%s(n = %d, x = %s)", cs$kernel, cs$n, cs$x))
  }
})

test_that("upper bounds are floored and lower bounds ceiled", {
  n <- 8
  expect_identical(routine("prob_max_leq", n, p3, 3.7), routine("prob_max_leq", n, p3, 3))
  expect_identical(routine("prob_min_geq", n, p3, 1.2), routine("prob_min_geq", n, p3, 2))
  expect_identical(routine("prob_min_leq", n, p3, 1.7), routine("prob_min_leq", n, p3, 1))
  expect_identical(routine("prob_joint", n, p3, 5.9, 0.4), routine("prob_joint", n, p3, 5, 1))
  expect_identical(routine("prob_range_leq", n, p3, 2.9), routine("prob_range_leq", n, p3, 2))
  expect_identical(routine("prob_range_lt", n, p3, 2.1), routine("prob_range_lt", n, p3, 3))
})

test_that("the joint kernel reduces to the one-sided kernels", {
  n <- 7
  for (x in c(-1, 0, 2.5, 4, 7, 9)) {
    expect_identical(routine("prob_joint", n, p3, x, 0), routine("prob_max_leq", n, p3, x))
    expect_identical(routine("prob_joint", n, p3, x, -2), routine("prob_max_leq", n, p3, x))
  }
  for (y in c(0.5, 1, 2, 3)) {
    expect_identical(routine("prob_joint", n, p3, 7, y), routine("prob_min_geq", n, p3, y))
  }
  expect_identical(routine("prob_joint", n, p3, 2.5, 2.5), 0)
  expect_identical(routine("prob_joint", n, p3, NaN, 0), 0)
  expect_identical(routine("prob_joint", n, p3, 3, NaN), 0)
  expect_identical(routine("prob_joint", -4, p3, -1, 2), 1)
})

test_that("one cell, a certain first cell and empty cells behave as counted", {
  one <- 1
  expect_identical(vapply(c(0, 4.5, 5, 6), function(x) routine("prob_max_leq", 5, one, x), 0),
                   c(0, 0, 1, 1))
  expect_identical(vapply(c(0, 5, 5.5), function(x) routine("prob_min_geq", 5, one, x), 0),
                   c(1, 1, 0))
  expect_identical(routine("prob_joint", 5, one, 5, 5), 1)
  expect_identical(routine("prob_joint", 5, one, 4, 0), 0)
  certain <- c(1, 0, 0)
  expect_identical(routine("prob_max_leq", 4, certain, 3), 0)
  expect_identical(routine("prob_min_geq", 4, certain, 1), 0)
  # Empty cells after the last positive one change nothing for the maximum...
  expect_equal(pmaxmultinom_corrado(0:6, 6, c(0.3, 0.7, 0, 0)),
               pmaxmultinom_corrado(0:6, 6, c(0.3, 0.7)), tolerance = 1e-15)
  # ...and make every minimum zero.
  expect_identical(routine("prob_min_geq", 6, c(0.3, 0.7, 0), 1), 0)
  # An empty middle cell passes the state on when zero counts are allowed.
  expect_equal(pmaxmultinom_corrado(0:6, 6, c(0.3, 0, 0.7)),
               pmaxmultinom_corrado(0:6, 6, c(0.3, 0.7)), tolerance = 1e-15)
  expect_identical(routine("prob_min_geq", 6, c(0.3, 0, 0.7), 1), 0)
})

test_that("unnormalised vectors keep the first cell and rescale the rest", {
  n <- 9
  raw <- c(0.3, 2, 6)
  scaled <- c(0.3, 0.7 * c(2, 6) / 8)
  expect_equal(pmaxmultinom_corrado(0:n, n, raw), pmaxmultinom_corrado(0:n, n, scaled),
               tolerance = 1e-14)
  expect_equal(dminmultinom_corrado(0:n, n, raw), dminmultinom_corrado(0:n, n, scaled),
               tolerance = 1e-14)
})
