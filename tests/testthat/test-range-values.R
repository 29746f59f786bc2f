# The range takes only some values: with two cells (or two colours) it has
# the parity of n, and with three equal cells and n = 3a it is never 1.  No
# mass lies in a gap, so both tails there must be exactly the numbers at the
# value below, the point exactly 0, and a quantile must never land in a gap.
# Sizes above 100 take the single-value route (below, the whole distribution).

gap_cases <- list(
  list(label = "multinomial, two equal cells, n even",
       p = function(x, lower) prangemultinom(x, 140, c(0.5, 0.5), lower.tail = lower),
       d = function(x) drangemultinom(x, 140, c(0.5, 0.5)),
       q = function(pr, lower) qrangemultinom(pr, 140, c(0.5, 0.5), lower.tail = lower),
       gaps = c(1, 35, 61), values = c(0, 34, 60)),
  list(label = "multinomial, two unequal cells, n odd",
       p = function(x, lower) prangemultinom(x, 131, c(0.3, 0.7), lower.tail = lower),
       d = function(x) drangemultinom(x, 131, c(0.3, 0.7)),
       q = function(pr, lower) qrangemultinom(pr, 131, c(0.3, 0.7), lower.tail = lower),
       gaps = c(52, 54, 70), values = c(51, 53, 69)),
  list(label = "multinomial, three equal cells, n = 3a",
       p = function(x, lower) prangemultinom(x, 150, rep(1, 3) / 3, lower.tail = lower),
       d = function(x) drangemultinom(x, 150, rep(1, 3) / 3),
       q = function(pr, lower) qrangemultinom(pr, 150, rep(1, 3) / 3, lower.tail = lower),
       gaps = 1, values = 0),
  list(label = "urn, two colours",
       p = function(x, lower) prangemvhyper(x, c(100, 80), 150, lower.tail = lower),
       d = function(x) drangemvhyper(x, c(100, 80), 150),
       q = function(pr, lower) qrangemvhyper(pr, c(100, 80), 150, lower.tail = lower),
       gaps = c(11, 21), values = c(10, 20)),
  list(label = "Dirichlet-multinomial, two cells",
       p = function(x, lower) prangedirmnom(x, 120, c(2, 3), lower.tail = lower),
       d = function(x) drangedirmnom(x, 120, c(2, 3)),
       q = function(pr, lower) qrangedirmnom(pr, 120, c(2, 3), lower.tail = lower),
       gaps = c(41, 77), values = c(40, 76))
)

test_that("both tails are exactly flat over a gap of the range, and its point is 0", {
  for (cs in gap_cases) {
    for (lower in c(TRUE, FALSE)) {
      # One value at a time and both in one call: the same numbers.
      expect_identical(cs$p(cs$gaps, lower), cs$p(cs$values, lower), info = cs$label)
      for (i in seq_along(cs$gaps))
        expect_identical(cs$p(cs$gaps[i], lower), cs$p(cs$values[i], lower), info = cs$label)
    }
    expect_identical(cs$d(cs$gaps), rep(0, length(cs$gaps)), info = cs$label)
  }
})

test_that("a quantile of the range's tail at an attainable value is that value", {
  for (cs in gap_cases) {
    for (lower in c(TRUE, FALSE)) {
      k <- cs$values[cs$p(cs$values, lower) > 1e-300 & cs$p(cs$values, lower) < 1]
      for (x in k) expect_identical(cs$q(cs$p(x, lower), lower), x, info = cs$label)
    }
  }
})

# Equal cells: every value of both tails and every point, against exact
# rationals over all sorted count vectors, both from the whole table (the
# joint law of the extremes, floor by floor) and one value at a time (each
# floor by doubling).
test_that("the range over equal cells matches exact enumeration, as a table and one by one", {
  skip_if_not_installed("gmp")
  for (cs in list(list(n = 130, m = 3), list(n = 150, m = 4), list(n = 101, m = 6),
                  list(n = 40, m = 12))) {
    p <- rep(1, cs$m) / cs$m
    ex <- exact_stat(exact_law("multinom", rep(1, cs$m), cs$n), "range")
    k <- 0:cs$n
    for (one in c(FALSE, TRUE)) {
      each <- function(f) if (one) function(x, ...) vapply(x, function(v) f(v, ...), 0) else f
      lab <- sprintf("n=%d m=%d%s", cs$n, cs$m, if (one) " one by one" else "")
      expect_rel(each(prangemultinom)(k, cs$n, p), ex$lower, label = paste(lab, "lower"))
      expect_rel(each(prangemultinom)(k, cs$n, p, lower.tail = FALSE, log.p = TRUE), ex$upper,
                 log = TRUE, label = paste(lab, "upper"))
      expect_rel(each(drangemultinom)(k, cs$n, p, log = TRUE), ex$d, log = TRUE,
                 label = paste(lab, "d"))
    }
    # A quantile at an attainable value (below the top, where p rounds to 1) is it.
    at <- k[as.double(ex$d) > 0 & as.double(ex$lower) < 1 - 1e-9]
    expect_identical(qrangemultinom(prangemultinom(at, cs$n, p), cs$n, p), as.double(at), info = cs$n)
    # The table's tails never turn back, and its points sum to 1.
    lo <- prangemultinom(k, cs$n, p)
    up <- prangemultinom(k, cs$n, p, lower.tail = FALSE)
    expect_true(all(diff(lo) >= 0) && all(diff(up) <= 0), info = cs$n)
    expect_lt(abs(sum(drangemultinom(k, cs$n, p)) - 1), 1e-14)
  }
})

# The same table over equal colours of an urn and equal concentrations of
# the Dirichlet-multinomial, whose terms (binomial coefficients, rising
# factorials) are tilted towards n / m and normalised by their own sum.
test_that("the range's table over equal colours and concentrations matches exact enumeration", {
  skip_if_not_installed("gmp")
  cases <- list(
    list(model = "mvhyper", par = rep(40, 5), n = 120,
         d = function(x, log = FALSE) drangemvhyper(x, rep(40, 5), 120, log = log),
         p = function(x, lower) prangemvhyper(x, rep(40, 5), 120, lower.tail = lower)),
    list(model = "mvhyper", par = rep(23, 5), n = 110,  # nearly every ball drawn
         d = function(x, log = FALSE) drangemvhyper(x, rep(23, 5), 110, log = log),
         p = function(x, lower) prangemvhyper(x, rep(23, 5), 110, lower.tail = lower)),
    list(model = "dirmnom", par = rep(1.5, 4), n = 110,
         d = function(x, log = FALSE) drangedirmnom(x, 110, rep(1.5, 4), log = log),
         p = function(x, lower) prangedirmnom(x, 110, rep(1.5, 4), lower.tail = lower)),
    list(model = "dirmnom", par = rep(0.375, 12), n = 40,
         d = function(x, log = FALSE) drangedirmnom(x, 40, rep(0.375, 12), log = log),
         p = function(x, lower) prangedirmnom(x, 40, rep(0.375, 12), lower.tail = lower)))
  for (cs in cases) {
    ex <- exact_stat(exact_law(cs$model, cs$par, cs$n), "range")
    k <- 0:cs$n
    lab <- sprintf("%s n=%d m=%d", cs$model, cs$n, length(cs$par))
    lo <- cs$p(k, TRUE)
    up <- cs$p(k, FALSE)
    expect_rel(lo, ex$lower, label = paste(lab, "lower"))
    expect_rel(up, ex$upper, label = paste(lab, "upper"))
    expect_rel(cs$d(k, log = TRUE), ex$d, log = TRUE, label = paste(lab, "d"))
    expect_identical(cs$d(k)[as.double(ex$d) == 0], numeric(sum(as.double(ex$d) == 0)), label = lab)
    expect_true(all(diff(lo) >= 0) && all(diff(up) <= 0), label = lab)
    expect_lt(abs(sum(cs$d(k)) - 1), 1e-14, label = lab)
  }
})
