# One registry of statistic x model, and one d/p/q/r body for all of them.
# The numbers come from the compiled catalogue, which knows the supports, the
# threshold rules, the algorithms and the quantile search; this file does R's
# part: argument checks (once per call), base R's conventions for query
# values, recycling of a vector size, progress, and simulation.

# ---- the registry ---------------------------------------------------------------

# Statistics: the catalogue's code, the methods that compute them, the models
# they are defined for, and how to read them off count vectors (one per
# column: simulated draws, or the observed counts of tests).
dist_stats <- list(
  max = list(code = 0L, label = "largest count", methods = c("corrado", "bonetti"),
             models = c("multinom", "mvhyper", "dirmnom"),
             of_counts = function(counts, J) col_max(counts)),
  min = list(code = 1L, label = "smallest count", methods = c("corrado", "bonetti"),
             models = c("multinom", "mvhyper", "dirmnom"),
             of_counts = function(counts, J) col_min(counts)),
  range = list(code = 2L, label = "range of the counts", methods = c("corrado", "bonetti"),
               models = c("multinom", "mvhyper", "dirmnom"),
               of_counts = function(counts, J) col_max(counts) - col_min(counts)),
  Jlarge = list(code = 3L, label = "sum of the J largest counts",
                methods = c("corrado", "bonetti"), models = c("multinom", "mvhyper", "dirmnom"),
                J = TRUE,
                of_counts = function(counts, J) col_top_sum(counts, J)),
  order = list(code = 4L, label = "j-th largest count", methods = "corrado",
               models = c("multinom", "mvhyper", "dirmnom"), J = "j",
               of_counts = function(counts, J) col_jth(counts, J)),
  occupancy = list(code = 5L, label = "number of cells holding at least at_least trials",
                   methods = "corrado", models = c("multinom", "mvhyper", "dirmnom"),
                   J = "at_least", of_counts = function(counts, J) as.integer(colSums(counts >= J)))
)

# The statistic's parameter, checked: J of the J largest (1 to m), the rank j
# of the order statistic (1 to m), the count at_least that a cell must reach
# (0 or more); NA for a statistic without one.
check_stat_param <- function(st, J, m) {
  if (isTRUE(st$J)) return(check_J(J, m))
  if (identical(st$J, "j")) return(check_count(J, "j", lower = 1, upper = m))
  if (identical(st$J, "at_least")) return(check_count(J, "at_least", lower = 0))
  NA_integer_
}

# Models: the catalogue's code; which of the two distribution arguments (a, b)
# of the exported functions is the number of trials and what it is called;
# how to check the other one (the parameters) and the number of trials given
# them; and how to draw count vectors.
dist_models <- list(
  multinom = list(code = 0L, size_at = 1L, size_name = "size",
                  params = function(prob) check_prob(prob),
                  sizes = function(size, params) check_sizes(size),
                  draw = function(nn, size, params) stats::rmultinom(nn, size, params)),
  mvhyper = list(code = 1L, size_at = 2L, size_name = "k",
                 params = function(n) check_balls(n),
                 sizes = function(k, params) check_drawn(k, params),
                 draw = function(nn, k, params) rmvhyper_counts(nn, params, k)),
  dirmnom = list(code = 2L, size_at = 1L, size_name = "size",
                 params = function(alpha) check_alpha(alpha),
                 sizes = function(size, params) check_sizes(size),
                 draw = function(nn, size, params) rdirmnom_counts(nn, size, params))
)

method_codes <- c(corrado = 0L, bonetti = 1L)

# ---- the distribution -----------------------------------------------------------

# Checks the distribution's arguments in the order of the exported
# functions' arguments and fixes what every computation needs: the model's
# parameters (probabilities scaled to sum 1), the sizes (a vector, recycled
# with the query values), J, the method and the progress flag.  `a` and `b`
# are the two distribution arguments as the user gave them.
dist_spec <- function(model, stat, a, b, J = NULL, method = "auto", progress = FALSE) {
  md <- dist_models[[model]]
  st <- dist_stats[[stat]]
  if (md$size_at == 1L) {
    size_arg <- a
    sizes <- md$sizes(a, NULL)
    params <- md$params(b)
  } else {
    size_arg <- b
    params <- md$params(a)
    sizes <- md$sizes(b, params)
  }
  m <- length(params)
  J <- check_stat_param(st, J, m)
  progress <- check_flag(progress, "progress")
  # "auto" for the sum of the J largest over equal cells: the cheaper exact
  # method, which depends on the size (see dist_at).
  asked_auto <- is.character(method) && !anyNA(method) &&
    (length(method) > 1L || identical(pmatch(method, c("auto", "corrado", "bonetti")), 1L))
  method <- if (model == "multinom") choose_method(method, params, st$methods) else "corrado"
  top_auto <- stat == "Jlarge" && model == "multinom" && asked_auto && equal_cells(params)
  # Only plain data: a spec travels with every piece sent to a worker.
  list(model = model, stat = stat, stat_code = st$code, model_code = md$code, params = params,
       m = m, sizes = sizes, size_arg = size_arg, J = J, method = method, progress = progress,
       top_auto = top_auto)
}

# The distribution at one size: its checked arguments and its support.
dist_at <- function(spec, size) {
  ctx <- spec
  ctx$size <- as.integer(size)
  s <- .Call(`_Tallyrank_dist_support`, spec$stat_code, spec$model_code, ctx$size, spec$params,
             if (is.na(spec$J)) 1L else spec$J)
  ctx$lo <- s[1L]
  ctx$hi <- s[2L]
  if (isTRUE(spec$top_auto))
    ctx$method <- if (.Call(`_Tallyrank_top_sum_auto_method`, ctx$size, spec$m, spec$J) == 1L)
      "bonetti" else "corrado"
  ctx
}

# The catalogue's point probabilities, tails or quantiles at `values`.
dist_call <- function(what, ctx, values, lower.tail = TRUE, log.p = FALSE) {
  stat <- ctx$stat_code
  model <- ctx$model_code
  method <- method_codes[[ctx$method]]
  J <- if (is.na(ctx$J)) 1L else ctx$J
  switch(what,
         point = .Call(`_Tallyrank_dist_log_point`, stat, model, method, values, ctx$size,
                       ctx$params, J, log.p),
         tail = .Call(`_Tallyrank_dist_tail`, stat, model, method, values, ctx$size,
                      ctx$params, J, lower.tail, log.p),
         quantile = .Call(`_Tallyrank_dist_quantile`, stat, model, method, values, ctx$size,
                          ctx$params, J, lower.tail, log.p))
}

# ---- values ---------------------------------------------------------------------

# Point probabilities at query values x (checked), with base R's conventions:
# NA stays NA, a non-integer value gives 0 with a warning, values outside the
# support give 0.  Every statistic and method computes them directly, as sums
# of positive terms.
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
    u <- unique(k[inside])
    lv <- run_values(ctx, u, function(ctx, v) dist_call("point", ctx, v, log.p = log))
    lres[inside] <- lv[match(k[inside], u)]
  }
  res[!na] <- if (log) lres[!na] else exp(lres[!na])
  res
}

# Distribution function at query values q (checked): P(T <= q) or P(T > q),
# or logarithms; NA stays NA.  Both tails are sums of positive terms.
p_values <- function(ctx, q, lower.tail, log.p) {
  u <- unique(q)
  v <- run_values(ctx, u, function(ctx, v)
    dist_call("tail", ctx, v, lower.tail, log.p))
  v[match(q, u)]
}

# Quantiles at probabilities p (checked): NA stays NA, p outside [0, 1] (or
# above 0 on the log scale) gives NaN with a warning.
q_values <- function(ctx, p, lower.tail, log.p) {
  res <- p
  ok <- !is.na(p)
  bad <- ok & (if (log.p) p > 0 else p < 0 | p > 1)
  if (any(bad)) {
    res[bad] <- NaN
    warning("NaNs produced", call. = FALSE)
  }
  todo <- which(ok & !bad)
  if (length(todo))
    res[todo] <- run_values(ctx, p[todo], function(ctx, v)
      dist_call("quantile", ctx, v, lower.tail, log.p))
  res
}

# ---- the d/p/q/r body -----------------------------------------------------------

# Applies `f(ctx, values)` to the query values, recycled with the sizes as
# dbinom() recycles them (each distinct size is one distribution); keeps the
# query's names and dimensions.  The whole call has one progress bar; many
# sizes are shared out on the user's future plan (map_pieces).  Each
# size group warns for itself; the same warning is given once.
over_sizes <- function(spec, query0, query, f) {
  open_bar(spec$progress, function() {
    sizes <- spec$sizes
    if (length(sizes) == 1L) return(keep_shape(f(dist_at(spec, sizes), query), query0))
    if (length(query) == 0L) return(f(dist_at(spec, sizes[1L]), query))
    n <- max(length(query), length(sizes))
    q <- rep_len(query, n)
    s <- rep_len(sizes, n)
    groups <- unname(split(seq_len(n), factor(s, levels = unique(s))))
    units <- lapply(groups, function(at) list(size = s[at[1L]], q = q[at]))
    seen <- character(0)
    out <- withCallingHandlers(
      map_pieces(units, lengths(groups), size_job(spec, f)),
      warning = function(w) {
        msg <- conditionMessage(w)
        if (msg %in% seen) invokeRestart("muffleWarning")
        seen <<- c(seen, msg)
      })
    res <- numeric(n)
    res[unlist(groups, use.names = FALSE)] <- unlist(out, use.names = FALSE)
    keep_shape(res, if (length(query) == n) query0 else spec$size_arg)
  })
}

# The job of one size: its distribution's values.
size_job <- function(spec, f) {
  force(spec)
  force(f)
  function(g) f(dist_at(spec, g$size), g$q)
}

d_dist <- function(model, stat, x, a, b, J = NULL, log = FALSE, method = "auto",
                   progress = FALSE) {
  x0 <- x
  x <- check_query(x, "x")
  log <- check_flag(log, "log")
  spec <- dist_spec(model, stat, a, b, J, method, progress)
  over_sizes(spec, x0, x, function(ctx, x) d_values(ctx, x, log))
}

p_dist <- function(model, stat, q, a, b, J = NULL, lower.tail = TRUE, log.p = FALSE,
                   method = "auto", progress = FALSE) {
  q0 <- q
  q <- check_query(q, "q")
  lower.tail <- check_flag(lower.tail, "lower.tail")
  log.p <- check_flag(log.p, "log.p")
  spec <- dist_spec(model, stat, a, b, J, method, progress)
  over_sizes(spec, q0, q, function(ctx, q) p_values(ctx, q, lower.tail, log.p))
}

q_dist <- function(model, stat, p, a, b, J = NULL, lower.tail = TRUE, log.p = FALSE,
                   method = "auto", progress = FALSE) {
  p0 <- p
  p <- check_query(p, "p")
  lower.tail <- check_flag(lower.tail, "lower.tail")
  log.p <- check_flag(log.p, "log.p")
  spec <- dist_spec(model, stat, a, b, J, method, progress)
  over_sizes(spec, p0, p, function(ctx, p) q_values(ctx, p, lower.tail, log.p))
}

r_dist <- function(model, stat, nn, a, b, J = NULL) {
  nn <- check_nn(nn)
  md <- dist_models[[model]]
  st <- dist_stats[[stat]]
  params <- md$params(if (md$size_at == 1L) b else a)
  size <- if (md$size_at == 1L) check_size(a) else check_drawn(b, params)
  J <- check_stat_param(st, J, length(params))
  chunk <- max(1L, as.integer(2^20 %/% length(params)))
  # Progress (when someone listens) by chunks of draws.
  open_bar(FALSE, function() {
    out <- integer(nn)
    start <- 1L
    while (start <= nn) {
      k <- min(chunk, nn - start + 1L)
      out[start:(start + k - 1L)] <- as.integer(st$of_counts(md$draw(k, size, params), J))
      start <- start + k
      if (!is.null(.bar$tick)) .bar$tick(.bar$share * k / nn)
    }
    out
  })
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

# ---- simulation helpers ---------------------------------------------------------

# Column extremes of a matrix of counts (one draw per column), by max.col()
# on the transpose: one pass in compiled code, whatever the number of cells.
col_max <- function(counts) {
  if (nrow(counts) == 1L) return(counts[1L, ])
  tc <- t(counts)
  tc[cbind(seq_len(nrow(tc)), max.col(tc, ties.method = "first"))]
}

col_min <- function(counts) -col_max(-counts)

# The j-th largest entry of every column.  With few distinct counts it is the
# number of levels t >= 1 that at least j cells reach; otherwise a radix sort
# of all columns at once.
col_jth <- function(counts, j) {
  m <- nrow(counts)
  if (j == 1L) return(col_max(counts))
  if (j == m) return(col_min(counts))
  top <- max(counts, 0L)
  if (top <= 32) {
    s <- integer(ncol(counts))
    for (t in seq_len(top)) s <- s + (colSums(counts >= t) >= j)
    return(as.integer(s))
  }
  step <- top + 1
  offset <- (seq_len(ncol(counts)) - 1) * step
  sorted <- matrix(sort.int(counts + rep(offset, each = m), method = "radix"), m)
  as.integer(sorted[m - j + 1L, ] - offset)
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
