# The two sampling models beyond the exact tables: their limits (the
# multinomial), their simulation, the quantile function as the inverse of
# both tails, and argument checks that name the argument.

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

# P(sup |F_n - F| > eps) <= 2 exp(-2 nn eps^2) (Dvoretzky-Kiefer-Wolfowitz);
# eps for a failure probability of 1e-6.
dkw_eps <- function(nn) sqrt(log(2 / 1e-6) / (2 * nn))

ecdf_at <- function(v, s) vapply(s, function(x) mean(v <= x), numeric(1))

test_that("random values follow the distribution functions and simple sampling", {
  set.seed(20141)
  nn <- 20000
  balls <- c(13, 13, 13, 13)
  deal <- function() {  # a bridge hand dealt by `sample`
    deck <- rep(seq_along(balls), balls)
    tabulate(sample(deck, 13), length(balls))
  }
  hands <- replicate(nn, deal())
  alpha <- c(0.7, 2, 0.3, 4)
  dm_simple <- vapply(seq_len(nn), function(i) {
    g <- stats::rgamma(length(alpha), alpha)
    stats::rmultinom(1, 40, g / sum(g))
  }, numeric(length(alpha)))
  sims <- list(max = function(x) apply(x, 2, max), min = function(x) apply(x, 2, min),
               range = function(x) apply(x, 2, function(c) max(c) - min(c)))
  for (stat in names(sims)) {
    rh <- get(paste0("r", stat, "mvhyper"))(nn, balls, 13)
    ph <- get(paste0("p", stat, "mvhyper"))
    rd <- get(paste0("r", stat, "dirmnom"))(nn, 40, alpha)
    pd <- get(paste0("p", stat, "dirmnom"))
    expect_type(rh, "integer")
    s <- 0:40
    expect_lt(max(abs(ecdf_at(rh, s) - ph(s, balls, 13))), dkw_eps(nn), label = stat)
    expect_lt(max(abs(ecdf_at(rd, s) - pd(s, 40, alpha))), dkw_eps(nn), label = stat)
    # two samples: each within eps of the truth
    expect_lt(max(abs(ecdf_at(rh, s) - ecdf_at(sims[[stat]](hands), s))), 2 * dkw_eps(nn),
              label = paste(stat, "against sample()"))
    expect_lt(max(abs(ecdf_at(rd, s) - ecdf_at(sims[[stat]](dm_simple), s))), 2 * dkw_eps(nn),
              label = paste(stat, "against rgamma and rmultinom"))
  }
  # an urn beyond the integer range, and shapes so small that gamma variables
  # underflow
  expect_true(all(rmaxmvhyper(100, c(3e9, 5e9), 20) >= 10))
  expect_identical(sort(unique(rmaxdirmnom(2000, 5, c(1e-8, 1e-8)))), 5L)
})

test_that("the quantile function inverts both tails at every attainable value", {
  cases <- list(list("mvhyper", c(13, 13, 13, 13), 13), list("mvhyper", c(3, 8, 1, 12, 6), 14),
                list("mvhyper", c(200, 150, 650), 120), list("dirmnom", 40, c(0.7, 2, 0.3, 4)),
                list("dirmnom", 150, c(5, 5, 5)), list("dirmnom", 25, c(0.05, 0.05)))
  for (cs in cases) for (stat in c("max", "min", "range")) {
    f <- function(w) get(paste0(w, stat, cs[[1]]))
    s <- 0:(if (cs[[1]] == "mvhyper") cs[[3]] else cs[[2]])
    d <- f("d")(s, cs[[2]], cs[[3]])
    k <- s[d > 0]
    lab <- paste(cs[[1]], stat)
    low <- f("p")(k, cs[[2]], cs[[3]])
    up <- f("p")(k, cs[[2]], cs[[3]], lower.tail = FALSE)
    # where a tail distinguishes k from k - 1 (a lower tail within 1e-9 of 1
    # is flat to the quantile search's fuzz); upper tails are never flat, as
    # they are computed directly
    kl <- k[low < 1 - 1e-9]
    ku <- k[up < 1 - 1e-9]
    expect_identical(f("q")(f("p")(kl, cs[[2]], cs[[3]]), cs[[2]], cs[[3]]), as.numeric(kl),
                     label = paste(lab, "lower"))
    lup <- f("p")(ku, cs[[2]], cs[[3]], lower.tail = FALSE, log.p = TRUE)
    expect_identical(f("q")(lup, cs[[2]], cs[[3]], lower.tail = FALSE, log.p = TRUE),
                     as.numeric(ku), label = paste(lab, "upper"))
    expect_true(all(diff(low) >= 0) && all(diff(up) <= 0), label = paste(lab, "monotone"))
    # the support the functions report is the support of d
    expect_identical(f("q")(0, cs[[2]], cs[[3]]), as.numeric(min(k)), label = paste(lab, "q(0)"))
    expect_equal(sum(d), 1, tolerance = 1e-13, label = paste(lab, "sum"))
    expect_identical(f("p")(max(k), cs[[2]], cs[[3]], lower.tail = FALSE), 0, label = lab)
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
