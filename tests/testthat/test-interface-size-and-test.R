# Vectorised size, the inverse in size and the exact test, against closed
# forms in exact rational arithmetic, enumeration and independent references.

# P(max <= 2) for n people over m equally likely days, exactly: j days hold a
# pair, n - 2j days a single person, the rest none, so the count is
# m! n! / (j! (n - 2j)! (m - n + j)! 2^j) out of m^n arrangements.
birthday_le2 <- function(n, m) {
  j <- max(0, n - m):(n %/% 2)
  ways <- gmp::factorialZ(m) * gmp::factorialZ(n) /
    (gmp::factorialZ(j) * gmp::factorialZ(n - 2 * j) * gmp::factorialZ(m - n + j) *
       gmp::as.bigz(2)^j)
  sum(gmp::as.bigq(ways)) / gmp::as.bigq(gmp::as.bigz(m)^n)
}

# P(lo <= every count <= hi) by Poissonisation: independent Poisson(n p_i)
# counts conditioned on their sum n are multinomial, so the probability is the
# convolution of the truncated Poisson laws at n divided by dpois(n, n).
ref_poisson_window <- function(n, p, lo, hi) {
  conv <- 1   # law of the running total, from m_so_far * lo upwards
  for (pi in p) {
    f <- dpois(lo:hi, n * pi)
    out <- numeric(length(conv) + length(f) - 1)
    for (i in seq_along(f)) {
      at <- seq_along(conv) + i - 1
      out[at] <- out[at] + conv * f[i]
    }
    conv <- out
  }
  at <- n - length(p) * lo + 1
  if (at < 1 || at > length(conv)) return(0)
  conv[at] / dpois(n, n)
}

test_that("size is recycled with the query values as dbinom recycles", {
  fams <- list(
    list(d = dmaxmultinom, p = pmaxmultinom, q = qmaxmultinom, prob = c(0.5, 0.3, 0.2)),
    list(d = dminmultinom, p = pminmultinom, q = qminmultinom, prob = rep(1/3, 3)),
    list(d = drangemultinom, p = prangemultinom, q = qrangemultinom, prob = c(1, 2, 3, 4)),
    list(d = function(...) dJlargemultinom(..., J = 2),
         p = function(...) pJlargemultinom(..., J = 2),
         q = function(...) qJlargemultinom(..., J = 2), prob = rep(1/4, 4))
  )
  one_by_one <- function(f, v, size, prob, ...)
    mapply(function(a, s) f(a, s, prob, ...), rep_len(v, max(length(v), length(size))),
           rep_len(size, max(length(v), length(size))))
  for (i in seq_along(fams)) {
    fam <- fams[[i]]
    size <- c(0, 5, 9, 5, 12, 1)
    x <- c(0, 2, 3, 4, 6, 9, 1)   # longer than size: size is recycled
    expect_identical(fam$d(x, size, fam$prob), one_by_one(fam$d, x, size, fam$prob), label = i)
    expect_identical(fam$p(3, size, fam$prob, lower.tail = FALSE),
                     one_by_one(fam$p, 3, size, fam$prob, lower.tail = FALSE), label = i)
    pr <- c(0, 0.3, 0.5, 0.99)
    expect_identical(fam$q(pr, size, fam$prob), one_by_one(fam$q, pr, size, fam$prob), label = i)
  }
  # Attributes come from the longer argument; an empty query gives an empty result.
  x <- matrix(0:5, 2, dimnames = list(c("a", "b"), NULL))
  expect_identical(dim(pmaxmultinom(x, c(6, 9), rep(1/3, 3))), c(2L, 3L))
  expect_named(dmaxmultinom(3, c(u = 6, v = 9), rep(1/3, 3)), c("u", "v"))
  expect_identical(qmaxmultinom(numeric(0), c(6, 9), rep(1/3, 3)), numeric(0))
  # One warning per kind, not one per size; NA sizes and matrices of prob are errors.
  expect_warning(w <- qmaxmultinom(c(2, -1), c(6, 7, 8), rep(1/3, 3)), "NaNs produced")
  expect_identical(is.nan(w), c(TRUE, TRUE, TRUE))
  expect_error(pmaxmultinom(1, c(3, NA), rep(1/3, 3)), "'size'")
  expect_error(pmaxmultinom(1, c(3, 2.5), rep(1/3, 3)), "'size'")
  expect_error(pmaxmultinom(1, 3, matrix(1/4, 2, 2)), "'prob'.*2 x 2")
  expect_identical(pmaxmultinom(1, 3, matrix(1/4, 1, 4)), pmaxmultinom(1, 3, rep(1/4, 4)))
})

test_that("birthday values agree with the exact pair-count formula", {
  skip_if_not_installed("gmp")
  m <- 365
  n <- c(23, 87, 88, 131, 132)
  exact <- vapply(n, function(k) as.numeric(1 - birthday_le2(k, m)), 0)
  got <- pmaxmultinom(2, n, rep(1/m, m), lower.tail = FALSE)
  expect_equal(got, exact, tolerance = 1e-12)
  expect_equal(got[2:3], c(0.4994549, 0.5110651), tolerance = 1e-7)
  # The same sizes through the general method.
  expect_equal(pmaxmultinom(2, n[2:3], rep(1/m, m), lower.tail = FALSE, method = "corrado"),
               exact[2:3], tolerance = 1e-12)
  # size_for: the exact values bracket the targets at the answers.
  expect_identical(size_for(c(0.5, 0.9), 3, rep(1/m, m)), c(88L, 132L))
  expect_true(exact[2] < 0.5 && exact[3] >= 0.5 && exact[4] < 0.9 && exact[5] >= 0.9)
})

test_that("size_for matches a scan of enumerated distributions", {
  p <- c(0.5, 0.3, 0.2)
  eq <- rep(1/3, 3)
  sizes <- 0:13
  p4 <- c(0.4, 0.3, 0.2, 0.1)
  # P(T >= k) for each size, from enumeration.
  upper <- function(stat, prob, k, J = 1)
    vapply(sizes, function(n) if (k > n) 0 else sum(brute(n, prob, J)[[stat]][(k:n) + 1]), 0)
  upper_of <- function(f, prob, k)
    vapply(sizes, function(n) {
      e <- enumerate_counts(n, prob)
      sum(e$prob[apply(e$counts, 1, f) >= k])
    }, 0)
  cases <- list(
    list(stat = "max", ref = "max", prob = p, k = 2:5),
    list(stat = "max", ref = "max", prob = eq, k = 3:4),
    list(stat = "min", ref = "min", prob = p, k = 1:2),
    list(stat = "min", ref = "min", prob = eq, k = 1:3),
    list(stat = "Jlarge", ref = "top", prob = eq, k = c(4, 7), J = 2),
    list(stat = "Jlarge", ref = "top", prob = p, k = c(4, 9), J = 2),
    list(stat = "order", j = 2, f = function(v) sort(v, decreasing = TRUE)[2], prob = p4,
         k = 2:3),
    # The coupon collector over unequal cells (k = 4: every cell seen), and
    # cells seen twice.
    list(stat = "occupancy", at_least = 1, f = function(v) sum(v >= 1), prob = p4, k = 3:4),
    list(stat = "occupancy", at_least = 2, f = function(v) sum(v >= 2), prob = p, k = 2)
  )
  targets <- c(0.05, 0.3, 0.5, 0.8, 0.95)
  for (case in cases) for (k in case$k) {
    tail <- if (is.null(case$f)) upper(case$ref, case$prob, k, if (is.null(case$J)) 1 else case$J)
      else upper_of(case$f, case$prob, k)
    want <- vapply(targets, function(t) {
      hit <- which(tail >= t * (1 + 1e-12))
      if (length(hit)) sizes[hit[1]] else NA_real_
    }, 0)
    got <- size_for(targets, k, case$prob, statistic = case$stat, J = case$J, j = case$j,
                    at_least = if (is.null(case$at_least)) 1 else case$at_least)
    label <- sprintf("%s k=%d %s", case$stat, k, paste(round(case$prob, 2), collapse = ","))
    # A target that some size's probability equals up to rounding (three
    # distinct cells among 3 trials over 0.4, 0.3, 0.2, 0.1 is exactly 0.3)
    # may be answered by either size.
    tie <- vapply(targets, function(t) any(abs(tail - t) <= 1e-12 * t), TRUE)
    known <- !is.na(want) & !tie
    expect_equal(got[known], want[known], label = label)
    expect_true(all(got[is.na(want) & !tie] > max(sizes)), label = label)
  }
})

test_that("size_for gives the documented boundary answers", {
  days <- rep(1/365, 365)
  expect_identical(size_for(c(0, 0.5), c(3, 0), days), c(0L, 0L))
  expect_identical(size_for(0.5, 1, days), 1L)
  expect_warning(r <- size_for(c(NA, 1.5, 0.5), 3, days), "NaNs produced")
  expect_identical(r, c(NA, NaN, 88))
  # Some cell must hold 3 once there are 2 m + 1 trials among m positive cells.
  expect_lte(size_for(1, 3, c(1:10, 0)), 21L)
  expect_equal(pmaxmultinom(2, size_for(1, 3, c(1:10, 0)), c(1:10, 0), lower.tail = FALSE), 1)
  # The smallest count never reaches k > 0 with an empty cell, nor surely with two cells:
  # no size answers, which is an error.
  expect_error(size_for(0.5, 1, c(0.5, 0.5, 0), statistic = "min"), "probability 0")
  expect_error(size_for(1, 1, c(0.5, 0.5, 0), statistic = "min"), "probability 0")
  expect_error(size_for(1, 1, c(0.5, 0.5), statistic = "min"), "exactly 1")
  expect_identical(size_for(1, 2, 1, statistic = "min"), 2L)
  expect_error(size_for(0.5, -1, days), "'k'")
  expect_error(size_for(0.5, 2, days, statistic = "range"), "'statistic'")
  # The j-th largest (j >= 2) and the occupancy of 2 or more cells are never
  # sure; the largest rank is the largest count; empty cells never count.
  p0 <- c(0.5, 0.3, 0.2, 0)
  expect_error(size_for(1, 2, p0, statistic = "order", j = 2), "exactly 1")
  expect_error(size_for(1, 3, p0, statistic = "occupancy"), "exactly 1")
  expect_identical(size_for(1, 3, p0, statistic = "order", j = 1), size_for(1, 3, p0))
  expect_error(size_for(0.5, 1, p0, statistic = "order", j = 4), "fewer than 4 cells")
  expect_error(size_for(0.5, 4, p0, statistic = "occupancy"), "fewer than 4 cells")
  expect_identical(size_for(0.5, 4, p0, statistic = "occupancy", at_least = 0), 0L)
  expect_error(size_for(0.5, 2, p0, statistic = "order"), "'j'")
})

test_that("size_for at target 1 is the fewest trials that make the statistic sure", {
  # Truth by enumeration: the smallest n at which every count vector over the
  # cells of positive probability has the statistic at least k.
  sure_by_enumeration <- function(stat, m, k) {
    for (n in 0:40) if (min(apply(compositions(n, m), 1, stat)) >= k) return(n)
    NA
  }
  top <- function(J) function(v) sum(sort(v, decreasing = TRUE)[seq_len(min(J, length(v)))])
  cases <- list(
    list(stat = "max", prob = rep(1, 3), k = 1:5, f = max),
    list(stat = "max", prob = c(0.5, 0.3, 0.2, 0), k = 2:6, f = max),
    list(stat = "max", prob = c(1, 0, 0), k = 4, f = max),
    list(stat = "min", prob = 1, k = 1:3, f = min),
    list(stat = "Jlarge", prob = rep(1, 4), J = 2, k = 1:9, f = top(2)),
    list(stat = "Jlarge", prob = rep(1, 3), J = 1, k = 1:5, f = top(1)),
    list(stat = "Jlarge", prob = rep(1, 3), J = 3, k = 1:5, f = top(3)),
    list(stat = "Jlarge", prob = c(0.5, 0.3, 0, 0.2), J = 2, k = 1:7, f = top(2)),
    list(stat = "Jlarge", prob = c(0.7, 0, 0.3), J = 3, k = 1:4, f = top(3))
  )
  for (cs in cases) {
    mpos <- sum(cs$prob > 0)
    want <- vapply(cs$k, function(k) sure_by_enumeration(cs$f, mpos, k), 0)
    got <- size_for(1, cs$k, cs$prob, statistic = cs$stat, J = cs$J)
    expect_identical(got, as.integer(want), label = paste(cs$stat, deparse(cs$prob)))
  }
  # Pigeonhole at sizes beyond enumeration, where P(max <= k - 1) one size
  # earlier rounds to 0 long before it is 0.
  expect_identical(size_for(1, 3, rep(1 / 365, 365)), 731L)
  expect_identical(size_for(1, 3, c(1:10, 0)), 21L)
  expect_identical(size_for(1, 10, rep(1, 100), statistic = "Jlarge", J = 7), 103L)
  # Sure at no size, or only beyond the integer range: an error.
  expect_error(size_for(1, 2, c(0.2, 0.8), statistic = "min"), "exactly 1")
  expect_error(size_for(1, 2^30, rep(1, 3)), "integer range")
})

test_that("size_for refuses at once an answer beyond the integer range", {
  took <- system.time(
    expect_error(size_for(0.5, k = 1e9, prob = rep(0.1, 10)), "integer range"))[["elapsed"]]
  expect_lt(took, 2)
  expect_error(size_for(0.5, 3e8, rep(0.1, 10), statistic = "min"), "integer range")
  expect_error(size_for(0.5, 2e9, rep(1, 4), statistic = "Jlarge", J = 2), "integer range")
})

test_that("size_for evaluates the exact tail a few tens of times at most", {
  # Counts the exact evaluations through a trace on the internal tail function.
  counter <- new.env()
  counter$n <- 0
  suppressMessages(trace("p_values", where = asNamespace("Tallyrank"), print = FALSE,
                         tracer = bquote(assign("n", .(counter)$n + 1, envir = .(counter)))))
  on.exit(suppressMessages(untrace("p_values", where = asNamespace("Tallyrank"))))
  cases <- list(
    list(t = 0.5, k = 3, prob = rep(1 / 365, 365), stat = "max"),
    list(t = 1e-6, k = 4, prob = rep(1 / 365, 365), stat = "max"),
    list(t = 1 - 1e-9, k = 2, prob = (1:50) / 1275, stat = "max"),
    list(t = 0.95, k = 1, prob = rep(0.1, 10), stat = "min"),
    list(t = 0.5, k = 5, prob = c(0.5, 0.3, 0.2), stat = "min"),
    list(t = 0.9, k = 12, prob = rep(1, 6), stat = "Jlarge", J = 2),
    list(t = 0.5, k = 3000, prob = rep(0.1, 10), stat = "max")
  )
  for (cs in cases) {
    counter$n <- 0
    got <- size_for(cs$t, cs$k, cs$prob, statistic = cs$stat, J = cs$J)
    label <- sprintf("%s k=%g t=%g", cs$stat, cs$k, cs$t)
    expect_lte(counter$n, 30, label = label)
    # The answer is where the exact tail crosses the target.
    tail <- function(n) do.call(paste0("p", cs$stat, "multinom"),
                                c(list(cs$k - 1, n, cs$prob, lower.tail = FALSE),
                                  if (!is.null(cs$J)) list(J = cs$J)))
    expect_true(tail(got) >= cs$t && tail(got - 1) < cs$t, label = label)
  }
})

test_that("multinom.test gives p-value 0, with a warning, for data impossible under the null", {
  p0 <- c(0.5, 0.5, 0)
  for (alt in c("greater", "less", "two.sided"))
    for (stat in c("max", "min", "range")) {
      expect_warning(r <- multinom.test(c(10, 20, 30), p = p0, statistic = stat,
                                        alternative = alt), "probability 0")
      expect_identical(r$p.value, 0, label = paste(stat, alt))
    }
  # An empty cell of probability 0 is possible: an ordinary p-value, no warning.
  expect_silent(r <- multinom.test(c(10, 20, 0), p = p0))
  expect_gt(r$p.value, 0)
  # A batch: per row, with the other rows exactly what single calls give.
  x <- rbind(c(10, 20, 30), c(10, 20, 0), c(5, 5, 0), c(0, 0, 1))
  for (p in list(p0, rbind(p0, c(0.2, 0.3, 0.5), c(1, 1, 1), p0))) {
    expect_warning(res <- multinom.test(x, p = p), "2 of 4 rows")
    pr <- if (is.matrix(p)) p else matrix(p, nrow(x), 3, byrow = TRUE)
    single <- vapply(seq_len(nrow(x)), function(i)
      suppressWarnings(multinom.test(x[i, ], p = pr[i, ])$p.value), 0)
    expect_identical(res$p.value, single)
    expect_identical(res$p.value[pr[, 3] == 0 & x[, 3] > 0], c(0, 0))
  }
})

test_that("multinom.test p-values are the exact tails, read off enumeration", {
  x <- c(5, 1, 2, 2)          # n = 10
  p <- c(0.4, 0.3, 0.2, 0.1)
  e <- brute(10, p, J = 2)
  eq <- brute(10, rep(1/4, 4), J = 2)
  stat_of <- list(max = max, min = min, range = function(v) max(v) - min(v),
                  Jlarge = function(v) sum(sort(v, decreasing = TRUE)[1:2]),
                  order = function(v) sort(v, decreasing = TRUE)[2],
                  occupancy = function(v) sum(v >= 2))
  for (s in names(stat_of)) {
    prob <- if (s == "Jlarge") rep(1/4, 4) else p
    pmf <- switch(s, Jlarge = eq$top, order = , occupancy = stat_pmf(10, p, stat_of[[s]]),
                  e[[s]])
    t <- stat_of[[s]](x)
    ge <- sum(pmf[(t:10) + 1])
    le <- sum(pmf[(0:t) + 1])
    for (alt in c("greater", "less", "two.sided")) {
      r <- multinom.test(x, prob, statistic = s, J = 2, j = 2, at_least = 2, alternative = alt)
      want <- switch(alt, greater = ge, less = le, two.sided = min(1, 2 * min(ge, le)))
      expect_equal(r$p.value, want, tolerance = 1e-13, label = paste(s, alt))
      expect_equal(unname(r$statistic), t, label = paste(s, alt))
    }
  }
  # Default directions: greater for the largest count, less for the smallest.
  expect_identical(multinom.test(x, p)$alternative, "greater")
  expect_identical(multinom.test(x, p, statistic = "min")$alternative, "less")
  expect_identical(multinom.test(x, p, statistic = "order", j = 2)$alternative, "greater")
  expect_identical(multinom.test(x, p, statistic = "occupancy")$alternative, "less")
  expect_identical(multinom.test(x, p, statistic = "order", j = 3)$parameter,
                   c(n = 10, m = 4, j = 3))
})

test_that("multinom.test gives the die example's P(max >= 125) as an htest", {
  rolls <- c(125, 95, 100, 95, 90, 95)
  r <- multinom.test(rolls)
  # The reference agrees with exact rational arithmetic (0.026634480021890495)
  # to 3e-15.  The equal-cell method is measured at 1.1e-10 relative here,
  # the general one at 2e-12.
  ref <- 1 - ref_poisson_window(600, rep(1/6, 6), 0, 124)
  expect_equal(r$p.value, ref, tolerance = 1e-9)
  expect_equal(multinom.test(rolls, method = "corrado")$p.value, ref, tolerance = 1e-11)
  expect_s3_class(r, "htest")
  expect_identical(r$parameter, c(n = 600, m = 6))
  expect_identical(r$statistic, c("largest count" = 125))
  expect_identical(r$data.name, "rolls")
  out <- capture.output(print(r))
  expect_true(any(grepl("p-value = 0.02663", out, fixed = TRUE)))
  expect_true(any(grepl("Exact multinomial test: largest count", out, fixed = TRUE)))
  # The off-by-one trap: P(max > 125) is a different, smaller number.
  expect_lt(pmaxmultinom(125, 600, rep(1/6, 6), lower.tail = FALSE), r$p.value)
  # Unequal null probabilities, checked against the same reference.
  w <- c(0.25, 0.15, 0.15, 0.15, 0.15, 0.15)
  expect_equal(multinom.test(c(160, 88, 90, 85, 90, 87), w)$p.value,
               1 - ref_poisson_window(600, w, 0, 159), tolerance = 1e-10)
  expect_equal(multinom.test(c(160, 88, 90, 85, 90, 87), w, statistic = "min")$p.value,
               1 - ref_poisson_window(600, w, 86, 600), tolerance = 1e-10)
})

test_that("invalid test arguments are errors naming them", {
  expect_error(multinom.test(c(3, -1, 2)), "'x'")
  expect_error(multinom.test(c(3, 1.5, 2)), "'x'")
  expect_error(multinom.test(array(1:8, c(2, 2, 2))), "'x'")
  expect_error(multinom.test(1:3, p = c(0.5, 0.5)), "'p'")
  expect_error(multinom.test(1:3, p = c(0.5, NA, 0.5)), "'p'")
  expect_error(multinom.test(1:3, statistic = "median"), "'statistic'")
  expect_error(multinom.test(1:3, alternative = "more"), "'alternative'")
  expect_error(multinom.test(1:3, statistic = "Jlarge"), "'J'")
  expect_error(multinom.test(1:3, p = 1:3, statistic = "Jlarge", J = 4), "'J'")
})

test_that("errors name the function the user called", {
  head_of <- function(expr) {
    e <- tryCatch(expr, error = identity)
    deparse(conditionCall(e)[[1]])
  }
  expect_identical(head_of(pmaxmultinom(1, -1, 1)), "pmaxmultinom")
  expect_identical(head_of(qminmultinom(0.5, 3, c(1, NA))), "qminmultinom")
  expect_identical(head_of(pmaxmultinom(1, c(3, -1), 1)), "pmaxmultinom")
  expect_identical(head_of(dJlargemultinom(1, 3, 1:3, J = 2, method = "bonetti")), "dJlargemultinom")
  expect_identical(head_of(rrangemultinom(-1, 3, 1)), "rrangemultinom")
  expect_identical(head_of(size_for(0.5, 2, c(1, -1))), "size_for")
  f <- function() pmaxmultinom(1, 3, c(1, 1), method = "exact")
  expect_identical(head_of(f()), "pmaxmultinom")
})
