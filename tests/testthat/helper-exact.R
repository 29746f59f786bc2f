# Independent truth for the registered distributions, and the two measures
# the property tests apply to them.
#
# exact_law() enumerates every count vector of a small distribution with its
# probability as an exact rational (gmp), from the closed forms
#   multinomial (whole weights a_i, A = sum a_i):
#     n! / prod c_i!  *  prod a_i^c_i / A^n
#   draws without replacement (K_i balls of colour i, N in all):
#     prod C(K_i, c_i) / C(N, n)
#   Dirichlet-multinomial (shapes a_i, exact binary fractions):
#     n! / prod c_i!  *  prod a_i^(c_i) / A^(n)     (x^(j) the rising factorial)
# Each is a product of one factor per cell, so the weight of a count vector is
# a product of table look-ups.  When the parameters are all equal the law is
# exchangeable and every statistic here is a symmetric function of the
# counts, so only the sorted count vectors (partitions of n into at most m
# parts) are listed, each weighted by its number of arrangements
# m! / prod mu_v!  (mu_v the number of cells holding v); this keeps wide
# equal-cell cases cheap.  The weights must add up to exactly 1.
#
# exact_stat() reads off a statistic's exact point probabilities and both
# tails over 0..n; rel_err() measures computed values (or their logarithms)
# against them; expect_dkw() checks a sampler against a distribution
# function.

compositions <- function(n, m) {
  if (m == 1) return(matrix(n, 1, 1))
  do.call(rbind, lapply(0:n, function(k) cbind(k, compositions(n - k, m - 1))))
}

# Non-increasing count vectors of length m summing to n, parts at most `top`.
partitions <- function(n, m, top = n) {
  if (m == 1) return(if (n <= top) matrix(n, 1, 1) else matrix(0, 0, 1))
  first <- seq(min(n, top), ceiling(n / m))
  if (n == 0) first <- 0
  do.call(rbind, lapply(first, function(k) {
    rest <- partitions(n - k, m - 1, k)
    if (nrow(rest)) cbind(k, rest, deparse.level = 0) else NULL
  }))
}

# One factor per cell and count c = 0..n, and the common factor.
law_factors <- function(model, par, n) {
  c <- 0:n
  inv_fact <- 1 / gmp::as.bigq(gmp::factorialZ(c))
  rising <- function(a) {  # a^(j), j = 0..n, for a bigq a
    out <- gmp::as.bigq(rep(1, n + 1))
    for (j in seq_len(n)) out[j + 1] <- out[j] * (a + (j - 1))
    out
  }
  switch(model,
    multinom = list(
      cell = lapply(par, function(a) gmp::as.bigq(gmp::as.bigz(a)^c) * inv_fact),
      common = gmp::as.bigq(gmp::factorialZ(n)) / gmp::as.bigq(gmp::as.bigz(sum(par)))^n),
    mvhyper = list(
      cell = lapply(par, function(K) gmp::as.bigq(gmp::chooseZ(K, c))),
      common = 1 / gmp::as.bigq(gmp::chooseZ(sum(par), n))),
    dirmnom = list(
      cell = lapply(par, function(a) rising(gmp::as.bigq(a)) * inv_fact),
      common = gmp::as.bigq(gmp::factorialZ(n)) / rising(gmp::as.bigq(sum(par)))[n + 1]))
}

# Every count vector (one per row, sorted in decreasing order) with its exact
# probability.
exact_law <- function(model, par, n) {
  m <- length(par)
  stopifnot(model == "dirmnom" || all(par == round(par)))  # shapes: any double is exact
  f <- law_factors(model, par, n)
  exch <- length(unique(par)) == 1
  if (exch) {
    counts <- partitions(n, m)
    # m! / prod mu_v!, a whole number below 2^53 for the m used here
    runs <- counts[, -1, drop = FALSE] == counts[, -m, drop = FALSE]
    mult <- rep(factorial(m), nrow(counts))
    len <- rep(1, nrow(counts))
    for (j in seq_len(m - 1)) {
      len <- ifelse(runs[, j], len + 1, 1)
      mult <- mult / len
    }
    w <- gmp::as.bigq(gmp::as.bigz(round(mult))) * f$common
  } else {
    counts <- compositions(n, m)
    w <- gmp::as.bigq(rep(1, nrow(counts))) * f$common
  }
  for (i in seq_len(m)) w <- w * f$cell[[i]][counts[, i] + 1]
  keep <- w > 0
  counts <- counts[keep, , drop = FALSE]
  if (!exch && m > 1)
    counts <- matrix(counts[order(row(counts), -counts)], ncol = m, byrow = TRUE)
  w <- w[keep]
  stopifnot(sum(w) == 1)
  list(model = model, par = par, n = n, m = m, counts = counts, w = w)
}

# The largest value a statistic can take: n for the counts and their sums,
# the number of cells m for the number of cells holding at least J.
stat_top <- function(stat, n, m) if (stat == "occupancy") m else n

# Exact point probabilities and both tails of a statistic at k = 0..top (the
# rows of law$counts are sorted in decreasing order, so column J is the J-th
# largest count).
exact_stat <- function(law, stat, J = 1) {
  s <- law$counts
  v <- switch(stat, max = s[, 1], min = s[, ncol(s)], range = s[, 1] - s[, ncol(s)],
              Jlarge = rowSums(s[, seq_len(J), drop = FALSE]), order = s[, J],
              occupancy = rowSums(s >= J))
  o <- order(v)
  k <- 0:stat_top(stat, law$n, law$m)
  cw <- c(gmp::as.bigq(0), cumsum(law$w[o]))
  lower <- cw[findInterval(k, v[o]) + 1]
  list(k = k, lower = lower, upper = 1 - lower,
       d = lower - c(gmp::as.bigq(0), lower[-length(lower)]))
}

# Largest relative error of computed values (log = TRUE: their logarithms)
# against exact bigq values, over exact values of at least 1e-300; exact
# zeros must come out exactly 0 (-Inf on the log scale), and anything else
# at an exact zero, or 0 where the exact value is not, counts as Inf.
rel_err <- function(got, exact, log = FALSE) {
  zero <- exact == 0
  if (!identical(got[zero], rep(if (log) -Inf else 0, sum(zero)))) return(Inf)
  e <- as.double(exact[!zero])
  g <- got[!zero]
  big <- e >= 1e-300
  if (!any(big)) return(0)
  err <- if (log) abs(expm1(g[big] - base::log(e[big]))) else abs(g[big] - e[big]) / e[big]
  if (anyNA(err)) return(Inf)
  max(err)
}

expect_rel <- function(got, exact, log = FALSE, tol = 1e-12, label = "") {
  err <- rel_err(got, exact, log)
  if (err >= tol) {
    e <- as.double(exact)
    at <- which.max(ifelse(exact == 0, got != (if (log) -Inf else 0),
                           abs(if (log) expm1(got - base::log(e)) else got / e - 1)))
    label <- sprintf("%s (worst at index %d: got %.17g, exact %.17g)", label, at,
                     if (log) exp(got[at]) else got[at], e[at])
  }
  expect_lt(err, tol, label = label)
}

# Dvoretzky-Kiefer-Wolfowitz: P(sup |F_nn - F| > eps) <= 2 exp(-2 nn eps^2).
# Draws nn values with `draw(nn)` under `seed` and checks that the empirical
# distribution function stays within eps of `cdf` (the values of F at
# `support`, which holds every attainable value), eps set for a failure
# probability of `risk`.
expect_dkw <- function(draw, cdf, support, nn = 2e4, seed = 1, risk = 1e-6, label = "") {
  set.seed(seed)
  r <- draw(nn)
  expect_type(r, "integer")
  expect_length(r, nn)
  expect_true(all(r %in% support), label = paste(label, "draws inside the support"))
  emp <- cumsum(tabulate(match(r, support), length(support))) / nn
  eps <- sqrt(log(2 / risk) / (2 * nn))
  expect_lte(max(abs(emp - cdf)), eps, label = paste(label, "DKW"))
}

# ---- the case table -----------------------------------------------------------

# Small distributions of every model: equal and unequal parameters, an empty
# cell or colour, one cell, no trials, U-shaped Dirichlet shapes (below 1)
# and shapes far above 1, and a few wide equal-cell cases (listed as
# partitions).  `n` is the number of trials (draws).
exact_cases <- list(
  list(model = "multinom", par = c(1, 2), n = 0),
  list(model = "multinom", par = 1, n = 5),
  list(model = "multinom", par = c(1, 1), n = 7),
  list(model = "multinom", par = c(1, 3), n = 24),
  list(model = "multinom", par = c(1, 1, 1), n = 40),
  list(model = "multinom", par = c(2, 3, 5), n = 40),
  list(model = "multinom", par = c(1, 998, 1), n = 11),
  list(model = "multinom", par = rep(1, 4), n = 30),
  list(model = "multinom", par = c(1, 2, 3, 7), n = 33),
  list(model = "multinom", par = c(1, 0, 2, 1), n = 20),
  list(model = "multinom", par = c(1, 1, 0, 0), n = 8),
  list(model = "multinom", par = rep(1, 5), n = 15),
  list(model = "multinom", par = c(1, 2, 2, 3, 9), n = 14),
  list(model = "multinom", par = rep(1, 6), n = 12),
  list(model = "multinom", par = c(5, 1, 1, 2, 1, 3), n = 11),
  list(model = "multinom", par = rep(1, 3), n = 60),
  list(model = "multinom", par = rep(1, 4), n = 60),
  list(model = "multinom", par = rep(1, 8), n = 25),
  list(model = "multinom", par = rep(1, 10), n = 18),
  list(model = "mvhyper", par = rep(13, 4), n = 13),  # a bridge hand
  list(model = "mvhyper", par = c(5, 9), n = 12),
  list(model = "mvhyper", par = c(30, 2, 7), n = 30),
  list(model = "mvhyper", par = c(4, 0, 6, 10), n = 16),
  list(model = "mvhyper", par = c(3, 8, 1, 12, 6), n = 14),
  list(model = "mvhyper", par = rep(2, 5), n = 9),
  list(model = "mvhyper", par = c(2, 5, 1, 7, 3, 4), n = 12),
  list(model = "mvhyper", par = 25, n = 11),
  list(model = "mvhyper", par = c(40, 35, 50), n = 30),
  list(model = "dirmnom", par = c(0.5, 0.25, 1.5), n = 30),
  list(model = "dirmnom", par = rep(1, 4), n = 20),
  list(model = "dirmnom", par = c(0.125, 2.75, 7, 0.5, 3), n = 12),
  list(model = "dirmnom", par = c(40, 0.0625), n = 25),
  list(model = "dirmnom", par = rep(2.5, 4), n = 18),
  list(model = "dirmnom", par = c(1024, 512, 0.75, 96), n = 14),
  list(model = "dirmnom", par = 3.5, n = 9),
  list(model = "dirmnom", par = rep(0.03125, 3), n = 30),
  list(model = "dirmnom", par = rep(0.25, 6), n = 16)
)

case_label <- function(cs)
  sprintf("%s(%s; n=%d)", cs$model, paste(cs$par, collapse = ","), cs$n)

# What the registry computes for a case: every statistic defined for its
# model, each J from 1 to m for the J largest and each rank j from 1 to m,
# the thresholds 0, 1, 2 and one above the mean count for the number of
# cells holding at least at_least, and each method that applies (the
# equal-cell method "bonetti" needs equal cell probabilities; the urn and
# Dirichlet models, and the statistics computed one way only, take no
# method).  One element per (stat, J, method).
registry_runs <- function(cs) {
  stats <- Tallyrank:::dist_stats
  m <- length(cs$par)
  equal <- length(unique(cs$par)) == 1
  runs <- list()
  for (stat in names(stats)) {
    st <- stats[[stat]]
    if (!cs$model %in% st$models) next
    methods <- NA
    takes_method <- "method" %in%
      names(formals(getExportedValue("Tallyrank", paste0("p", stat, cs$model))))
    if (cs$model == "multinom") {
      methods <- if (equal) st$methods else setdiff(st$methods, "bonetti")
      if (!length(methods)) next
      if (!takes_method) methods <- NA
    }
    Js <- if (isTRUE(st$J) || identical(st$J, "j")) seq_len(m)
          else if (identical(st$J, "at_least")) unique(c(0:2, cs$n %/% m + 1))
          else NA
    for (J in Js) for (method in methods)
      runs[[length(runs) + 1]] <- list(stat = stat, J = J, method = method)
  }
  runs
}

run_label <- function(cs, run)
  paste(case_label(cs), run$stat, if (!is.na(run$J)) paste0("J=", run$J),
        if (!is.na(run$method)) run$method)

# Calls the exported d/p/q/r function `prefix` of a run, with the model's
# argument order (the registry's size_at) and J (by the statistic's name for
# it: J, j or at_least) or method where they apply.
dist_fun <- function(prefix, cs, run, first, ...) {
  md <- Tallyrank:::dist_models[[cs$model]]
  st <- Tallyrank:::dist_stats[[run$stat]]
  f <- getExportedValue("Tallyrank", paste0(prefix, run$stat, cs$model))
  args <- if (md$size_at == 1L) list(first, cs$n, cs$par) else list(first, cs$par, cs$n)
  extra <- list(...)
  if (!is.na(run$J)) extra[[if (isTRUE(st$J)) "J" else st$J]] <- run$J
  if (!is.na(run$method)) extra$method <- run$method
  do.call(f, c(args, extra))
}
