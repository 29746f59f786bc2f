# Whole distributions read from one computation: the shape of the tables
# (exactly monotone tails, exact flats, points summing to 1, quantiles that
# invert the distribution function) for the three statistics and the three
# models, agreement with the single-value routines, and far tails from the
# marginals against closed forms.

# Exact points of max, min and range for draws without replacement and
# Dirichlet-multinomial counts, by enumeration.
model_brute <- function(n, w) {
  counts <- compositions(n, length(w$par))
  prob <- apply(counts, 1, w$weight)
  v <- list(max = apply(counts, 1, max), min = apply(counts, 1, min),
            range = apply(counts, 1, function(k) max(k) - min(k)))
  lapply(v, function(s) vapply(0:n, function(x) sum(prob[s == x]), numeric(1)))
}
urn_weight <- function(balls, k) function(c) exp(sum(lchoose(balls, c)) - lchoose(sum(balls), k))
dm_weight <- function(alpha, n) function(c)
  exp(lgamma(n + 1) - sum(lgamma(c + 1)) + lgamma(sum(alpha)) - lgamma(n + sum(alpha)) +
        sum(lgamma(c + alpha) - lgamma(alpha)))

# The families as functions of (x, lower.tail, log) over one set of parameters.
families <- function() {
  mult <- function(n, p) list(
    d = function(x, log = FALSE) list(max = dmaxmultinom(x, n, p, log = log),
                                      min = dminmultinom(x, n, p, log = log),
                                      range = drangemultinom(x, n, p, log = log)),
    p = function(x, lower, log = FALSE) list(max = pmaxmultinom(x, n, p, lower, log),
                                             min = pminmultinom(x, n, p, lower, log),
                                             range = prangemultinom(x, n, p, lower, log)),
    q = function(pr, lower) list(max = qmaxmultinom(pr, n, p, lower),
                                 min = qminmultinom(pr, n, p, lower),
                                 range = qrangemultinom(pr, n, p, lower)),
    exact = brute(n, p), n = n, label = sprintf("multinomial n=%d p=%s", n, paste(round(p, 3), collapse = ",")))
  urn <- function(balls, k) list(
    d = function(x, log = FALSE) list(max = dmaxmvhyper(x, balls, k, log = log),
                                      min = dminmvhyper(x, balls, k, log = log),
                                      range = drangemvhyper(x, balls, k, log = log)),
    p = function(x, lower, log = FALSE) list(max = pmaxmvhyper(x, balls, k, lower, log),
                                             min = pminmvhyper(x, balls, k, lower, log),
                                             range = prangemvhyper(x, balls, k, lower, log)),
    q = function(pr, lower) list(max = qmaxmvhyper(pr, balls, k, lower),
                                 min = qminmvhyper(pr, balls, k, lower),
                                 range = qrangemvhyper(pr, balls, k, lower)),
    exact = model_brute(k, list(par = balls, weight = urn_weight(balls, k))), n = k,
    label = sprintf("urn k=%d balls=%s", k, paste(balls, collapse = ",")))
  dm <- function(n, alpha) list(
    d = function(x, log = FALSE) list(max = dmaxdirmnom(x, n, alpha, log = log),
                                      min = dmindirmnom(x, n, alpha, log = log),
                                      range = drangedirmnom(x, n, alpha, log = log)),
    p = function(x, lower, log = FALSE) list(max = pmaxdirmnom(x, n, alpha, lower, log),
                                             min = pmindirmnom(x, n, alpha, lower, log),
                                             range = prangedirmnom(x, n, alpha, lower, log)),
    q = function(pr, lower) list(max = qmaxdirmnom(pr, n, alpha, lower),
                                 min = qmindirmnom(pr, n, alpha, lower),
                                 range = qrangedirmnom(pr, n, alpha, lower)),
    exact = model_brute(n, list(par = alpha, weight = dm_weight(alpha, n))), n = n,
    label = sprintf("Dirichlet n=%d alpha=%s", n, paste(alpha, collapse = ",")))
  list(mult(12, c(0.5, 0.5)), mult(11, c(0.1, 0.2, 0.3, 0.4)), mult(12, rep(0.25, 4)),
       mult(9, c(0.05, 0.6, 0.05, 0.1, 0.2)), urn(c(5, 9, 3), 13), urn(c(2, 0, 7, 4), 8),
       dm(10, c(0.5, 0.25, 1.5)), dm(9, c(0.1, 3, 0.7, 9)))
}

test_that("tables match enumeration: monotone tails, exact flats, sums, quantiles", {
  for (f in families()) {
    n <- f$n
    s <- 0:n
    d <- f$d(s)
    lo <- f$p(s, TRUE)
    up <- f$p(s, FALSE)
    llo <- f$p(s, TRUE, log = TRUE)
    lup <- f$p(s, FALSE, log = TRUE)
    for (stat in c("max", "min", "range")) {
      lab <- paste(f$label, stat)
      ex <- f$exact[[stat]]
      big <- ex >= 1e-300
      expect_identical(d[[stat]][ex == 0], numeric(sum(ex == 0)), label = paste(lab, "zeros"))
      expect_lt(max(abs(d[[stat]][big] - ex[big]) / ex[big]), 1e-12, label = paste(lab, "d"))
      exl <- cumsum(ex)
      exu <- rev(cumsum(rev(c(ex[-1], 0))))
      ok <- exl >= 1e-300
      expect_lt(max(abs(lo[[stat]][ok] - exl[ok]) / exl[ok]), 1e-12, label = paste(lab, "lower"))
      ok <- exu >= 1e-300
      if (any(ok))
        expect_lt(max(abs(up[[stat]][ok] - exu[ok]) / exu[ok]), 1e-12, label = paste(lab, "upper"))
      expect_lt(abs(sum(d[[stat]]) - 1), 1e-14, label = paste(lab, "sum"))
      # Monotone to the last bit, flat exactly where the point is 0.
      rising <- function(v) all(v[-1] >= v[-length(v)])
      expect_true(rising(lo[[stat]]) && rising(-up[[stat]]) && rising(llo[[stat]]) &&
                    rising(-lup[[stat]]), label = paste(lab, "monotone"))
      flat <- which(ex[-1] == 0)
      expect_identical(lo[[stat]][flat + 1], lo[[stat]][flat], label = paste(lab, "flat lower"))
      expect_identical(up[[stat]][flat + 1], up[[stat]][flat], label = paste(lab, "flat upper"))
      expect_true(all(llo[[stat]] <= 0) && all(lup[[stat]] <= 0), label = paste(lab, "logs <= 0"))
      # Quantiles give back every attainable k whose value stands clear of
      # the one before.
      clear <- which(ex > 0 & c(TRUE, lo[[stat]][-1] > lo[[stat]][-(n + 1)] * (1 + 1e-12)))
      expect_identical(f$q(lo[[stat]][clear], TRUE)[[stat]], as.numeric(s[clear]), label = paste(lab, "q(p(k))"))
      clear_up <- which(ex > 0 & c(TRUE, up[[stat]][-(n + 1)] > up[[stat]][-1] * (1 + 1e-12)))
      clear_up <- clear_up[up[[stat]][clear_up] > 0]
      expect_identical(f$q(up[[stat]][clear_up], FALSE)[[stat]], as.numeric(s[clear_up]),
                       label = paste(lab, "q(p(k)) upper"))
    }
  }
})

test_that("flat stretches are exactly flat in separate calls", {
  # Two cells and an even size: the range is even.
  for (n in c(12, 17, 23, 40)) {
    d <- seq(n %% 2, n - 1, by = 2)
    a <- prangemultinom(d, n, c(0.5, 0.5), lower.tail = FALSE)
    b <- prangemultinom(d + 1, n, c(0.5, 0.5), lower.tail = FALSE)
    expect_identical(a[d + 1 <= n], b[d + 1 <= n], label = sprintf("n = %d", n))
  }
  expect_identical(prangemultinom(34, 40, c(.5, .5), lower.tail = FALSE),
                   prangemultinom(35, 40, c(.5, .5), lower.tail = FALSE))
  expect_identical(prangemultinom(34:35, 40, c(0.3, 0.7), lower.tail = FALSE)[1],
                   prangemultinom(34:35, 40, c(0.3, 0.7), lower.tail = FALSE)[2])
})

test_that("tables agree with the single-value routines beyond the small sizes", {
  n <- 300
  p <- c(1, 2, 3, 4, 10) / 20
  s <- 0:n
  for (stat in c("max", "min")) {
    d_all <- get(paste0("d", stat, "multinom"))(s, n, p, log = TRUE)
    p_all <- get(paste0("p", stat, "multinom"))(s, n, p, lower.tail = FALSE, log.p = TRUE)
    probe <- which(is.finite(d_all) & d_all > -600)
    probe <- probe[round(seq(1, length(probe), length.out = 7))]
    one_d <- vapply(s[probe], function(x) get(paste0("d", stat, "multinom"))(x, n, p, log = TRUE), 0)
    one_p <- vapply(s[probe], function(x) get(paste0("p", stat, "multinom"))(x, n, p, lower.tail = FALSE, log.p = TRUE), 0)
    expect_lt(max(abs(exp(d_all[probe] - one_d) - 1)), 1e-13, label = paste(stat, "d"))
    ok <- is.finite(one_p) & one_p < -1e-3
    expect_lt(max(abs(exp(p_all[probe][ok] - one_p[ok]) - 1)), 1e-13, label = paste(stat, "upper"))
  }
  r_all <- drangemultinom(s, 60, c(1, 2, 3) / 6, log = TRUE)
  one <- vapply(c(5, 20, 40), function(x) drangemultinom(x, 60, c(1, 2, 3) / 6, log = TRUE), 0)
  expect_lt(max(abs(exp(r_all[c(5, 20, 40) + 1] - one) - 1)), 1e-13)
})

test_that("the range's table over equal cells agrees with single values where far floors serve", {
  # Smallest counts far below the body come from one pass at a floor of
  # their own; the single values from the doubling per floor (multinomial)
  # and the sweep (urn).  Probes from the body to e^-520, where the other
  # counts crowd towards that floor; the table sums to 1.
  n <- 2000
  probe <- c(60, 200, 380, 450, 560, 700, 900)
  cases <- list(list(d = function(x, ...) drangemultinom(x, n, rep(0.2, 5), ...),
                     p = function(x, ...) prangemultinom(x, n, rep(0.2, 5), ...)),
                list(d = function(x, ...) drangemvhyper(x, rep(800, 5), n, ...),
                     p = function(x, ...) prangemvhyper(x, rep(800, 5), n, ...)))
  for (i in seq_along(cases)) {
    cs <- cases[[i]]
    table <- cs$d(0:n)
    upper <- cs$p(0:n, lower.tail = FALSE)
    expect_equal(sum(table), 1, tolerance = 1e-14)
    at <- if (i == 1) probe else probe[probe <= 650]
    one <- vapply(at, function(x) cs$d(x, log = TRUE), 0)
    one_up <- vapply(at, function(x) cs$p(x, lower.tail = FALSE, log.p = TRUE), 0)
    expect_lt(max(abs(table[at + 1] / exp(one) - 1)), 1e-12, label = paste(i, "points"))
    expect_lt(max(abs(upper[at + 1] / exp(one_up) - 1)), 1e-12, label = paste(i, "upper"))
  }
})

test_that("the range's table in logs keeps its points far below the double range", {
  # n = 600 over 6 cells: from d = 527 on the points lie below e^-708, down
  # to 6^-599 at d = n.  Against single values (a sweep in logs) and the
  # closed forms at the top: all trials in one cell, m m^-n; all but one,
  # m (m - 1) n m^-n (the one other trial makes the minimum 0 still).
  n <- 600
  m <- 6
  p <- rep(1, m) / m
  table <- drangemultinom(0:n, n, p, log = TRUE)
  upper <- prangemultinom(0:n, n, p, lower.tail = FALSE, log.p = TRUE)
  at <- c(530, 560, 590)
  one <- vapply(at, function(x) drangemultinom(x, n, p, log = TRUE), 0)
  expect_true(all(abs(table[at + 1] - one) <= 1e-14 * abs(one)), label = deparse(table[at + 1] - one))
  exact <- c(log(m * (m - 1) * n) - n * log(m), log(m) - n * log(m))
  expect_equal(table[n:(n + 1)], exact, tolerance = 1e-15)
  expect_equal(upper[n], exact[2], tolerance = 1e-15)
  expect_true(all(diff(upper) <= 0))
})

test_that("a table over many unequal cells agrees with single values at its ends and its body", {
  # Its states are pruned by how much each can still add to every point, so
  # the points next to the far region (1e-16), those far on the near side
  # (e^-630) and the body must each keep their digits.
  n <- 1e4
  p <- (1:100) / 5050
  cases <- list(list(f = dmaxmultinom, x = c(125, 200, 300, 327, 328)),
                list(f = dminmultinom, x = c(2, 30, 51, 53)))
  # The single values far below 1 come from a sweep in logs, whose log is
  # good to a few ulps of its size (1e-12 relative at e^-650).
  for (cs in cases) {
    table <- cs$f(0:n, n, p, log = TRUE)[cs$x + 1]
    one <- vapply(cs$x, function(x) cs$f(x, n, p, log = TRUE), 0)
    expect_true(all(abs(table - one) <= 1e-13 + 1e-14 * abs(one)), label = deparse(cs$x))
  }
})

test_that("tables over many equal cells agree with doubling and with the closed form at n / m", {
  # The body of these tables comes from base levels, one value from the
  # doubling method: independent computations of the same numbers.
  n <- 1e4
  p <- rep(1, 100) / 100
  s <- 0:n
  for (stat in c("max", "min")) {
    pf <- get(paste0("p", stat, "multinom"))
    lower <- pf(s, n, p, log.p = TRUE)
    upper <- pf(s, n, p, lower.tail = FALSE, log.p = TRUE)
    at <- if (stat == "max") c(104, 112, 120, 125, 133, 150, 175) else c(45, 60, 70, 76, 85, 92, 97)
    one_lower <- vapply(at, function(x) pf(x, n, p, log.p = TRUE), 0)
    one_upper <- vapply(at, function(x) pf(x, n, p, lower.tail = FALSE, log.p = TRUE), 0)
    expect_lt(max(abs(exp(lower[at + 1] - one_lower) - 1)), 1e-13, label = paste(stat, "lower"))
    expect_lt(max(abs(exp(upper[at + 1] - one_upper) - 1)), 1e-13, label = paste(stat, "upper"))
  }
  # Every count 100: n! / (100!^100 100^n), about 2.8e-138, for both.
  skip_if_not_installed("gmp")
  all100 <- as.numeric(gmp::as.bigq(gmp::factorialZ(n), gmp::factorialZ(100)^100 * gmp::as.bigz(100)^n))
  expect_lt(abs(dmaxmultinom(100, n, p) / all100 - 1), 1e-13)
  expect_lt(abs(dminmultinom(100, n, p) / all100 - 1), 1e-13)
})

test_that("a table over many equal cells matches exact rational arithmetic in both tails", {
  skip_if_not_installed("gmp")
  # 100 people over 365 equal days: P(max <= x) = n! / m^n [t^n] e_x(t)^m,
  # e_x the exponential series cut at t^x, in exact rationals.
  n <- 100
  m <- 365
  times <- function(a, b) {
    r <- gmp::as.bigq(rep(0, n + 1))
    for (i in which(a != 0)) {
      j <- seq_len(min(length(b), n + 2 - i))
      r[i + j - 1] <- r[i + j - 1] + a[i] * b[j]
    }
    r
  }
  power <- function(a, e) {
    r <- gmp::as.bigq(c(1, rep(0, n)))
    while (e > 0) {
      if (e %% 2 == 1) r <- times(r, a)
      e <- e %/% 2
      if (e > 0) a <- times(a, a)
    }
    r
  }
  lower <- pmaxmultinom(0:n, n, rep(1 / m, m))
  upper <- pmaxmultinom(0:n, n, rep(1 / m, m), lower.tail = FALSE)
  for (x in c(2, 5)) {
    e <- gmp::as.bigq(c(1 / gmp::factorialZ(0:x), rep(0, n - x)))
    v <- power(e, m)[n + 1] * gmp::factorialZ(n) / gmp::as.bigz(m)^n
    expect_lt(abs(lower[x + 1] / as.numeric(v) - 1), 1e-13, label = paste("lower", x))
    expect_lt(abs(upper[x + 1] / as.numeric(1 - v) - 1), 1e-13, label = paste("upper", x))
  }
})

test_that("far tails come from the marginals, and logs near 1 are log1p of the other tail", {
  # Beyond n / 2 only one cell can exceed x: P(max > x) = m P(Bin(n, 1/m) > x).
  got <- pmaxmultinom(7895, 1e4, rep(1, 60), lower.tail = FALSE, log.p = TRUE)
  want <- log(60) + pbinom(7895, 1e4, 1 / 60, lower.tail = FALSE, log.p = TRUE)
  expect_lt(abs(got / want - 1), 1e-12)
  expect_identical(pmaxmultinom(7895, 1e4, rep(1, 60), lower.tail = FALSE), 0)
  # Below n / 2, far in the tail: the union bound is exact to double precision.
  p <- (1:20) / 210
  for (x in c(110, 200)) {
    up <- pmaxmultinom(x, 500, p, lower.tail = FALSE, log.p = TRUE)
    want <- log(sum(pbinom(x, 500, p, lower.tail = FALSE)))
    expect_lt(abs(up / want - 1), 1e-12, label = paste("far upper", x))
  }
  # Near 1 the logarithm is log1p of minus the other tail, never above 0,
  # in the body (one value at a time) as far out.
  for (x in c(55, 60, 70, 110, 200)) {
    up <- pmaxmultinom(x, 500, p, lower.tail = FALSE)
    low <- pmaxmultinom(x, 500, p, log.p = TRUE)
    expect_true(low <= 0)
    expect_lte(abs(low - log1p(-up)), 1e-15 * abs(log1p(-up)), label = paste("near 1", x))
  }
  # Far points alone: all trials in one cell, and one cell beyond n / 2.
  p10 <- (1:10) / 55
  l <- 1000 * log(p10)
  want <- max(l) + log(sum(exp(l - max(l))))  # log sum p^1000, below the double range
  expect_lt(abs(dmaxmultinom(1000, 1000, p10, log = TRUE) / want - 1), 1e-13)
  got <- dmaxmultinom(700, 1000, p10, log = TRUE)
  expect_lt(abs(got / log(sum(dbinom(700, 1000, p10))) - 1), 1e-13)
  # The smallest count's lower tail, mirrored.
  lo <- pminmultinom(0, 400, rep(1, 4), log.p = TRUE)
  expect_lt(abs(lo / log(sum(dbinom(0, 400, rep(0.25, 4)))) - 1), 1e-12)
})

test_that("logs near 1 keep their digits, and every tail is the sum of its points", {
  # log P(max <= 60) over 20 equal cells is -P(max > 60) to first order.
  low <- pmaxmultinom(60, 500, rep(1 / 20, 20), log.p = TRUE)
  up <- pmaxmultinom(60, 500, rep(1 / 20, 20), lower.tail = FALSE)
  expect_lte(abs(low / log1p(-up) - 1), 1e-15)
  # Far out over an irregular p the log of the upper tail near 1 was -4.4e-16
  # (the log of a rounded 1 - 1e-16); it is log1p(-P(max <= 25)), about -8e-68.
  p20 <- c(5, 1, 7, 2, 9, 3, 3, 8, 1, 6, 4, 2, 7, 5, 1, 9, 2, 6, 3, 4) / 88
  got <- pmaxmultinom(25, 500, p20, lower.tail = FALSE, log.p = TRUE)
  want <- -pmaxmultinom(25, 500, p20)
  expect_lte(abs(got / want - 1), 1e-12)
  # Tails of single calls against the sums of the points of the whole
  # support, for the urn (whose smallest count's lower tail was 13% short
  # near 1e-24) and the other two models.
  cases <- list(list(f = "minmvhyper", args = list(n = rep(100, 8), k = 400), size = 400),
                list(f = "minmvhyper", args = list(n = rep(60, 8), k = 240), size = 240),
                list(f = "maxmvhyper", args = list(n = c(5, 10, 15, 20, 25, 30), k = 60), size = 60),
                list(f = "minmultinom", args = list(size = 300, prob = (1:8) / 36), size = 300),
                list(f = "mindirmnom", args = list(size = 200, alpha = c(2, 3, 5, 8)), size = 200))
  for (cs in cases) {
    pts <- do.call(paste0("d", cs$f), c(list(0:cs$size), cs$args))
    lower <- cumsum(pts)
    upper <- rev(cumsum(rev(pts)))[-1]
    for (x in c(0, 1, 3, 5, 10, 20)) {
      lo <- do.call(paste0("p", cs$f), c(list(x), cs$args))
      hi <- do.call(paste0("p", cs$f), c(list(x), cs$args, list(lower.tail = FALSE)))
      if (lower[x + 1] >= 1e-300)
        expect_lte(abs(lo / lower[x + 1] - 1), 1e-13, label = paste(cs$f, x, "lower"))
      if (upper[x + 1] >= 1e-300)
        expect_lte(abs(hi / upper[x + 1] - 1), 1e-13, label = paste(cs$f, x, "upper"))
    }
  }
  # The urn's value against inclusion-exclusion in exact rationals.
  skip_if_not_installed("gmp")
  ch <- function(a, b) gmp::chooseZ(a, b)
  tail_one <- Reduce(`+`, lapply(0:5, function(j) ch(100, j) * ch(700, 400 - j)))
  pair <- Reduce(`+`, lapply(0:5, function(i) Reduce(`+`, lapply(0:5, function(j)
    ch(100, i) * ch(100, j) * ch(600, 400 - i - j)))))
  # P(min <= 5) lies between the first two Bonferroni sums, which differ by
  # far less than 1e-13 of it here.
  s1 <- 8 * tail_one / ch(800, 400)
  s2 <- s1 - 28 * pair / ch(800, 400)
  got <- pminmvhyper(5, rep(100, 8), 400)
  expect_gte(got, as.numeric(s2) * (1 - 1e-13))
  expect_lte(got, as.numeric(s1) * (1 + 1e-13))
})

test_that("a kept whole distribution serves only its own distribution", {
  # Each request in turn follows one for another distribution (with the
  # statistic, the size or the probabilities in common), and must give its
  # own values: its mode's point agrees with the single-value routine.
  n <- 400
  s <- 0:n
  p <- (1:10) / 55
  cases <- list(list("max", n, rep(0.1, 10)), list("min", n, rep(0.1, 10)),
                list("max", n + 1, rep(0.1, 10)), list("max", n, p), list("min", n, p))
  for (cs in c(cases, rev(cases))) {
    f <- get(paste0("d", cs[[1]], "multinom"))
    all <- f(s, cs[[2]], cs[[3]], log = TRUE)
    at <- which.max(all)
    expect_lt(abs(exp(all[at] - f(s[at], cs[[2]], cs[[3]], log = TRUE)) - 1), 1e-13,
              label = paste(cs[[1]], cs[[2]], toString(cs[[3]][1:2])))
  }
  # A table for plain probabilities leaves points below the double range at
  # 0; a later call for logs works them out.
  expect_identical(dmaxmultinom(s, n, rep(0.1, 10))[n + 1], 0)
  got <- dmaxmultinom(s, n, rep(0.1, 10), log = TRUE)[n + 1]
  expect_lt(abs(got / (log(10) - n * log(10)) - 1), 1e-13)
  # d, p and the other tail read one table: the tails are sums of its points.
  d <- dmaxmultinom(s, n, p)
  up <- pmaxmultinom(s, n, p, lower.tail = FALSE)
  expect_equal(rev(cumsum(rev(d)))[-1], up[-(n + 1)], tolerance = 1e-13)
})

test_that("points far on the body's near side are found, however small", {
  # All 2000 trials evenly over the 20 cells is the only way to reach a
  # smallest (largest) count of 100: one multinomial point, e^-4115.
  p <- (1:20)^4 / sum((1:20)^4)
  want <- dmultinom(rep(100, 20), prob = p, log = TRUE)
  got <- c(dminmultinom(100, 2000, p, log = TRUE),
           pminmultinom(99, 2000, p, lower.tail = FALSE, log.p = TRUE),
           dmaxmultinom(100, 2000, p, log = TRUE), pmaxmultinom(100, 2000, p, log.p = TRUE),
           dminmultinom(0:2000, 2000, p, log = TRUE)[101])
  expect_lt(max(abs(got / want - 1)), 1e-12)
  # Without logs the table leaves them at 0 and still sums to 1.
  d <- dminmultinom(0:2000, 2000, p)
  expect_identical(d[101], 0)
  expect_equal(sum(d), 1, tolerance = 1e-14)
  # A plain table leaves at 0 only what its bounds put below the normal
  # range: every other point is the log table's.
  p <- (1:10)^4 / sum((1:10)^4)
  for (f in list(dmaxmultinom, dminmultinom)) {
    plain <- f(0:1000, 1000, p)
    logs <- f(0:1000, 1000, p, log = TRUE)
    normal <- exp(logs) >= .Machine$double.xmin
    expect_lt(max(abs(plain[normal] / exp(logs[normal]) - 1)), 1e-13)
    expect_true(all(plain[!normal] < .Machine$double.xmin))
  }
})

test_that("single upper tails of the range over equal cells hold in every regime of floors", {
  # One value at a time (over more than 10 cells even small n takes no
  # table): P(range > d) as P(min < low) (the floors where no box holds the
  # trials) plus the floors from low on, each by the number of cells above
  # its box where at most 8 fit, else by four flags.  Against exact
  # enumeration at n = 40, and against the table (the joint law of the
  # extremes, another method) at n = 300, where some floors have 9 or 10
  # cells above their box.
  ex <- exact_stat(exact_law("multinom", rep(1, 12), 40), "range")
  one <- vapply(0:40, function(d) prangemultinom(d, 40, rep(1, 12) / 12, lower.tail = FALSE), 0)
  expect_rel(one, ex$upper, tol = 1e-12, label = "n = 40 over 12 cells")
  n <- 300
  p <- rep(1, 12) / 12
  table <- prangemultinom(0:n, n, p, lower.tail = FALSE)
  at <- c(3, 10, 25, 40, 60, 90, 150, 250)
  one <- vapply(at, function(d) prangemultinom(d, n, p, lower.tail = FALSE), 0)
  expect_lt(max(abs(one / table[at + 1] - 1)), 1e-12)
})
