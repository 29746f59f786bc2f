# The shared d/p/q/r machinery behind the four families.  Each statistic is
# described once (its drivers, its support, how to read it off simulated
# counts); the generic functions below do the validation, R's conventions for
# query values, the tails, the logarithms, the quantile search and the
# simulation for all of them.

# Direct upper tail of the smallest count, P(min > k) = P(min >= k + 1), from
# the survival kernels (no complement is taken).
min_upper_corrado <- function(k, ctx)
  kernel_loop(k, ctx, function(v)
    .Call(`_Tallyrank_prob_min_geq`, ctx$size, ctx$prob, v + 1))

min_upper_bonetti <- function(k, ctx)
  kernel_loop(k, ctx, function(v)
    .Call(`_Tallyrank_smallest_order_value`, v + 1, ctx$size, ctx$m))

kernel_loop <- function(k, ctx, f) {
  if (!ctx$progress || length(k) == 0L) return(vapply(k, f, numeric(1)))
  bar <- utils::txtProgressBar(min = 0, max = length(k), style = 3, file = stderr())
  on.exit(close(bar))
  vapply(seq_along(k), function(i) {
    utils::setTxtProgressBar(bar, i)
    f(k[i])
  }, numeric(1))
}

# Column extremes of a matrix of counts (one draw per column).
col_reduce <- function(counts, f) {
  if (nrow(counts) == 1L) return(counts[1L, ])
  tc <- t(counts)
  r <- tc[, 1L]
  for (i in 2:ncol(tc)) r <- f(r, tc[, i])
  r
}

# Sum of the J largest entries of every column.
col_top_sum <- function(counts, J) {
  m <- nrow(counts)
  if (J == m) return(as.integer(colSums(counts)))
  top <- max(counts)
  if (top <= 32) {
    # Few distinct counts: T_J is the sum over levels t of min(J, number of
    # cells holding at least t).
    s <- integer(ncol(counts))
    for (t in seq_len(top)) s <- s + pmin.int(J, colSums(counts >= t))
    return(as.integer(s))
  }
  step <- top + 1
  offset <- (seq_len(ncol(counts)) - 1) * step
  sorted <- matrix(sort.int(counts + rep(offset, each = m), method = "radix"), m)
  top <- sorted[(m - J + 1L):m, , drop = FALSE] - rep(offset, each = J)
  as.integer(colSums(top))
}

# Smallest and largest attainable value of each statistic; mpos is the number
# of cells with positive probability.
ceiling_div <- function(a, b) a %/% b + (a %% b > 0)

order_stats <- list(
  max = list(
    methods = c("corrado", "bonetti"),
    d = list(corrado = function(x, ctx) dmaxmultinom_corrado(x, ctx$size, ctx$prob, FALSE, ctx$progress),
             bonetti = function(x, ctx) dmaxmultinom_bonetti(x, ctx$size, ctx$prob, FALSE, ctx$progress)),
    p = list(corrado = function(x, ctx) pmaxmultinom_corrado(x, ctx$size, ctx$prob, FALSE, ctx$progress),
             bonetti = function(x, ctx) pmaxmultinom_bonetti(x, ctx$size, ctx$prob, FALSE, ctx$progress)),
    upper = list(),
    support = function(size, m, mpos, J) c(ceiling_div(size, mpos), size),
    sim = function(counts, J) col_reduce(counts, pmax)
  ),
  min = list(
    methods = c("corrado", "bonetti"),
    d = list(corrado = function(x, ctx) dminmultinom_corrado(x, ctx$size, ctx$prob, FALSE, ctx$progress),
             bonetti = function(x, ctx) dminmultinom_bonetti(x, ctx$size, ctx$prob, FALSE, ctx$progress)),
    p = list(corrado = function(x, ctx) pminmultinom_corrado(x, ctx$size, ctx$prob, FALSE, ctx$progress),
             bonetti = function(x, ctx) pminmultinom_bonetti(x, ctx$size, ctx$prob, FALSE, ctx$progress)),
    upper = list(corrado = min_upper_corrado, bonetti = min_upper_bonetti),
    support = function(size, m, mpos, J) {
      if (m == 1) c(size, size) else if (mpos < m) c(0, 0) else c(0, size %/% m)
    },
    sim = function(counts, J) col_reduce(counts, pmin)
  ),
  range = list(
    methods = c("corrado", "bonetti"),
    d = list(corrado = function(x, ctx) drangemultinom_corrado(x, ctx$size, ctx$prob, FALSE, ctx$progress),
             bonetti = function(x, ctx) drangemultinom_bonetti(x, ctx$size, ctx$prob, FALSE, ctx$progress)),
    p = list(corrado = function(x, ctx) prangemultinom_corrado(x, ctx$size, ctx$prob, FALSE, ctx$progress),
             bonetti = function(x, ctx) prangemultinom_bonetti(x, ctx$size, ctx$prob, FALSE, ctx$progress)),
    upper = list(),
    support = function(size, m, mpos, J) {
      if (m == 1) c(0, 0)
      else if (mpos < m) c(ceiling_div(size, mpos), size)
      else c(as.numeric(size %% m != 0), size)
    },
    sim = function(counts, J) col_reduce(counts, pmax) - col_reduce(counts, pmin)
  ),
  Jlarge = list(
    methods = "bonetti",
    d = list(bonetti = function(x, ctx) dJlargemultinom_bonetti(x, ctx$size, ctx$prob, ctx$J, FALSE, ctx$progress)),
    p = list(bonetti = function(x, ctx) pJlargemultinom_bonetti(x, ctx$size, ctx$prob, ctx$J, FALSE, ctx$progress)),
    upper = list(),
    support = function(size, m, mpos, J) c(J * (size %/% m) + min(J, size %% m), size),
    sim = function(counts, J) col_top_sum(counts, J)
  )
)

# Validates the distribution's parameters and fixes everything a computation
# needs: normalised probabilities, the method, the support [lo, hi].
order_context <- function(stat, size, prob, J, method, progress) {
  st <- order_stats[[stat]]
  size <- check_size(size)
  prob <- check_prob(prob)
  m <- length(prob)
  if (stat == "Jlarge") J <- check_J(J, m) else J <- NA_integer_
  progress <- check_flag(progress, "progress")
  method <- choose_method(method, prob, st$methods)
  support <- as.numeric(st$support(as.numeric(size), m, sum(prob > 0), J))
  list(st = st, size = size, prob = prob, m = m, J = J, method = method,
       progress = progress, lo = support[1L], hi = support[2L])
}

keep_shape <- function(values, x) {
  if (!is.null(dim(x))) {
    dim(values) <- dim(x)
    dimnames(values) <- dimnames(x)
  } else {
    names(values) <- names(x)
  }
  values
}

clamp01 <- function(v) pmin(pmax(v, 0), 1)

# Cumulative values at whole numbers k (no NA), in the requested tail and
# scale.  The quantile search uses exactly this function, so that a quantile
# of a returned probability gives back its value.
p_core <- function(ctx, k, lower.tail, log.p) {
  below <- k < ctx$lo
  above <- k >= ctx$hi
  inside <- !below & !above
  u <- unique(k[inside])
  at <- match(k[inside], u)
  upper_direct <- ctx$st$upper[[ctx$method]]
  res <- numeric(length(k))
  if (lower.tail) {
    res[above] <- 1
    if (length(u)) res[inside] <- clamp01(ctx$st$p[[ctx$method]](u, ctx))[at]
    if (log.p) res <- log(res)
  } else if (!is.null(upper_direct)) {
    res[below] <- 1
    if (length(u)) res[inside] <- clamp01(upper_direct(u, ctx))[at]
    if (log.p) res <- log(res)
  } else {
    res[below] <- 1
    if (length(u)) {
      f <- clamp01(ctx$st$p[[ctx$method]](u, ctx))[at]
      res[inside] <- if (log.p) log1p(-f) else 1 - f
    }
    if (log.p) res[!inside] <- log(res[!inside])
  }
  res
}

d_order <- function(stat, x, size, prob, J = NULL, log, method, progress) {
  if (length(size) != 1L)
    return(by_size(d_order, stat, x, "x", size, prob, J, log = log, method = method,
                   progress = progress))
  x0 <- x
  x <- check_query(x, "x")
  log <- check_flag(log, "log")
  ctx <- order_context(stat, size, prob, J, method, progress)
  res <- numeric(length(x))
  na <- is.na(x)
  res[na] <- x[na]
  fin <- !na & is.finite(x)
  nonint <- fin & abs(x - round(x)) > 1e-7 * pmax(1, abs(x))
  if (any(nonint))
    warning(sprintf("non-integer x = %s", paste(format(unique(x[nonint]), nsmall = 6),
                                                  collapse = ", ")), call. = FALSE)
  k <- round(x)
  inside <- fin & !nonint & k >= ctx$lo & k <= ctx$hi
  if (any(inside)) {
    if (ctx$lo == ctx$hi) {
      res[inside] <- 1
    } else {
      u <- unique(k[inside])
      res[inside] <- clamp01(ctx$st$d[[ctx$method]](u, ctx))[match(k[inside], u)]
    }
  }
  if (log) res[!na] <- log(res[!na])
  keep_shape(res, x0)
}

p_order <- function(stat, q, size, prob, J = NULL, lower.tail, log.p, method, progress) {
  if (length(size) != 1L)
    return(by_size(p_order, stat, q, "q", size, prob, J, lower.tail = lower.tail,
                   log.p = log.p, method = method, progress = progress))
  q0 <- q
  q <- check_query(q, "q")
  lower.tail <- check_flag(lower.tail, "lower.tail")
  log.p <- check_flag(log.p, "log.p")
  ctx <- order_context(stat, size, prob, J, method, progress)
  res <- q
  ok <- !is.na(q)
  res[ok] <- p_core(ctx, floor(q[ok] + 1e-7), lower.tail, log.p)
  keep_shape(res, q0)
}

q_order <- function(stat, p, size, prob, J = NULL, lower.tail, log.p, method, progress) {
  if (length(size) != 1L)
    return(by_size(q_order, stat, p, "p", size, prob, J, lower.tail = lower.tail,
                   log.p = log.p, method = method, progress = progress))
  p0 <- p
  p <- check_query(p, "p")
  lower.tail <- check_flag(lower.tail, "lower.tail")
  log.p <- check_flag(log.p, "log.p")
  ctx <- order_context(stat, size, prob, J, method, progress)
  res <- p
  ok <- !is.na(p)
  bad <- ok & (if (log.p) p > 0 else p < 0 | p > 1)
  if (any(bad)) {
    res[bad] <- NaN
    warning("NaNs produced", call. = FALSE)
  }
  todo <- which(ok & !bad)
  if (length(todo)) res[todo] <- quantile_search(ctx, p[todo], lower.tail, log.p)
  keep_shape(res, p0)
}

# Smallest k in [lo, hi] with P(X <= k) >= target (lower tail) or
# P(X > k) <= target (upper tail), as computed by p_core.  A probability of 0
# (lower tail) gives the smallest attainable value; 1 gives the first value at
# which the computed distribution function reaches 1, which lies below the
# largest attainable value when the probabilities above it are negligible in
# double precision.  Bisection on all targets at once: each
# step evaluates the distribution function once, at the distinct midpoints.
# When the targets are so many that bisection would cost more than the whole
# support, the support is evaluated once instead.
quantile_search <- function(ctx, target, lower.tail, log.p) {
  lo <- ctx$lo
  hi <- ctx$hi
  span <- hi - lo + 1
  hit <- if (lower.tail) function(v, t) v >= t else function(v, t) v <= t
  steps <- ceiling(log2(span + 1))
  if (length(unique(target)) * steps >= span) {
    table <- p_core(ctx, lo:hi, lower.tail, log.p)
    cdf <- function(k) table[k - lo + 1]
  } else {
    cdf <- function(k) {
      u <- unique(k)
      p_core(ctx, u, lower.tail, log.p)[match(k, u)]
    }
  }
  a <- rep(lo - 1, length(target))  # below the answer (virtual: never tested)
  b <- rep(hi, length(target))      # at or above the answer
  repeat {
    act <- which(b - a > 1)
    if (!length(act)) break
    mid <- (a[act] + b[act]) %/% 2
    yes <- hit(cdf(mid), target[act])
    b[act[yes]] <- mid[yes]
    a[act[!yes]] <- mid[!yes]
  }
  b
}

r_order <- function(stat, nn, size, prob, J = NULL) {
  nn <- check_nn(nn)
  size <- check_size(size)
  prob <- check_prob(prob)
  m <- length(prob)
  if (stat == "Jlarge") J <- check_J(J, m)
  sim <- order_stats[[stat]]$sim
  out <- integer(nn)
  chunk <- max(1L, as.integer(2^20 %/% m))
  start <- 1L
  while (start <= nn) {
    k <- min(chunk, nn - start + 1L)
    out[start:(start + k - 1L)] <- sim(stats::rmultinom(k, size, prob), J)
    start <- start + k
  }
  out
}
