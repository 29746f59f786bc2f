# The two sampling models beyond the exact tables: their limits (the
# multinomial), argument checks that name the argument, and the supports.
# (Simulation is in test-simulation.R, quantiles in test-properties.R.)

test_that("huge urns and huge concentrations give the multinomial's results", {
  p <- c(0.1, 0.2, 0.3, 0.4)
  n <- 30
  s <- 0:n
  for (stat in c("max", "min", "range")) {
    mult_p <- get(paste0("p", stat, "multinom"))
    mult_d <- get(paste0("d", stat, "multinom"))
    want <- list(lower = mult_p(s, n, p), upper = mult_p(s, n, p, lower.tail = FALSE),
                 d = mult_d(s, n, p))
    for (model in c("mvhyper", "dirmnom")) {
      a <- if (model == "mvhyper") 1e9 * p * length(p) else n
      b <- if (model == "mvhyper") n else 1e9 * p
      pf <- get(paste0("p", stat, model))
      df <- get(paste0("d", stat, model))
      got <- list(lower = pf(s, a, b), upper = pf(s, a, b, lower.tail = FALSE), d = df(s, a, b))
      for (w in names(want))
        expect_equal(got[[w]], want[[w]], tolerance = 1e-6,
                     label = sprintf("%s %s %s", model, stat, w))
    }
  }
})

test_that("arguments are checked, and the errors name them", {
  bad <- list(
    list(quote(dmaxmvhyper(1, n = c(3, 4), k = 8)), "'k'.*balls in the urn"),
    list(quote(pminmvhyper(1, n = c(3, NA), k = 2)), "'n'"),
    list(quote(qrangemvhyper(0.5, n = c(3, 2.5), k = 2)), "'n'"),
    list(quote(rmaxmvhyper(5, n = c(3, -1), k = 1)), "'n'"),
    list(quote(dmaxmvhyper(1, n = c(0, 0), k = 0)), "'n'"),
    list(quote(pmaxmvhyper(1, n = c(3, 4), k = NA)), "'k'"),
    list(quote(pmaxmvhyper(1, n = c(3, 4), k = 2, lower.tail = NA)), "'lower.tail'"),
    list(quote(dmaxdirmnom(1, size = 5, alpha = c(1, 0))), "'alpha'"),
    list(quote(pmindirmnom(1, size = 5, alpha = c(1, -2))), "'alpha'"),
    list(quote(qrangedirmnom(0.5, size = 5, alpha = c(1, NA))), "'alpha'"),
    list(quote(rmaxdirmnom(3, size = 5, alpha = c(1, Inf))), "'alpha'"),
    list(quote(pmaxdirmnom(3, size = 5, alpha = c(1e308, 1e308))), "'alpha'"),
    list(quote(dmaxdirmnom(1, size = -1, alpha = 1)), "'size'"),
    list(quote(dmaxdirmnom(1, size = NA, alpha = 1)), "'size'"),
    list(quote(dmaxdirmnom("a", size = 3, alpha = 1)), "'x'"),
    list(quote(rmaxdirmnom(-1, size = 3, alpha = 1)), "'nn'"))
  for (b in bad) expect_error(eval(b[[1]]), b[[2]], label = deparse(b[[1]]))
  # R's conventions for query values
  expect_identical(dmaxmvhyper(c(NA, 20, -1), rep(13, 4), 13), c(NA, 0, 0))
  expect_warning(v <- dmaxdirmnom(2.5, 5, c(1, 1)), "non-integer")
  expect_identical(v, 0)
  expect_warning(expect_identical(qmaxdirmnom(1.5, 5, c(1, 1)), NaN), "NaN")
  expect_identical(dim(pmaxmvhyper(matrix(0:5, 2), rep(13, 4), 13)), c(2L, 3L))
})

test_that("the support of each statistic of an urn is that of the enumerated counts", {
  # colours with no balls, colours too small for the draws, single colours
  set.seed(7)
  for (it in 1:80) {
    m <- sample(1:4, 1)
    balls <- sample(0:6, m, TRUE)
    if (sum(balls) == 0) next
    k <- sample(0:sum(balls), 1)
    counts <- compositions(k, m)
    counts <- counts[apply(counts, 1, function(c) all(c <= balls)), , drop = FALSE]
    v <- list(max = apply(counts, 1, max), min = apply(counts, 1, min),
              range = apply(counts, 1, function(c) max(c) - min(c)))
    for (stat in names(v))
      expect_identical(.Call(Tallyrank:::`_Tallyrank_dist_support`, match(stat, names(v)) - 1L,
                             1L, as.integer(k), as.numeric(balls), 1L),
                       as.numeric(range(v[[stat]])),
                       label = sprintf("%s n=%s k=%d", stat, paste(balls, collapse = ","), k))
  }
})
