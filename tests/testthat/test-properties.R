# Properties every registered distribution must have, over the case table of
# helper-exact.R (where the exact values say which values are attainable and
# where the distribution function rises) and over a few larger cases beyond
# enumeration (where the computed point probabilities say it):
#   - the lower tail never falls and the upper tail never rises where the
#     exact distribution function rises;
#   - the quantile function inverts each tail, on both scales, at every
#     attainable k whose tail value stands clear of the one at k - 1 by more
#     than the quantile search's fuzz (64 ulps, relative); probabilities
#     between two such values go to the upper one; 0 and 1 go to the ends of
#     the support;
#   - the point probabilities over the support sum to 1;
#   - the two tails add up to 1 within 1e-14.

fuzz <- 64 * .Machine$double.eps

larger_cases <- list(
  list(model = "multinom", par = c(5, 3, 2), n = 35),
  list(model = "multinom", par = c(1, 2, 3, 4), n = 20),
  list(model = "mvhyper", par = c(200, 150, 650), n = 70),
  list(model = "dirmnom", par = c(5, 5, 5), n = 80),
  list(model = "dirmnom", par = c(0.05, 0.05), n = 25),
  list(model = "dirmnom", par = c(0.7, 2, 0.3, 4), n = 40)
)

check_properties <- function(cs, run, rises = NULL) {
  lab <- run_label(cs, run)
  k <- 0:stat_top(run$stat, cs$n, length(cs$par))
  d <- dist_fun("d", cs, run, k)
  attainable <- if (is.null(rises)) d > 0 else rises
  low <- dist_fun("p", cs, run, k)
  up <- dist_fun("p", cs, run, k, lower.tail = FALSE)
  # Monotone where the distribution function rises (from k - 1 to k).
  at <- which(attainable[-1]) + 1
  expect_true(all(low[at] >= low[at - 1]), label = paste(lab, "lower tail non-decreasing"))
  expect_true(all(up[at] <= up[at - 1]), label = paste(lab, "upper tail non-increasing"))
  # Total mass and complementary tails.
  expect_lt(abs(sum(d[attainable]) - 1), 1e-13, label = paste(lab, "sum of d"))
  expect_lte(max(abs(low + up - 1)), 1e-14, label = paste(lab, "lower + upper"))
  # Quantiles at attainable values that their tail tells apart from k - 1.
  ks <- k[attainable]
  for (lg in c(FALSE, TRUE)) {
    lo <- if (lg) dist_fun("p", cs, run, k, log.p = TRUE) else low
    hi <- if (lg) dist_fun("p", cs, run, k, lower.tail = FALSE, log.p = TRUE) else up
    lo_prev <- c(if (lg) -Inf else 0, lo[-length(lo)])
    hi_prev <- c(if (lg) 0 else 1, hi[-length(hi)])
    clear_lo <- if (lg) lo_prev < lo + log1p(-fuzz) else lo_prev < lo * (1 - fuzz)
    clear_hi <- if (lg) hi_prev > hi + log1p(fuzz) else hi_prev > hi * (1 + fuzz)
    kl <- k[attainable & clear_lo]
    ku <- k[attainable & clear_hi]
    expect_identical(dist_fun("q", cs, run, lo[kl + 1], log.p = lg), as.numeric(kl),
                     label = paste(lab, "q inverts the lower tail", if (lg) "log"))
    expect_identical(dist_fun("q", cs, run, hi[ku + 1], lower.tail = FALSE, log.p = lg),
                     as.numeric(ku), label = paste(lab, "q inverts the upper tail", if (lg) "log"))
  }
  # Midway between two clearly distinct values of the lower tail: the upper one.
  lo_prev <- c(0, low[-length(low)])
  kb <- k[attainable & low - lo_prev > 4 * fuzz * low & k > min(ks)]
  mid <- (low[kb] + low[kb + 1]) / 2
  expect_identical(dist_fun("q", cs, run, mid), as.numeric(kb),
                   label = paste(lab, "q between values"))
  # The ends: the support, and the first value whose computed tail reaches 1.
  full <- min(k[low == 1])
  expect_identical(dist_fun("q", cs, run, c(0, 1)), as.numeric(c(min(ks), full)),
                   label = paste(lab, "q(0), q(1)"))
  expect_identical(dist_fun("q", cs, run, c(1, 0), lower.tail = FALSE),
                   as.numeric(c(min(ks), max(ks))), label = paste(lab, "upper q(1), q(0)"))
}

test_that("tails, quantiles and total mass behave over the exact cases", {
  skip_if_not_installed("gmp")
  for (cs in exact_cases) {
    law <- exact_law(cs$model, cs$par, cs$n)
    for (run in registry_runs(cs)) {
      ex <- exact_stat(law, run$stat, if (is.na(run$J)) 1 else run$J)
      check_properties(cs, run, rises = ex$d > 0)
    }
  }
})

test_that("tails, quantiles and total mass behave beyond enumeration", {
  for (cs in larger_cases) for (run in registry_runs(cs)) check_properties(cs, run)
})

test_that("quantiles are the values exact tails give, for targets a coarse probe cannot place", {
  # The search probes coarsely and asks for the exact value only where the
  # probe's interval holds the target: targets 1e-7 either side of a value
  # of the distribution function, and the values themselves, must still
  # come out as exact comparisons say.
  cases <- list(
    list(model = "multinom", par = (1:6) / 21, n = 300),
    list(model = "mvhyper", par = c(60, 80, 100, 120), n = 150),
    list(model = "dirmnom", par = c(2, 3, 5), n = 200)
  )
  for (cs in cases) for (stat in c("max", "min", "range")) {
    run <- list(stat = stat, J = NA, method = NA)
    lab <- run_label(cs, run)
    for (lower in c(TRUE, FALSE)) {
      k <- 0:cs$n
      tail <- dist_fun("p", cs, run, k, lower.tail = lower)
      # As a distribution function: P(T <= k), or P(T > k) read downwards.
      reach <- if (lower) function(t) min(k[tail >= t]) else function(t) min(k[tail <= t])
      inside <- which(tail > 1e-6 & tail < 1 - 1e-6)
      pick <- inside[unique(round(seq(1, length(inside), length.out = 6)))]
      targets <- c(tail[pick] * (1 - 1e-7), tail[pick] * (1 + 1e-7), (1:9) / 10)
      expect_identical(dist_fun("q", cs, run, targets, lower.tail = lower),
                       as.numeric(vapply(targets, reach, 0)),
                       label = paste(lab, if (lower) "lower" else "upper"))
    }
  }
})
