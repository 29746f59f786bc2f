# d/p/q/r for the largest count, the smallest count and the range under two
# more sampling models: draws without replacement (multivariate
# hypergeometric) and overdispersed counts (Dirichlet-multinomial).  The
# compiled routines give both tails and the point probabilities as logarithms
# by the same sweep as the multinomial, with the model's conditional law per
# cell; the conventions for query values, tails, logarithms and quantiles are
# those of the multinomial families (p_core, d_core and quantile_search are
# shared with them).

model_codes <- c(mvhyper = 0L, dirmnom = 1L)
model_stat_codes <- c(max = 0L, min = 1L, range = 2L)

model_tail <- function(k, ctx, lower)
  vapply(k, function(v)
    .Call(`_Tallyrank_model_log_tail`, ctx$model, ctx$code, v, ctx$size, ctx$prob, !lower),
    numeric(1))

model_point <- function(k, ctx)
  vapply(k, function(v)
    .Call(`_Tallyrank_model_log_point`, ctx$model, ctx$code, v, ctx$size, ctx$prob),
    numeric(1))

model_st <- list(tail = list(model = model_tail), d = list(model = model_point))

# ---- arguments ----------------------------------------------------------------

# Balls of each colour: whole numbers, finite, non-negative, not all zero.
check_balls <- function(n) {
  if (!(is.numeric(n) || is.logical(n)) || length(n) == 0L)
    arg_error("n", "a non-empty numeric vector of numbers of balls")
  if (length(n) > .Machine$integer.max)
    arg_error("n", "a vector of at most 2147483647 colours")
  if (anyNA(n) || any(!is.finite(n)))
    arg_error("n", "finite (no NA, NaN or Inf)")
  if (any(n < 0) || any(n != floor(n)))
    arg_error("n", "whole numbers of balls, each at least 0")
  if (sum(n) <= 0)
    arg_error("n", "positive for at least one colour")
  if (sum(n) > 2^53)
    arg_error("n", "an urn of at most 2^53 balls")
  as.vector(n, "double")
}

# Number of balls drawn: a whole number from 0 to the balls in the urn.
check_drawn <- function(k, balls) {
  k <- check_count(k, "k")
  if (k > sum(balls))
    arg_error("k", sprintf("at most the number of balls in the urn (sum(n) = %.0f)", sum(balls)))
  k
}

# Concentration parameters: finite and positive.
check_alpha <- function(alpha) {
  if (!is.numeric(alpha) || length(alpha) == 0L)
    arg_error("alpha", "a non-empty numeric vector")
  if (length(alpha) > .Machine$integer.max)
    arg_error("alpha", "a vector of at most 2147483647 cells")
  if (anyNA(alpha) || any(!is.finite(alpha)))
    arg_error("alpha", "finite (no NA, NaN or Inf)")
  if (any(alpha <= 0))
    arg_error("alpha", "positive")
  if (!is.finite(sum(alpha)))
    arg_error("alpha", "of a finite sum")
  as.vector(alpha, "double")
}

# ---- supports -----------------------------------------------------------------

# Smallest whole t in [lo, hi] with ok(t), ok monotone (FALSE then TRUE) and
# ok(hi) TRUE.
first_true <- function(lo, hi, ok) {
  while (lo < hi) {
    mid <- (lo + hi) %/% 2
    if (ok(mid)) hi <- mid else lo <- mid + 1
  }
  lo
}

# Smallest and largest attainable value of the statistic for k balls drawn
# from an urn with balls[i] of colour i: the count vectors are those with
# 0 <= c_i <= balls[i] summing to k.
#   max:   the smallest t with sum(min(balls, t)) >= k, and min(k, max(balls));
#   min:   k - (balls not of the scarcest colour), and min(min(balls), k %/% m);
#   range: the smallest d such that every count fits in [t, t + d], with the
#          largest common floor t = min(min(balls), k %/% m); the largest is
#          the largest c_i - c_j over pairs, with c_i = min(balls[i], k) and
#          c_j as small as the other colours' room allows, which is smallest
#          for the scarcest other colour.
mvhyper_support <- function(stat, balls, k) {
  m <- length(balls)
  N <- sum(balls)
  switch(stat,
    max = c(first_true(0, k, function(t) sum(pmin(balls, t)) >= k), min(k, max(balls))),
    min = c(max(0, k - (N - min(balls))), min(min(balls), k %/% m)),
    range = {
      if (m == 1) return(c(0, 0))
      t <- min(min(balls), k %/% m)
      lo <- first_true(0, k, function(d) sum(pmin(balls, t + d)) >= k)
      o <- order(balls)
      other <- rep(balls[o[1L]], m)  # the scarcest colour other than i
      other[o[1L]] <- balls[o[2L]]
      ci <- pmin(balls, k)
      cj <- pmax(0, k - ci - (N - balls - other))
      c(lo, max(ci - cj))
    })
}

model_context <- function(model, stat, size, params) {
  m <- length(params)
  support <- if (model == "mvhyper") mvhyper_support(stat, params, size)
             else order_stats[[stat]]$support(as.numeric(size), m, m, NA)
  list(st = model_st, model = model_codes[[model]], code = model_stat_codes[[stat]],
       size = size, prob = params, m = m, J = NA_integer_, method = "model",
       progress = FALSE, lo = as.numeric(support[1L]), hi = as.numeric(support[2L]),
       whole = whole_context(model, stat, params))
}

# Checks the model's parameters (in the order of the arguments) and returns
# the context.
model_args <- function(model, stat, a, b) {
  if (model == "mvhyper") {
    balls <- check_balls(a)
    model_context(model, stat, check_drawn(b, balls), balls)
  } else {
    size <- check_size(a)
    model_context(model, stat, size, check_alpha(b))
  }
}

# ---- d, p, q ------------------------------------------------------------------

d_model <- function(model, stat, x, a, b, log) {
  x0 <- x
  x <- check_query(x, "x")
  log <- check_flag(log, "log")
  ctx <- model_args(model, stat, a, b)
  keep_shape(d_values(ctx, x, log), x0)
}

p_model <- function(model, stat, q, a, b, lower.tail, log.p) {
  q0 <- q
  q <- check_query(q, "q")
  lower.tail <- check_flag(lower.tail, "lower.tail")
  log.p <- check_flag(log.p, "log.p")
  ctx <- model_args(model, stat, a, b)
  res <- q
  ok <- !is.na(q)
  res[ok] <- p_core(ctx, floor(q[ok] + 1e-7), lower.tail, log.p)
  keep_shape(res, q0)
}

q_model <- function(model, stat, p, a, b, lower.tail, log.p) {
  p0 <- p
  p <- check_query(p, "p")
  lower.tail <- check_flag(lower.tail, "lower.tail")
  log.p <- check_flag(log.p, "log.p")
  ctx <- model_args(model, stat, a, b)
  keep_shape(q_values(ctx, p, lower.tail, log.p), p0)
}

# ---- r ------------------------------------------------------------------------

model_sim <- list(
  max = function(counts) col_max(counts),
  min = function(counts) col_min(counts),
  range = function(counts) col_max(counts) - col_min(counts)
)

# `nn` count vectors (columns) drawn without replacement: colour by colour,
# each count hypergeometric given the draws left and the balls of the
# colours not yet drawn.
rmvhyper_counts <- function(nn, balls, k) {
  m <- length(balls)
  left_balls <- rev(cumsum(rev(balls)))
  counts <- matrix(0L, m, nn)
  left <- rep(k, nn)
  for (i in seq_len(m - 1L)) {
    c_i <- if (balls[i] == 0) integer(nn)
           else stats::rhyper(nn, balls[i], left_balls[i + 1L], left)
    counts[i, ] <- as.integer(c_i)
    left <- left - c_i
  }
  counts[m, ] <- as.integer(left)
  counts
}

# `nn` Dirichlet-multinomial count vectors: a probability vector from
# Dirichlet(alpha) per column (gamma variables, formed as logarithms,
# log G(a) = log G(a + 1) + log(U) / a, so that tiny shapes do not underflow
# to a vector of zeros), then multinomial counts given it, cell by cell as
# binomials.
rdirmnom_counts <- function(nn, size, alpha) {
  m <- length(alpha)
  lg <- matrix(0, m, nn)
  for (i in seq_len(m))
    lg[i, ] <- log(stats::rgamma(nn, alpha[i] + 1)) + log(stats::runif(nn)) / alpha[i]
  top <- lg[1L, ]
  if (m > 1L) for (i in 2:m) top <- pmax(top, lg[i, ])
  g <- exp(lg - rep(top, each = m))
  rest <- g[m, ]
  tails <- matrix(0, m, nn)
  tails[m, ] <- rest
  if (m > 1L) for (i in (m - 1L):1L) tails[i, ] <- tails[i + 1L, ] + g[i, ]
  counts <- matrix(0L, m, nn)
  left <- rep(size, nn)
  for (i in seq_len(m - 1L)) {
    c_i <- stats::rbinom(nn, left, pmin(1, g[i, ] / tails[i, ]))
    counts[i, ] <- as.integer(c_i)
    left <- left - c_i
  }
  counts[m, ] <- as.integer(left)
  counts
}

r_model <- function(model, stat, nn, a, b) {
  nn <- check_nn(nn)
  if (model == "mvhyper") {
    balls <- check_balls(a)
    k <- check_drawn(b, balls)
    draw <- function(j) rmvhyper_counts(j, balls, k)
  } else {
    size <- check_size(a)
    alpha <- check_alpha(b)
    draw <- function(j) rdirmnom_counts(j, size, alpha)
  }
  m <- length(if (model == "mvhyper") a else b)
  out <- integer(nn)
  chunk <- max(1L, as.integer(2^20 %/% m))
  start <- 1L
  while (start <= nn) {
    j <- min(chunk, nn - start + 1L)
    out[start:(start + j - 1L)] <- as.integer(model_sim[[stat]](draw(j)))
    start <- start + j
  }
  out
}
