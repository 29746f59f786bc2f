# The shared d/p/q/r machinery behind the four families.  Each statistic is
# described once (its drivers, its support, how to read it off simulated
# counts); the generic functions below do the validation, R's conventions for
# query values, the tails, the logarithms, the quantile search and the
# simulation for all of them.

# Tails and point probabilities as natural logarithms, one query value at a
# time.  The general engine gives both tails and the point probabilities of
# the largest count, the smallest count and the range as sums of positive
# terms, for any cell probabilities (equal ones included), so it serves the
# point probabilities of both methods; the equal-cell recursions give the
# tails that they compute directly.
general_tail <- function(code) function(k, ctx, lower)
  kernel_loop(k, ctx, function(v)
    .Call(`_Tallyrank_general_log_tail`, code, v, ctx$size, ctx$prob, !lower))

general_point <- function(code) function(k, ctx)
  kernel_loop(k, ctx, function(v)
    .Call(`_Tallyrank_general_log_point`, code, v, ctx$size, ctx$prob))

# With the equal-cell method: the tail its recursion computes directly (the
# lower tail of the largest count and of the range, the upper tail of the
# smallest); the other tail, which it could only give as a complement, comes
# from the general engine.
bonetti_tail <- function(code, lower_fn = NULL, upper_fn = NULL) function(k, ctx, lower) {
  own <- if (lower) lower_fn else upper_fn
  if (!is.null(own)) return(log(clamp01(own(k, ctx))))
  general_tail(code)(k, ctx, lower)
}

min_survival_bonetti <- function(k, ctx)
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

# Column extremes of a matrix of counts (one draw per column), by max.col()
# on the transpose: one pass in compiled code, whatever the number of cells.
col_max <- function(counts) {
  if (nrow(counts) == 1L) return(counts[1L, ])
  tc <- t(counts)
  tc[cbind(seq_len(nrow(tc)), max.col(tc, ties.method = "first"))]
}

col_min <- function(counts) -col_max(-counts)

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

# Approximate quantiles of the largest and smallest count: the counts taken
# as independent binomials, P(max <= x) ~ prod_i P(N_i <= x) and
# P(min >= x) ~ prod_i P(N_i >= x) (negatively associated counts make these
# close, and exact for one cell); inverted by bisection on the cheap
# approximation.  Only a starting point for the exact search.
approx_quantile <- function(stat) function(ctx, target, lower.tail, log.p) {
  t <- if (log.p) exp(target) else target
  if (!lower.tail) t <- 1 - t
  n <- ctx$size
  p <- ctx$prob
  cdf <- if (stat == "max") {
    function(x) exp(sum(stats::pbinom(x, n, p, log.p = TRUE)))
  } else {
    function(x) -expm1(sum(stats::pbinom(x, n, p, lower.tail = FALSE, log.p = TRUE)))
  }
  vapply(t, function(ti) {
    a <- ctx$lo - 1
    b <- ctx$hi
    while (b - a > 1) {
      mid <- (a + b) %/% 2
      if (cdf(mid) >= ti) b <- mid else a <- mid
    }
    b
  }, numeric(1))
}

# Smallest and largest attainable value of each statistic; mpos is the number
# of cells with positive probability.
ceiling_div <- function(a, b) a %/% b + (a %% b > 0)

order_stats <- list(
  max = list(
    methods = c("corrado", "bonetti"),
    d = list(corrado = general_point(0L), bonetti = general_point(0L)),
    tail = list(corrado = general_tail(0L),
                bonetti = bonetti_tail(0L, function(k, ctx)
                  pmaxmultinom_bonetti(k, ctx$size, ctx$prob, FALSE, ctx$progress))),
    support = function(size, m, mpos, J) c(ceiling_div(size, mpos), size),
    guess = approx_quantile("max"),
    sim = function(counts, J) col_max(counts)
  ),
  min = list(
    methods = c("corrado", "bonetti"),
    d = list(corrado = general_point(1L), bonetti = general_point(1L)),
    tail = list(corrado = general_tail(1L),
                bonetti = bonetti_tail(1L, upper_fn = min_survival_bonetti)),
    support = function(size, m, mpos, J) {
      if (m == 1) c(size, size) else if (mpos < m) c(0, 0) else c(0, size %/% m)
    },
    guess = approx_quantile("min"),
    sim = function(counts, J) col_min(counts)
  ),
  range = list(
    methods = c("corrado", "bonetti"),
    d = list(corrado = general_point(2L), bonetti = general_point(2L)),
    tail = list(corrado = general_tail(2L),
                bonetti = bonetti_tail(2L, function(k, ctx)
                  prangemultinom_bonetti(k, ctx$size, ctx$prob, FALSE, ctx$progress))),
    support = function(size, m, mpos, J) {
      if (m == 1) c(0, 0)
      else if (mpos < m) c(ceiling_div(size, mpos), size)
      else c(as.numeric(size %% m != 0), size)
    },
    sim = function(counts, J) col_max(counts) - col_min(counts)
  ),
  Jlarge = list(
    methods = "bonetti",
    d = list(bonetti = function(k, ctx)
      .Call(`_Tallyrank_equi_highest_point`, as.numeric(k), ctx$size, ctx$m, ctx$J, TRUE)),
    tail = list(bonetti = function(k, ctx, lower)
      .Call(`_Tallyrank_equi_highest_tail`, as.numeric(k), ctx$size, ctx$m, ctx$J, lower, TRUE)),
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
       progress = progress, lo = support[1L], hi = support[2L],
       whole = whole_context("multinom", stat, prob))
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
# scale.  Both tails come from the statistic's tail function as logarithms,
# so small tails keep their relative precision and probabilities below the
# double range keep finite logarithms.  The quantile search uses exactly this
# function, so that a quantile of a returned probability gives back its value.
p_core <- function(ctx, k, lower.tail, log.p) {
  below <- k < ctx$lo
  above <- k >= ctx$hi
  inside <- !below & !above
  res <- numeric(length(k))
  res[if (lower.tail) above else below] <- 1
  u <- unique(k[inside])
  if (length(u) && ctx$method != "bonetti" && whole_wanted(ctx, length(u))) {
    # Many values: read them from the whole distribution.
    v <- whole_tail(ctx, u, lower.tail, log.p)
    if (log.p) res <- log(res)
    res[inside] <- v[match(k[inside], u)]
  } else if (length(u)) {
    # Far tails of the largest and smallest count from the marginals, the
    # rest by the statistic's tail function.
    lv <- if (ctx$method != "bonetti") far_tail(ctx, u, lower.tail) else rep(NA_real_, length(u))
    rest <- is.na(lv)
    if (any(rest)) lv[rest] <- ctx$st$tail[[ctx$method]](u[rest], ctx, lower.tail)
    lv <- pmin(lv, 0)
    res[inside] <- exp(lv)[match(k[inside], u)]
    if (log.p) {
      res <- log(res)
      res[inside] <- lv[match(k[inside], u)]
    }
  } else if (log.p) {
    res <- log(res)
  }
  res
}

# Point probabilities at whole numbers k inside the support, as logarithms:
# every statistic and method computes them directly, as sums of positive terms.
d_core <- function(ctx, k) pmin(ctx$st$d[[ctx$method]](k, ctx), 0)

d_order <- function(stat, x, size, prob, J = NULL, log, method, progress) {
  if (length(size) != 1L)
    return(by_size(d_order, stat, x, "x", size, prob, J, log = log, method = method,
                   progress = progress))
  x0 <- x
  x <- check_query(x, "x")
  log <- check_flag(log, "log")
  ctx <- order_context(stat, size, prob, J, method, progress)
  keep_shape(d_values(ctx, x, log), x0)
}

# Point probabilities at query values x (checked), with base R's conventions:
# NA stays NA, a non-integer value gives 0 with a warning, values outside the
# support give 0.  Shared by every family.
d_values <- function(ctx, x, log) {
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
  lres <- rep(-Inf, length(x))
  if (any(inside)) {
    if (ctx$lo == ctx$hi) {
      lres[inside] <- 0
    } else {
      u <- unique(k[inside])
      lv <- if (whole_wanted(ctx, length(u))) whole_table(ctx, log)$log_point[u + 1]
            else d_core(ctx, u)
      lres[inside] <- lv[match(k[inside], u)]
    }
  }
  res[!na] <- if (log) lres[!na] else exp(lres[!na])
  res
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
  keep_shape(q_values(ctx, p, lower.tail, log.p), p0)
}

# Quantiles at probabilities p (checked): NA stays NA, p outside [0, 1] (or
# above 0 on the log scale) gives NaN with a warning.  Shared by every family.
q_values <- function(ctx, p, lower.tail, log.p) {
  res <- p
  ok <- !is.na(p)
  bad <- ok & (if (log.p) p > 0 else p < 0 | p > 1)
  if (any(bad)) {
    res[bad] <- NaN
    warning("NaNs produced", call. = FALSE)
  }
  todo <- which(ok & !bad)
  if (length(todo)) res[todo] <- quantile_search(ctx, p[todo], lower.tail, log.p)
  res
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
  # Values computed along different paths may differ in the last few bits
  # where the distribution function is flat (two thresholds describing the
  # same event); a relative fuzz of 64 ulps, as qbinom uses, keeps the search
  # from stepping over such a flat stretch.
  fuzz <- 64 * .Machine$double.eps
  hit <- if (lower.tail) {
    if (log.p) function(v, t) v >= ifelse(t >= 0, 0, t + log1p(-fuzz))
    else function(v, t) v >= ifelse(t >= 1, 1, t * (1 - fuzz))
  } else {
    if (log.p) function(v, t) v <= t + log1p(fuzz) else function(v, t) v <= t * (1 + fuzz)
  }
  steps <- ceiling(log2(span + 1))
  if (length(unique(target)) * steps >= span ||
      (ctx$method != "bonetti" && whole_wanted(ctx, 3 * length(unique(target))))) {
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
  # Start near the answer where the statistic has an approximation: probe the
  # guess, then gallop away from it (steps 1, 2, 4, ...) until the answer is
  # bracketed, then bisect.  A good guess costs two or three evaluations in
  # place of log2 of the support's width.
  guess <- if (is.null(ctx$st$guess)) NULL else ctx$st$guess(ctx, target, lower.tail, log.p)
  probe <- if (is.null(guess)) rep(NA_real_, length(target)) else pmin(pmax(round(guess), lo), hi)
  step <- rep(1, length(target))
  dir <- rep(0, length(target))  # 0: first probe, -1 / +1: galloping down / up
  repeat {
    act <- which(b - a > 1)
    if (!length(act)) break
    gallop <- !is.na(probe[act])
    mid <- (a[act] + b[act]) %/% 2
    mid[gallop] <- pmin(pmax(probe[act][gallop], a[act][gallop] + 1), b[act][gallop] - 1)
    yes <- hit(cdf(mid), target[act])
    b[act[yes]] <- mid[yes]
    a[act[!yes]] <- mid[!yes]
    g <- act[gallop]
    y <- yes[gallop]
    # a probe that turns the direction has bracketed the answer: bisect from now on
    turned <- (dir[g] == -1 & !y) | (dir[g] == 1 & y)
    probe[g[turned]] <- NA
    go <- g[!turned]
    yg <- y[!turned]
    dir[go] <- ifelse(yg, -1, 1)
    probe[go] <- mid[gallop][!turned] + dir[go] * step[go]
    step[go] <- 2 * step[go]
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
