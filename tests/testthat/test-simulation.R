# Every random-generation function of the registry against its distribution
# function, by the Dvoretzky-Kiefer-Wolfowitz bound (expect_dkw, seeded, a
# one-in-a-million false alarm): for each statistic and each model it is
# defined for, equal and unequal parameters, an empty cell or colour,
# U-shaped Dirichlet shapes, and counts large enough for the sorting path of
# the J largest.  Where the package has no exact method (the J largest over
# unequal cells) the reference is exact enumeration.

sim_cases <- list(
  list(model = "multinom", par = c(7, 5, 4, 2, 2), n = 15),
  list(model = "multinom", par = rep(1, 4), n = 15),
  list(model = "multinom", par = c(4, 3, 2, 1), n = 8),
  list(model = "multinom", par = c(2, 0, 1, 1), n = 12),
  list(model = "multinom", par = rep(1, 3), n = 200),
  list(model = "mvhyper", par = rep(13, 4), n = 13),
  list(model = "mvhyper", par = c(4, 0, 6, 10), n = 16),
  list(model = "dirmnom", par = c(0.7, 2, 0.3, 4), n = 40),
  list(model = "dirmnom", par = rep(0.5, 3), n = 20)
)

test_that("every r function follows its distribution function (DKW)", {
  seed <- 20261217
  for (cs in sim_cases) {
    computed <- registry_runs(cs)
    for (stat in names(Tallyrank:::dist_stats)) {
      st <- Tallyrank:::dist_stats[[stat]]
      if (!cs$model %in% st$models) next
      run <- list(stat = stat, J = if (is.null(st$J)) NA else min(2, length(cs$par)),
                  method = NA)
      k <- 0:stat_top(stat, cs$n, length(cs$par))
      exact <- !any(vapply(computed, function(r) r$stat == stat, NA))
      if (exact) {
        skip_if_not_installed("gmp")
        cdf <- as.double(exact_stat(exact_law(cs$model, cs$par, cs$n), stat, run$J)$lower)
      } else {
        cdf <- dist_fun("p", cs, run, k)
      }
      seed <- seed + 1
      expect_dkw(function(nn) dist_fun("r", cs, run, nn), cdf, k, seed = seed,
                 label = paste(run_label(cs, run), if (exact) "against enumeration"))
    }
  }
})

test_that("extreme parameters still draw from the right support", {
  set.seed(11)
  # an urn beyond the integer range, and shapes so small that gamma variables
  # underflow
  expect_true(all(rmaxmvhyper(100, c(3e9, 5e9), 20) >= 10))
  expect_identical(sort(unique(rmaxdirmnom(2000, 5, c(1e-8, 1e-8)))), 5L)
})
