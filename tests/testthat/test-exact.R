# Every registered statistic of every model against exact rational
# enumeration (helper-exact.R): the point probabilities and both tails at
# every value from below the support to above it, on the probability and the
# log scale, by each method that applies, within 1e-12 relative wherever the
# exact value is at least 1e-300.  Impossible values must come out exactly 0
# (-Inf as logarithms), so a tail that is a small sum of positive terms
# cannot pass as rounding noise around 0 or as 1 - (the other tail).

skip_if_not_installed("gmp")

test_that("points and both tails are exact to 1e-12 relative on both scales", {
  for (cs in exact_cases) {
    law <- exact_law(cs$model, cs$par, cs$n)
    zero <- gmp::as.bigq(0)
    for (run in registry_runs(cs)) {
      ex <- exact_stat(law, run$stat, if (is.na(run$J)) 1 else run$J)
      x <- c(-1, ex$k, max(ex$k) + 1)
      want <- list(d = c(zero, ex$d, zero), lower = c(zero, ex$lower, gmp::as.bigq(1)),
                   upper = c(gmp::as.bigq(1), ex$upper, zero))
      lab <- run_label(cs, run)
      for (lg in c(FALSE, TRUE)) {
        got <- list(d = dist_fun("d", cs, run, x, log = lg),
                    lower = dist_fun("p", cs, run, x, log.p = lg),
                    upper = dist_fun("p", cs, run, x, lower.tail = FALSE, log.p = lg))
        for (w in names(want))
          expect_rel(got[[w]], want[[w]], log = lg,
                     label = paste(lab, w, if (lg) "log"))
      }
    }
  }
})
