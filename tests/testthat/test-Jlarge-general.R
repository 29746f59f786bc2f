# The sum of the J largest counts by the sweep over the J-th largest count
# (method "corrado"), for any cell probabilities and the urn models, beyond
# what the registry's exact enumeration covers (test-exact.R,
# test-properties.R and test-simulation.R take every case of helper-exact.R
# for every J): the identities with the extremes, the equal-cell recursions
# at sizes beyond enumeration, closed forms far below the double range, the
# exact test, and simulation at a larger size.

test_that("J = 1 is the largest count and J = m - 1 is n minus the smallest", {
  cases <- list(
    list(fam = "multinom", a = 30, b = c(0.3, 0.25, 0.2, 0.15, 0.1)),
    list(fam = "multinom", a = 25, b = c(0.5, 0, 0.25, 0.25)),
    list(fam = "mvhyper", a = c(12, 9, 5, 7), b = 20),
    list(fam = "dirmnom", a = 22, b = c(0.5, 2, 1.25)))
  for (cs in cases) {
    f <- function(w, stat) get(paste0(w, stat, cs$fam))
    m <- length(if (cs$fam == "mvhyper") cs$a else cs$b)
    n <- if (cs$fam == "mvhyper") cs$b else cs$a
    q <- -1:(n + 1)
    lab <- paste(cs$fam, n)
    expect_identical(f("p", "Jlarge")(q, cs$a, cs$b, J = 1), f("p", "max")(q, cs$a, cs$b),
                     label = paste(lab, "J = 1"))
    expect_identical(f("d", "Jlarge")(q, cs$a, cs$b, J = 1, log = TRUE),
                     f("d", "max")(q, cs$a, cs$b, log = TRUE), label = paste(lab, "J = 1 points"))
    # T_{m-1} <= q  <=>  min >= n - q
    expect_equal(f("p", "Jlarge")(q, cs$a, cs$b, J = m - 1, log.p = TRUE),
                 f("p", "min")(n - q - 1, cs$a, cs$b, lower.tail = FALSE, log.p = TRUE),
                 tolerance = 1e-13, label = paste(lab, "J = m - 1 lower"))
    expect_equal(f("p", "Jlarge")(q, cs$a, cs$b, J = m - 1, lower.tail = FALSE, log.p = TRUE),
                 f("p", "min")(n - q - 1, cs$a, cs$b, log.p = TRUE),
                 tolerance = 1e-13, label = paste(lab, "J = m - 1 upper"))
    expect_equal(f("d", "Jlarge")(q, cs$a, cs$b, J = m - 1),
                 f("d", "min")(n - q, cs$a, cs$b), tolerance = 1e-13,
                 label = paste(lab, "J = m - 1 points"))
  }
})

test_that("over equal cells the sweep agrees with the recursions to 1e-13 in both tails", {
  # J above m / 2 is counted from the bottom (the sum of the smallest counts).
  for (cs in list(list(n = 60, m = 8, J = 2), list(n = 60, m = 8, J = 3),
                  list(n = 45, m = 7, J = 5), list(n = 90, m = 4, J = 2))) {
    p <- rep(1, cs$m)
    s <- 0:cs$n
    lab <- sprintf("n = %d, m = %d, J = %d", cs$n, cs$m, cs$J)
    for (lt in c(TRUE, FALSE)) {
      sweep <- pJlargemultinom(s, cs$n, p, J = cs$J, lower.tail = lt, log.p = TRUE,
                               method = "corrado")
      rec <- pJlargemultinom(s, cs$n, p, J = cs$J, lower.tail = lt, log.p = TRUE,
                             method = "bonetti")
      ok <- is.finite(rec)
      expect_identical(is.finite(sweep), ok, label = paste(lab, "zeros", lt))
      expect_lt(max(abs(expm1(sweep[ok] - rec[ok]))), 1e-13, label = paste(lab, "tail", lt))
    }
    d_sweep <- dJlargemultinom(s, cs$n, p, J = cs$J, log = TRUE, method = "corrado")
    d_rec <- dJlargemultinom(s, cs$n, p, J = cs$J, log = TRUE, method = "bonetti")
    ok <- is.finite(d_rec)
    expect_identical(is.finite(d_sweep), ok, label = paste(lab, "impossible points"))
    expect_lt(max(abs(expm1(d_sweep[ok] - d_rec[ok]))), 1e-13, label = paste(lab, "points"))
  }
})

test_that("the tails keep their logarithms far below the double range", {
  # All 300 trials in at most two of six cells with shares (1:6) / 21:
  #   P(T_2 = n) = sum_{i<j} ((p_i + p_j)^n - p_i^n - p_j^n) + sum_i p_i^n,
  # about 1e-84, and so is the upper tail at n - 1.
  p <- (1:6) / 21
  n <- 300
  pairs <- t(combn(6, 2))
  terms <- c(n * log(p[pairs[, 1]] + p[pairs[, 2]]) +
               log1p(-(p[pairs[, 1]] / (p[pairs[, 1]] + p[pairs[, 2]]))^n -
                       (p[pairs[, 2]] / (p[pairs[, 1]] + p[pairs[, 2]]))^n),
             n * log(p))
  top <- max(terms)
  want <- top + log(sum(exp(terms - top)))
  expect_equal(dJlargemultinom(n, n, p, J = 2, log = TRUE), want, tolerance = 1e-13)
  expect_equal(pJlargemultinom(n - 1, n, p, J = 2, lower.tail = FALSE, log.p = TRUE), want,
               tolerance = 1e-13)
  expect_equal(pJlargemultinom(n - 1, n, p, J = 2, lower.tail = FALSE), exp(want),
               tolerance = 1e-13)
  # 400 trials over shares (0.97, 0.01, 0.01, 0.01): T_2 <= 200 only when
  # every cell holds 100, about e^-839, below the double range.
  p <- c(0.97, 0.01, 0.01, 0.01)
  want <- lfactorial(400) - 4 * lfactorial(100) + 100 * (log(0.97) + 3 * log(0.01))
  expect_lt(want, log(.Machine$double.xmin) - 100)
  expect_equal(pJlargemultinom(200, 400, p, J = 2, log.p = TRUE), want, tolerance = 1e-13)
  expect_equal(dJlargemultinom(200, 400, p, J = 2, log = TRUE), want, tolerance = 1e-13)
  expect_identical(pJlargemultinom(200, 400, p, J = 2), 0)
  expect_identical(pJlargemultinom(199, 400, p, J = 2, log.p = TRUE), -Inf)
})

test_that("the exact test takes unequal cells, with the upper tail as its p-value", {
  p <- c(0.3, 0.2, 0.2, 0.1, 0.1, 0.1)
  x <- c(9, 14, 3, 2, 7, 5)
  res <- multinom.test(x, p, statistic = "Jlarge", J = 2)
  expect_identical(unname(res$statistic), 23)
  expect_equal(res$p.value, pJlargemultinom(22, sum(x), p, J = 2, lower.tail = FALSE),
               tolerance = 1e-15)
  less <- multinom.test(x, p, statistic = "Jlarge", J = 2, alternative = "less")$p.value
  expect_equal(less, pJlargemultinom(23, sum(x), p, J = 2), tolerance = 1e-15)
})

test_that("random values follow the distribution function at a larger size (DKW)", {
  cases <- list(
    list(r = function(nn) rJlargemultinom(nn, 80, 1:6, J = 2),
         p = function(s) pJlargemultinom(s, 80, 1:6, J = 2), top = 80, lab = "multinom"),
    list(r = function(nn) rJlargemvhyper(nn, c(30, 20, 25, 10, 15), 40, J = 3),
         p = function(s) pJlargemvhyper(s, c(30, 20, 25, 10, 15), 40, J = 3), top = 40,
         lab = "mvhyper"),
    list(r = function(nn) rJlargedirmnom(nn, 50, c(0.5, 1, 2, 4), J = 2),
         p = function(s) pJlargedirmnom(s, 50, c(0.5, 1, 2, 4), J = 2), top = 50,
         lab = "dirmnom"))
  for (cs in cases) {
    support <- 0:cs$top
    expect_dkw(cs$r, cs$p(support), support, nn = 2e4, seed = 28, label = cs$lab)
  }
})
