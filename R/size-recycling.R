# Vectorised `size` for the d/p/q functions.  Query values and sizes are
# recycled to a common length as dbinom() recycles them; `prob` (and `J`)
# stay one distribution.  Each distinct size is one computation: one context,
# one call of the scalar-size machinery on the query values that go with it,
# so that the memo tables and the distinct-value sharing inside each call work
# as they do for a single size.

# `fun` is d_order, p_order or q_order; `query` the first argument under the
# name `qname`; `...` the remaining arguments of `fun` after `size` and `prob`.
by_size <- function(fun, stat, query, qname, size, prob, J, ...) {
  check_query(query, qname)
  size0 <- size
  size <- check_sizes(size)
  # An empty query gives an empty result, after every argument is checked.
  if (length(query) == 0L) return(fun(stat, query, size[1L], prob, J, ...))
  n <- max(length(query), length(size))
  q <- rep_len(as.vector(query), n)
  s <- rep_len(size, n)
  res <- numeric(n)
  seen <- character(0)
  # Each group warns for itself; the same warning is given once.
  res <- withCallingHandlers({
    for (v in unique(s)) {
      at <- s == v
      res[at] <- fun(stat, q[at], v, prob, J, ...)
    }
    res
  }, warning = function(w) {
    msg <- conditionMessage(w)
    if (msg %in% seen) invokeRestart("muffleWarning")
    seen <<- c(seen, msg)
  })
  # Attributes as in R's arithmetic: from the query if it has the result's
  # length, from the sizes otherwise.
  keep_shape(res, if (length(query) == n) query else size0)
}
