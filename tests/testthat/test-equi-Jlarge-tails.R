# Sum of the J largest counts over equal cells through the routines
# equi_highest_tail and equi_highest_point: tails far below the double range,
# values beyond it on the log scale, query values outside the support and
# argument errors.  (Exactness against enumeration is in test-exact.R.)

top_tail <- function(x, n, m, J, lower = TRUE, log = FALSE)
  routine("equi_highest_tail", as.numeric(x), as.integer(n), as.integer(m), as.integer(J), lower, log)
top_point <- function(x, n, m, J, log = FALSE)
  routine("equi_highest_point", as.numeric(x), as.integer(n), as.integer(m), as.integer(J), log)

test_that("the far upper tail is computed directly, not as 1 - lower", {
  # P(T_3 > 150) with 200 trials over 10 cells is far below 1e-30; the old
  # complement of the lower tail gives rounding noise there.
  up <- top_tail(150, 200, 10, 3, lower = FALSE)
  expect_gt(up, 0)
  expect_lt(up, 1e-30)
  # Its leading part: three cells hold everything, one of them at least 151
  # (P(T_3 = 200) alone is C(10, 3) (3/10)^200 times the share of those
  # arrangements, a lower bound of the tail's last point).
  expect_gt(top_point(200, 200, 10, 3), choose(10, 3) * 0.3^200 * 0.9)
  # Lower tails agree with the recursion of the cumulative function in the body.
  s <- 40:80
  expect_equal(top_tail(s, 200, 10, 3), pJlargemultinom_bonetti(s, 200, rep(1, 10), 3),
               tolerance = 1e-12)
})

test_that("values below the double range come back as finite logarithms", {
  n <- 2000
  # largest count = n: m^(1 - n)
  expect_equal(top_tail(n - 1, n, 3, 1, lower = FALSE, log = TRUE), (1 - n) * log(3),
               tolerance = 1e-13)
  expect_equal(top_point(n, n, 3, 1, log = TRUE), (1 - n) * log(3), tolerance = 1e-13)
  # two largest of three cells hold everything: some cell is empty,
  # 3 (2/3)^n - 3 (1/3)^n
  expect_equal(top_point(n, n, 3, 2, log = TRUE),
               log(3) + n * log(2 / 3) + log1p(-0.5^n), tolerance = 1e-13)
  # every count equal: n! / ((n/4)!^4 4^n), the lowest value of T_1
  expect_equal(top_tail(n / 4, n, 4, 1, log = TRUE),
               lfactorial(n) - 4 * lfactorial(n / 4) - n * log(4), tolerance = 1e-12)
  expect_identical(top_tail(n / 4 - 1, n, 4, 1, log = TRUE), -Inf)
  expect_identical(top_tail(n / 4 - 1, n, 4, 1), 0)
})

test_that("thresholds outside the support, NaN and argument errors", {
  x <- c(-1, -0.5, 0, 2.5, 7, 8, Inf, -Inf, NaN, NA)
  n <- 7; m <- 3; J <- 2
  lo <- top_tail(x, n, m, J)
  up <- top_tail(x, n, m, J, lower = FALSE)
  expect_identical(lo[c(1, 2, 3, 6, 7, 8)], c(0, 0, 0, 1, 1, 0))
  expect_identical(up[c(1, 2, 3, 6, 7, 8)], c(1, 1, 1, 0, 0, 1))
  expect_identical(lo[4], top_tail(2, n, m, J))  # floored
  expect_identical(lo[5], 1)                      # T_J <= n always
  expect_true(all(is.na(lo[9:10])) && all(is.na(up[9:10])))
  expect_identical(top_tail(c(-1, 8), n, m, J, log = TRUE), c(-Inf, 0))
  pt <- top_point(x, n, m, J)
  expect_identical(pt[c(1, 2, 3, 4, 6, 7, 8)], c(0, 0, 0, 0, 0, 0, 0))
  expect_true(all(is.na(pt[9:10])))
  expect_identical(top_point(c(2.5, 8), n, m, J, log = TRUE), c(-Inf, -Inf))
  # J = m: T_J = n; no trials: T_J = 0
  expect_identical(top_point(0:4, 4, 3, 3), c(0, 0, 0, 0, 1))
  expect_identical(top_tail(0:1, 0, 3, 2, lower = FALSE), c(0, 0))
  expect_error(top_tail(1, 4, 3, 4), "J must be less than or equal to m.", fixed = TRUE)
  expect_error(top_point(1, 4, 3, 0), "J must be at least 1.", fixed = TRUE)
  expect_identical(top_tail(numeric(0), 4, 3, 2), numeric(0))
  # sizes beyond the working memory are refused before allocating; thresholds
  # that decide the answer alone still answer
  expect_error(top_tail(5, 1e6, 3, 1), "working memory")
  expect_error(top_point(5, 5e4, 50, 2), "working memory|too many terms")
  expect_identical(top_tail(c(-1, 1e6), 1e6, 3, 1), c(0, 1))
})
