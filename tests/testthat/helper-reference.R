# A reference for large n: P(lo <= every count <= hi) by sequential
# conditioning in R, each binomial weight taken from R's dbinom (Loader's
# saddle-point algorithm, accurate to a few units in the last place in
# relative terms and free of ratio recurrences), so it shares no arithmetic
# with the compiled engine.  Cost O(m n (hi - lo)) in vectorised R.
ref_window <- function(n, p, lo, hi) {
  m <- length(p)
  if (m == 1) return(as.numeric(lo <= n && n <= hi))
  tail <- rev(cumsum(rev(p)))
  k <- 0:n
  state <- ifelse(k >= lo & k <= hi, dbinom(k, n, p[1]), 0)
  for (i in seq_len(m - 2) + 1) {
    q <- p[i] / tail[i]
    nxt <- numeric(n + 1)
    for (j in which(state > 0) - 1) {
      top <- min(hi, n - j)
      if (lo > top) next
      kk <- lo:top
      nxt[j + kk + 1] <- nxt[j + kk + 1] + state[j + 1] * dbinom(kk, n - j, q)
    }
    state <- nxt
  }
  sum(state[(max(n - hi, 0):min(n, n - lo)) + 1])
}

# Thresholds spread over the body of a distribution: the first support
# values at which the cumulative values `cum` reach the given levels (none at
# all is an error, so a distribution that lost its mass cannot pass).
body_thresholds <- function(cum, support, levels = c(0.05, 0.5, 0.95)) {
  t <- vapply(levels, function(l) support[which(cum >= l)[1]], 0)
  stopifnot(!anyNA(t))
  unique(t)
}
