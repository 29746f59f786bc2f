# The general-probability kernels and drivers against brute-force enumeration
# of every count vector, for unequal (and some degenerate) cell probabilities.

cases <- list(
  list(n = 0, p = c(0.3, 0.7)),
  list(n = 1, p = c(0.2, 0.3, 0.5)),
  list(n = 5, p = c(0.5, 0.5)),
  list(n = 7, p = c(0.1, 0.6, 0.3)),
  list(n = 9, p = c(0.05, 0.15, 0.2, 0.6)),
  list(n = 12, p = c(0.3, 0.1, 0.25, 0.2, 0.15)),
  list(n = 10, p = c(0.4, 0, 0.35, 0.25)),        # an empty middle cell
  list(n = 8, p = c(0.5, 0.5, 0, 0)),            # trailing empty cells
  list(n = 11, p = c(1e-3, 0.999 - 1e-3, 1e-3))
)

tol <- 1e-13

test_that("primary kernels match enumeration at every threshold", {
  for (cs in cases) {
    n <- cs$n; p <- cs$p
    e <- enumerate_counts(n, p)
    mx <- apply(e$counts, 1, max); mn <- apply(e$counts, 1, min)
    for (x in 0:n) {
      expect_equal(routine("prob_max_leq", n, p, x), sum(e$prob[mx <= x]), tolerance = tol)
      expect_equal(routine("prob_min_geq", n, p, x), sum(e$prob[mn >= x]), tolerance = tol)
      for (y in 0:x) {
        expect_equal(routine("prob_joint", n, p, x, y),
                     sum(e$prob[mx <= x & mn >= y]), tolerance = tol,
                     label = sprintf("joint n=%d x=%d y=%d", n, x, y))
      }
    }
  }
})

test_that("drivers and derived kernels match enumeration", {
  for (cs in cases) {
    n <- cs$n; p <- cs$p
    b <- brute(n, p)
    k <- 0:n
    expect_equal(dmaxmultinom_corrado(k, n, p), b$max, tolerance = tol)
    expect_equal(pmaxmultinom_corrado(k, n, p), cumsum(b$max), tolerance = tol)
    expect_equal(dminmultinom_corrado(k, n, p), b$min, tolerance = tol)
    expect_equal(pminmultinom_corrado(k, n, p), cumsum(b$min), tolerance = tol)
    expect_equal(drangemultinom_corrado(k, n, p), b$range, tolerance = tol)
    expect_equal(prangemultinom_corrado(k, n, p), cumsum(b$range), tolerance = tol)
    gt <- vapply(k, function(x) routine("prob_max_gt", n, p, x), 0)
    lt <- vapply(k, function(x) routine("prob_min_lt", n, p, x), 0)
    rlt <- vapply(k, function(x) routine("prob_range_lt", n, p, x), 0)
    rgeq <- vapply(k, function(x) routine("prob_range_geq", n, p, x), 0)
    rgt <- vapply(k, function(x) routine("prob_range_gt", n, p, x), 0)
    expect_equal(gt, 1 - cumsum(b$max), tolerance = tol)
    expect_equal(lt, c(0, cumsum(b$min))[k + 1], tolerance = tol)
    expect_equal(rlt, c(0, cumsum(b$range))[k + 1], tolerance = tol)
    expect_equal(rgeq, 1 - c(0, cumsum(b$range))[k + 1], tolerance = tol)
    expect_equal(rgt, 1 - cumsum(b$range), tolerance = tol)
    expect_equal(routine("pmf_min_range", n, p, 0, n), b$min, tolerance = tol)
    expect_equal(routine("pmf_max_range", n, p, 0, n), b$max, tolerance = tol)
    expect_equal(routine("pmf_range_range", n, p, 0, n), b$range, tolerance = tol)
  }
})

test_that("point probabilities over the support sum to one", {
  p <- c(0.12, 0.3, 0.08, 0.2, 0.3)
  for (n in c(3, 17, 40)) {
    k <- 0:n
    expect_equal(sum(dmaxmultinom_corrado(k, n, p)), 1, tolerance = 1e-12)
    expect_equal(sum(dminmultinom_corrado(k, n, p)), 1, tolerance = 1e-12)
    expect_equal(sum(drangemultinom_corrado(k, n, p)), 1, tolerance = 1e-12)
  }
})

test_that("span vectors equal the point probabilities at their values", {
  n <- 9; p <- c(0.2, 0.45, 0.35)
  spans <- list(c(-3, 2), c(1.2, 3.9), c(4, 4), c(2, 100))
  for (s in spans) {
    lo <- max(0, ceiling(s[1])); hi <- min(n, floor(s[2])); k <- lo:hi
    expect_equal(routine("pmf_min_range", n, p, s[1], s[2]), dminmultinom_corrado(k, n, p))
    expect_equal(routine("pmf_max_range", n, p, s[1], s[2]), dmaxmultinom_corrado(k, n, p))
    expect_equal(routine("pmf_range_range", n, p, s[1], s[2]), drangemultinom_corrado(k, n, p))
  }
  empty <- list(c(3, 2), c(10, 12), c(NaN, 3), c(0, Inf), c(-Inf, 2), c(1, NA))
  for (s in empty) for (f in c("pmf_min_range", "pmf_max_range", "pmf_range_range"))
    expect_identical(routine(f, n, p, s[1], s[2]), numeric(0))
})
