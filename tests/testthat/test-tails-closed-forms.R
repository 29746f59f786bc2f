# Small tails at sizes beyond enumeration, against closed forms: binomial
# tails with their pairwise terms (exact where three cells cannot all exceed
# the threshold, and otherwise short only by triple terms far below the
# tolerance), certainties and single configurations.  Every method that
# applies, relative accuracy throughout (expect_rel of helper-exact.R).

# P(max > x) = sum_i P(N_i > x) - sum_{i<j} P(N_i > x, N_j > x) (+ triples),
# the pair term summed exactly over the first cell's count.
pair_upper <- function(x, n, p) {
  m <- length(p)
  s2 <- 0
  for (i in seq_len(m - 1)) for (j in (i + 1):m) {
    a <- (x + 1):n
    s2 <- s2 + sum(dbinom(a, n, p[i]) *
                     pbinom(x, n - a, p[j] / (1 - p[i]), lower.tail = FALSE))
  }
  sum(pbinom(x, n, p, lower.tail = FALSE)) - s2
}

test_that("upper tails of the largest count match their closed forms in every method", {
  cases <- list(
    # 600 fair-die rolls, some face >= 152 times: the exact count of sequences
    list(x = 151, n = 600, p = rep(1 / 6, 6), want = 2.83606186159229e-07, tol = 1e-12),
    list(x = 427, n = 2000, p = rep(1 / 6, 6), want = 1.37042616470908e-07, tol = 1e-12),
    list(x = 3630, n = 20000, p = rep(1 / 6, 6), want = NA, tol = 1e-10),
    list(x = 1, n = 2, p = rep(1, 10), want = 1 / 10, tol = 1e-12),
    list(x = 1, n = 2, p = rep(1, 1000), want = 1 / 1000, tol = 1e-12),
    list(x = 1, n = 2, p = rep(1, 1e4), want = 1 / 1e4, tol = 1e-12),
    # 256 keys in 256 buckets, some bucket holds 20 or more
    list(x = 19, n = 256, p = rep(1, 256), want = NA, tol = 1e-12),
    list(x = 400, n = 1000, p = rep(1, 20), want = NA, tol = 1e-12),
    list(x = 40, n = 100, p = c(0.1, 0.2, 0.3, 0.4), want = NA, tol = 1e-12))
  for (cs in cases) {
    want <- if (is.na(cs$want)) pair_upper(cs$x, cs$n, cs$p / sum(cs$p)) else cs$want
    equal <- length(unique(cs$p)) == 1
    methods <- if (equal && length(cs$p) <= 1000) c("auto", "corrado", "bonetti") else c("auto", "corrado")
    for (method in methods) {
      lab <- sprintf("P(max > %d), n = %d, m = %d, %s", cs$x, cs$n, length(cs$p), method)
      expect_rel(pmaxmultinom(cs$x, cs$n, cs$p, lower.tail = FALSE, method = method), want,
                 tol = cs$tol, label = lab)
      expect_rel(pmaxmultinom(cs$x, cs$n, cs$p, lower.tail = FALSE, log.p = TRUE,
                              method = method), want, log = TRUE, tol = cs$tol,
                 label = paste(lab, "log"))
    }
  }
})

test_that("point probabilities of single configurations keep their digits", {
  # all 12 trials in one of 50 cells
  for (method in c("auto", "corrado", "bonetti"))
    expect_rel(dmaxmultinom(12, 12, rep(1, 50), method = method), 50^-11, label = method)
  # all 400 trials in one of 10 cells: 1e-399, below the double range
  for (method in c("auto", "corrado", "bonetti")) {
    expect_equal(dmaxmultinom(400, 400, rep(0.1, 10), log = TRUE, method = method),
                 log(10) + 400 * log(0.1), tolerance = 1e-13)
    expect_equal(pmaxmultinom(399, 400, rep(0.1, 10), lower.tail = FALSE, log.p = TRUE,
                              method = method), log(10) + 400 * log(0.1), tolerance = 1e-13)
  }
  # the smallest count: every one of 20 cells gets exactly 2 of 40 trials
  want <- exp(lfactorial(40) - 20 * lfactorial(2) - 40 * log(20))
  expect_rel(dminmultinom(2, 40, rep(1, 20)), want, label = "min = 2")
  expect_rel(pminmultinom(1, 40, rep(1, 20), lower.tail = FALSE), want, label = "min > 1")
  # thresholds far in the tail cost no more and stay exact: at most one cell
  # can exceed half the trials, so P(max > x) = m P(N_1 > x) for x >= n / 2
  for (m in c(3, 100, 1000)) {
    expect_equal(pmaxmultinom(8000, 1e4, rep(1, m), lower.tail = FALSE, log.p = TRUE),
                 log(m) + pbinom(8000, 1e4, 1 / m, lower.tail = FALSE, log.p = TRUE),
                 tolerance = 1e-13)
  }
})

test_that("the range over unequal cells has one value for one event", {
  # With 20 trials over 4 cells, range <= 1 forces five in every cell, as
  # range 0 does: the two cumulative values are the same event.
  p <- c(0.1, 0.2, 0.3, 0.4)
  v <- prangemultinom(0:1, 20, p)
  expect_equal(v[1], v[2], tolerance = 1e-14)
  expect_equal(v[1], dmultinom(rep(5, 4), prob = p), tolerance = 1e-13)
  expect_identical(qrangemultinom(prangemultinom(0, 20, p), 20, p), 0)
  expect_identical(drangemultinom(1, 20, p), 0)
})
