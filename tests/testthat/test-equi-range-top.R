# Range and sum of the J largest counts for equiprobable cells.

test_that("hand-worked values of the range and of T_J", {
  range_cases <- list(
    list(2, 2, c(1 / 2, 0, 1 / 2)),
    list(3, 3, c(2 / 9, 0, 2 / 3, 1 / 9)),
    list(4, 2, c(3 / 8, 0, 1 / 2, 0, 1 / 8)),
    list(5, 3, c(0, 10 / 27)))
  for (case in range_cases) {
    n <- case[[1]]; d <- case[[3]]
    expect_equal(drangemultinom_bonetti(seq_along(d) - 1, n, rep(1, case[[2]])), d,
                 tolerance = 1e-14, info = paste(n, case[[2]]))
  }
  top_cases <- list(  # n, m, J, x, P(T_J = x)
    list(4, 3, 2, c(2, 3, 4), c(0, 4 / 9, 5 / 9)),
    list(3, 3, 2, c(2, 3), c(2 / 9, 7 / 9)),
    list(6, 4, 3, c(5, 6), c(195 / 512, 317 / 512)),
    list(5, 3, 2, c(4, 5), c(50 / 81, 31 / 81)))
  for (case in top_cases)
    expect_equal(dJlargemultinom_bonetti(case[[4]], case[[1]], rep(1, case[[2]]), case[[3]]),
                 case[[5]], tolerance = 1e-14, info = paste(unlist(case[1:3]), collapse = " "))
  expect_equal(routine("max_for_range", 3, 4L, 2L, c(2, 4, 2), 2L), 0.5, tolerance = 1e-14)
  expect_equal(routine("recursive_sum", 3, 4L, 3L, 2L, 1L, 2L, 2), 4 / 9, tolerance = 1e-14)
  expect_equal(routine("recursive_sum", 3, 4L, 3L, 2L, 1L, 1L, numeric(0)), 4 / 9, tolerance = 1e-14)
  expect_identical(routine("range_probability", 0, 7L, 1L), 1)
  expect_identical(routine("range_probability", 2.7, 6L, 3L), routine("range_probability", 2, 6L, 3L))
  expect_identical(routine("range_probability", 8, 7L, 3L), 1)
  expect_identical(routine("range_probability", -1, 7L, 3L), 0)
  expect_identical(routine("highest_order_statistics", 0, 0L, 3L, 3L), 1)
  expect_identical(routine("highest_order_statistics", 5, 5L, 1L, 1L), 1)
  expect_identical(routine("highest_order_statistics", 3.7, 6L, 4L, 2L),
                   routine("highest_order_statistics", 3, 6L, 4L, 2L))
})

test_that("range and T_J match enumeration for every J and sum to 1", {
  for (m in 1:4) for (n in 0:7) {
    p <- rep(1, m); info <- paste(n, m)
    b <- brute(n, rep(1 / m, m))
    d <- drangemultinom_bonetti(0:n, n, p)
    expect_equal(d, b$range, tolerance = 1e-13, info = info)
    expect_equal(prangemultinom_bonetti(0:n, n, p), cumsum(b$range), tolerance = 1e-13, info = info)
    expect_lt(abs(sum(d) - 1), 1e-12)
    for (J in seq_len(m - 1)) {
      bt <- brute(n, rep(1 / m, m), J)$top
      d <- dJlargemultinom_bonetti(0:n, n, p, J)
      expect_equal(d, bt, tolerance = 1e-13, info = paste(info, J))
      expect_equal(pJlargemultinom_bonetti(0:n, n, p, J), cumsum(bt), tolerance = 1e-13,
                   info = paste(info, J))
      expect_lt(abs(sum(d) - 1), 1e-12)
    }
  }
  # J = 1 is the largest count
  expect_identical(pJlargemultinom_bonetti(0:9, 9, 1:4, 1), pmaxmultinom_bonetti(0:9, 9, 1:4))
})

test_that("range agrees with the general method for equal cells", {
  for (m in 2:6) for (n in c(1, 5, 12, 25)) {
    p <- rep(1 / m, m)
    expect_equal(drangemultinom_bonetti(0:n, n, p), drangemultinom_corrado(0:n, n, p),
                 tolerance = 1e-12, info = paste(n, m))
  }
})

test_that("the J errors reach R with their class and the caller's call", {
  err <- tryCatch(pJlargemultinom_bonetti(c(-1, 2), 4, 1:3, 4), error = identity)
  expect_identical(conditionMessage(err), "J must be less than or equal to m.")
  expect_identical(class(err), c("Rcpp::exception", "C++Error", "error", "condition"))
  expect_identical(conditionCall(err), quote(pJlargemultinom_bonetti(c(-1, 2), 4, 1:3, 4)))
  err <- tryCatch(dJlargemultinom_bonetti(2, 4, 1:3, 3), error = identity)
  expect_identical(conditionMessage(err), "total sum always equals n.")
  expect_identical(class(err), c("Rcpp::exception", "C++Error", "error", "condition"))
  expect_identical(conditionCall(err), quote(dJlargemultinom_bonetti(2, 4, 1:3, 3)))
  # x = n fails through its second evaluation; unusable x never reaches the test
  expect_error(dJlargemultinom_bonetti(4, 4, 1:3, 3), "total sum always equals n.", fixed = TRUE)
  expect_error(routine("highest_order_statistics", -5, 4L, 3L, 3L), "total sum", fixed = TRUE)
  expect_identical(dJlargemultinom_bonetti(c(0.5, -1, 5, NA, Inf), 4, 1:3, 4), rep(0, 5))
  expect_identical(pJlargemultinom_bonetti(numeric(0), 4, 1:3, 4), numeric(0))
  expect_equal(routine("highest_order_statistics", 4, 4L, 3L, 3L), 1, tolerance = 1e-14)
})

test_that("arguments without a defined value give a value or a clear error at once", {
  expect_true(is.nan(routine("range_probability", NaN, 5L, 3L)))
  expect_identical(prangemultinom_bonetti(c(Inf, 3e9, -Inf, -3e9), 5, 1:3), c(1, 1, 0, 0))
  expect_true(is.nan(routine("range_probability", 2, 5L, 0L)))
  expect_identical(pJlargemultinom_bonetti(c(Inf, 3e9, -Inf, -3e9, 2e9), 6, 1:4, 2), c(1, 1, 0, 0, 1))
  expect_true(is.nan(routine("highest_order_statistics", NaN, 6L, 4L, 2L)))
  expect_identical(routine("highest_order_statistics", 3, 6L, 4L, 0L), 1)
  expect_true(is.nan(routine("max_for_range", NaN, 4L, 2L, c(2, 4, 2), 2L)))
  expect_true(is.nan(routine("max_for_range", 3, 4L, 2L, c(2, NA, 2), 2L)))
  # a short origin: R's out-of-bounds warnings, highest index first, then NaN
  w <- character(0)
  v <- withCallingHandlers(routine("max_for_range", 3, 4L, 2L, 2, 2L),
                           warning = function(c) { w <<- c(w, conditionMessage(c)); invokeRestart("muffleWarning") })
  expect_true(is.nan(v))
  expect_identical(w, c("subscript out of bounds (index 2 >= vector size 1)",
                        "subscript out of bounds (index 1 >= vector size 1)"))
  # recursive_sum out of shape
  expect_error(routine("recursive_sum", 5, 6L, 4L, 2L, 2L, 1L, numeric(0)), "J must be greater than fixed")
  expect_error(routine("recursive_sum", 5, 6L, 4L, 3L, 2L, 0L, numeric(0)), "depth must be at least 1")
  expect_error(routine("recursive_sum", 5, 6L, 4L, 3L, 2L, 2L, numeric(0)), "values must hold")
  expect_error(routine("recursive_sum", 5, 6L, 4L, 3L, 2L, 2L, NA), "non-negative counts")
  expect_true(is.nan(routine("recursive_sum", NaN, 6L, 4L, 3L, 2L, 1L, numeric(0))))
})
