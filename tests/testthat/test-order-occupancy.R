# The j-th largest count, the number of cells holding at least a count, and
# boxes with per-cell bounds, for the three models, against exact rational
# values: every count vector enumerated with its closed-form probability
# (probabilities and shapes exact binary fractions) and summed with gmp.
# Relative accuracy is asked of both tails and the points wherever the exact
# value is at least 1e-300; impossible values must be exactly 0.

skip_if_not_installed("gmp")

exact_weights <- function(model, counts, par) {
  k <- sum(counts[1, ])
  one <- gmp::as.bigq(rep(1, nrow(counts)))
  if (model == "mvhyper") {
    w <- one
    for (i in seq_along(par)) w <- w * gmp::chooseZ(par[i], counts[, i])
    return(w / gmp::chooseZ(sum(par), k))
  }
  w <- one * gmp::factorialZ(k)
  if (model == "multinom") {
    p <- gmp::as.bigq(par) / sum(gmp::as.bigq(par))  # exact shares
    for (i in seq_along(par))
      w <- w * p[i]^counts[, i] / gmp::factorialZ(counts[, i])
    return(w)
  }
  rising <- function(a, j) {
    out <- one
    for (t in seq_len(max(j, 0))) {
      more <- j >= t
      out[more] <- out[more] * (a + (t - 1))
    }
    out
  }
  for (i in seq_along(par))
    w <- w * rising(gmp::as.bigq(par[i]), counts[, i]) / gmp::factorialZ(counts[, i])
  w / rising(gmp::as.bigq(sum(par)), rep(k, nrow(counts)))
}

# Point probabilities of the values 0..top of v, and both tails at each.
exact_dist <- function(v, w, top) {
  point <- do.call(c, lapply(0:top, function(s) {
    z <- w[v == s]
    if (length(z)) sum(z) else gmp::as.bigq(0)
  }))
  low <- cumsum(point)
  list(d = point, lower = low, upper = 1 - low)
}

rel_err <- function(got, exact, label) {
  z <- exact == 0
  expect_identical(got[z], rep(-Inf, sum(z)), label = paste(label, "impossible values"))
  lw <- log(gmp::numerator(exact[!z])) - log(gmp::denominator(exact[!z]))
  keep <- lw >= log(1e-300)
  if (!any(keep)) return(0)
  max(abs(expm1(got[!z][keep] - lw[keep])))
}

fns <- function(stat, model) lapply(c(d = "d", p = "p", q = "q"), function(w)
  get(paste0(w, stat, model)))

check_against <- function(f, ex, s, a, b, par, label) {
  expect_lt(rel_err(f$d(s, a, b, par, log = TRUE), ex$d, label), 1e-12, label = paste(label, "d"))
  lower <- f$p(s, a, b, par, log.p = TRUE)
  expect_lt(rel_err(lower, ex$lower, label), 1e-12, label = paste(label, "lower"))
  expect_lt(rel_err(f$p(s, a, b, par, lower.tail = FALSE, log.p = TRUE), ex$upper, label),
            1e-12, label = paste(label, "upper"))
  expect_false(is.unsorted(lower), label = paste(label, "monotone"))
  # the quantile of each attainable value's probability is that value
  att <- s[as.double(ex$d) > 0]
  expect_identical(f$q(f$p(att, a, b, par), a, b, par), as.double(att), label = paste(label, "q(p)"))
}

cases <- list(
  list("multinom", 9, c(0.5, 0.25, 0.125, 0.125)), list("multinom", 12, c(0.25, 0.25, 0.25, 0.25)),
  list("multinom", 8, c(0.375, 0, 0.125, 0.25, 0.25)), list("multinom", 40, c(0.75, 0.25)),
  list("multinom", 7, rep(1, 6)),
  list("mvhyper", c(5, 9, 3), 10), list("mvhyper", c(4, 0, 6, 4, 3), 9),
  list("mvhyper", c(13, 13, 13, 13), 13),
  list("dirmnom", 10, c(0.5, 0.25, 1.5)), list("dirmnom", 9, c(1, 1, 1, 1, 1)),
  list("dirmnom", 11, c(0.125, 3, 0.75, 8)))

# A case's parameters, trials and cells, with every count vector it can
# produce and the exact probability of each.
enumerated <- function(cs) {
  model <- cs[[1]]
  a <- cs[[2]]
  b <- cs[[3]]
  par <- if (model == "mvhyper") a else b
  k <- if (model == "mvhyper") b else a
  m <- length(par)
  counts <- compositions(k, m)
  if (model == "mvhyper") counts <- counts[apply(counts, 1, function(c) all(c <= par)), , drop = FALSE]
  list(model = model, a = a, b = b, par = par, k = k, m = m, counts = counts,
       w = exact_weights(model, counts, par))
}

test_that("the j-th largest count and the occupancy numbers: both tails and points to 1e-12", {
  for (cs in cases) {
    list2env(enumerated(cs), environment())  # model, a, b, par, k, m, counts, w
    sorted <- t(apply(counts, 1, sort, decreasing = TRUE))
    for (j in seq_len(m)) {
      ex <- exact_dist(sorted[, j], w, k)
      check_against(fns("order", model), ex, 0:k, a, b, j,
                    sprintf("%s order j = %d (%s)", model, j, paste(par, collapse = ",")))
    }
    for (t in c(0, 1, 2, 4)) {
      ex <- exact_dist(rowSums(counts >= t), w, m)
      check_against(fns("occupancy", model), ex, 0:m, a, b, t,
                    sprintf("%s occupancy at_least = %d (%s)", model, t, paste(par, collapse = ",")))
    }
  }
})

test_that("boxes with per-cell bounds: inside and outside to 1e-12, outside far below 1 - inside", {
  for (cs in cases) {
    list2env(enumerated(cs), environment())  # model, a, b, par, k, m, counts, w
    pbox <- get(paste0("pbox", model))
    boxes <- list(list(0, k), list(1, k - 1), list(seq_len(m) %% 3, k - seq_len(m)),
                  list(c(2, -Inf), c(Inf, 3)), list(0, k %/% m), list(5, 2), list(k %/% m, Inf))
    for (bx in boxes) {
      lo <- rep_len(bx[[1]], m)
      hi <- rep_len(bx[[2]], m)
      inside <- apply(counts, 1, function(c) all(c >= lo & c <= hi))
      ex_in <- if (any(inside)) sum(w[inside]) else gmp::as.bigq(0)
      lab <- sprintf("%s box [%s; %s]", model, paste(lo, collapse = ","), paste(hi, collapse = ","))
      expect_lt(rel_err(pbox(bx[[1]], bx[[2]], a, b, log.p = TRUE), ex_in, lab), 1e-12,
                label = paste(lab, "inside"))
      expect_lt(rel_err(pbox(bx[[1]], bx[[2]], a, b, lower.tail = FALSE, log.p = TRUE), 1 - ex_in,
                        lab), 1e-12, label = paste(lab, "outside"))
    }
  }
  # All 40 trials but a handful in the likely cell: the outside mass is
  # P(N_1 > 38) + P(N_1 < 1), about 1e-4 and 1e-24, kept to full precision.
  p <- c(0.75, 0.25)
  out <- pboxmultinom(c(1, 0), c(38, 40), 40, p, lower.tail = FALSE)
  expect_equal(out, pbinom(38, 40, 0.75, lower.tail = FALSE) + dbinom(0, 40, 0.75),
               tolerance = 1e-13)
  tiny <- pboxmultinom(c(1, 0), c(40, 40), 40, p, lower.tail = FALSE)
  expect_equal(tiny, 0.25^40, tolerance = 1e-13)
  expect_equal(pboxmultinom(c(1, 0), c(40, 40), 40, p), 1, tolerance = 1e-15)
})

test_that("identities: the extreme ranks, order and occupancy, Stirling numbers, coupons", {
  p <- c(0.3, 0.25, 0.2, 0.15, 0.1)
  for (size in c(15, 200)) {
    q <- 0:size
    expect_identical(pordermultinom(q, size, p, j = 1), pmaxmultinom(q, size, p))
    expect_identical(pordermultinom(q, size, p, j = 5, lower.tail = FALSE, log.p = TRUE),
                     pminmultinom(q, size, p, lower.tail = FALSE, log.p = TRUE))
    expect_identical(dordermvhyper(0:size, c(60, 50, 40, 30, 20), size, j = 1),
                     dmaxmvhyper(0:size, c(60, 50, 40, 30, 20), size))
    # P(N_(j) >= k) = P(at least j cells hold k or more)
    for (j in 2:4) {
      k <- 1:(size %/% j)
      expect_equal(pordermultinom(k - 1, size, p, j, lower.tail = FALSE),
                   vapply(k, function(t) poccupancymultinom(j - 1, size, p, at_least = t,
                                                            lower.tail = FALSE), 0),
                   tolerance = 1e-13)
    }
  }
  # Equal cells: P(exactly c occupied) = choose(m, c) c! S(n, c) / m^n, on
  # both sides of the switch to Poissonisation (16 cells).
  stirling2 <- function(n, c) {
    i <- 0:c
    sum(gmp::as.bigz((-1)^(c - i)) * gmp::chooseZ(c, i) * gmp::as.bigz(i)^n) / gmp::factorialZ(c)
  }
  for (m in c(5, 20)) for (n in c(3, 12, 30)) {
    cells <- 0:m
    exact <- do.call(c, lapply(cells, function(cc)
      gmp::as.bigq(gmp::chooseZ(m, cc) * gmp::factorialZ(cc) * stirling2(n, cc)) /
        gmp::as.bigz(m)^n))
    got <- doccupancymultinom(cells, n, rep(1, m))
    expect_equal(got, as.double(exact), tolerance = 1e-13, label = sprintf("m = %d, n = %d", m, n))
    expect_identical(got[as.double(exact) == 0], rep(0, sum(as.double(exact) == 0)))
  }
  # The coupon collector: all m cells occupied is the smallest count above 0.
  prob <- c(0.3, 0.2, 0.2, 0.1, 0.1, 0.1)
  for (n in c(6, 20, 60)) {
    all_seen <- pminmultinom(0, n, prob, lower.tail = FALSE)
    expect_equal(doccupancymultinom(6, n, prob), all_seen, tolerance = 1e-13)
    expect_equal(poccupancymultinom(5, n, prob, lower.tail = FALSE), all_seen, tolerance = 1e-13)
  }
})

test_that("the tails keep their logarithms far below the double range", {
  # Two of ten equal cells share all 400 trials: C(10, 2) C(400, 200) 10^-400.
  want <- log(45) + lchoose(400, 200) - 400 * log(10)
  expect_equal(dordermultinom(200, 400, rep(0.1, 10), j = 2, log = TRUE), want, tolerance = 1e-12)
  expect_equal(pordermultinom(199, 400, rep(0.1, 10), j = 2, lower.tail = FALSE, log.p = TRUE),
               want, tolerance = 1e-12)
  expect_equal(doccupancymultinom(1, 400, rep(0.1, 10), log = TRUE), log(10) - 400 * log(10),
               tolerance = 1e-12)
  expect_equal(pboxmultinom(c(400, rep(0, 9)), 400, 400, rep(0.1, 10), log.p = TRUE),
               -400 * log(10), tolerance = 1e-12)
})

test_that("random values follow the distribution functions (DKW)", {
  set.seed(2026)
  nn <- 20000
  eps <- sqrt(log(2 / 1e-6) / (2 * nn))
  ecdf_at <- function(v, s) vapply(s, function(x) mean(v <= x), numeric(1))
  p <- c(0.3, 0.25, 0.2, 0.15, 0.1)
  balls <- c(8, 6, 5, 4, 2)
  alpha <- c(0.7, 2, 0.3, 4, 1)
  for (j in c(2, 3)) {
    s <- 0:30
    expect_lt(max(abs(ecdf_at(rordermultinom(nn, 30, p, j), s) - pordermultinom(s, 30, p, j))), eps)
    expect_lt(max(abs(ecdf_at(rordermvhyper(nn, balls, 14, j), s) - pordermvhyper(s, balls, 14, j))),
              eps)
    expect_lt(max(abs(ecdf_at(rorderdirmnom(nn, 30, alpha, j), s) - porderdirmnom(s, 30, alpha, j))),
              eps)
  }
  r <- rordermultinom(nn, 300, rep(0.02, 50), j = 7)  # counts above 32: the sorting path
  s <- 0:40
  expect_lt(max(abs(ecdf_at(r, s) - pordermultinom(s, 300, rep(0.02, 50), 7))), eps)
  for (t in c(1, 3)) {
    s <- 0:5
    expect_type(roccupancymultinom(2, 10, p, t), "integer")
    expect_lt(max(abs(ecdf_at(roccupancymultinom(nn, 10, p, t), s) -
                        poccupancymultinom(s, 10, p, t))), eps)
    expect_lt(max(abs(ecdf_at(roccupancymvhyper(nn, balls, 10, t), s) -
                        poccupancymvhyper(s, balls, 10, t))), eps)
    expect_lt(max(abs(ecdf_at(roccupancydirmnom(nn, 10, alpha, t), s) -
                        poccupancydirmnom(s, 10, alpha, t))), eps)
  }
})

test_that("arguments are checked", {
  p <- rep(0.25, 4)
  expect_error(dordermultinom(1, 10, p, j = 0), "'j' must be")
  expect_error(pordermultinom(1, 10, p, j = 5), "'j' must be")
  expect_error(porderdirmnom(1, 10, c(1, 1), j = 1.5), "'j' must be")
  expect_error(doccupancymultinom(1, 10, p, at_least = -1), "'at_least' must be")
  expect_error(qoccupancymvhyper(0.5, c(3, 3), 4, at_least = NA), "'at_least' must be")
  expect_error(pboxmultinom(c(0, 0, 0, 0, 0), 3, 10, p), "'lower' must be")
  expect_error(pboxmultinom(0, NA, 10, p), "'upper' must be")
  expect_error(pboxmultinom(0, 3, c(10, 11), p), "'size' must be")
  expect_error(pboxmvhyper(0, 3, c(3, 3), 7), "'k' must be")
  # at_least = 0 counts every cell; a rank past the positive cells is 0
  expect_identical(doccupancymultinom(0:4, 10, p, at_least = 0), c(0, 0, 0, 0, 1))
  expect_identical(dordermultinom(0:2, 10, c(0.5, 0.5, 0), j = 3), c(1, 0, 0))
})
