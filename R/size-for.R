#' Smallest number of trials for a given chance of a large (or small) count
#'
#' `size_for()` answers the birthday-type question "how many trials are
#' needed before the statistic reaches `k` with probability at least
#' `target`?": the smallest `size` \eqn{n} with
#' \eqn{P(T_n \ge k) \ge}{P(T_n >= k) >=} `target`, where \eqn{T_n} is the
#' largest count, the smallest count or the sum of the `J` largest counts of
#' \eqn{n} trials over cells with probabilities `prob`.  For the largest count
#' and equal cells this is the exact counterpart of [stats::qbirthday()], which
#' is exact for `k = 2` only.
#'
#' Each of the three statistics can only grow when a trial is added, so
#' \eqn{P(T_n \ge k)}{P(T_n >= k)} does not decrease in \eqn{n} and the answer
#' is found by bisection: the size is doubled until the probability reaches
#' `target`, then the bracket is halved, about \eqn{2 \log_2 n}{2 log2(n)}
#' evaluations of the upper tail `p*multinom(k - 1, n, prob, lower.tail =
#' FALSE)` in all.  For the largest count the doubling stops at
#' \eqn{m (k - 1) + 1}{m(k - 1) + 1} trials (\eqn{m} cells of positive
#' probability), where some cell must hold `k`.  The range is not monotone in
#' the number of trials and is not offered.
#'
#' @param target Vector of probabilities in \eqn{[0, 1]}.
#' @param k Vector of counts (non-negative whole numbers); recycled with
#'   `target`.
#' @param prob Vector of cell probabilities, scaled to sum 1 as in
#'   [stats::dmultinom()].
#' @param statistic `"max"` (the default), `"min"` or `"Jlarge"`.
#' @param J For `statistic = "Jlarge"`, the number of largest counts summed.
#' @param method As in [pmaxmultinom()].
#' @return An integer vector (a double vector where an answer is `Inf` or
#'   `NaN`) of the length of the longer of `target` and `k`: the smallest size
#'   reaching each target.  A target of 0, or a `k` the statistic always
#'   reaches, gives 0.  `Inf` is returned when no finite size reaches the
#'   target: the smallest count with a cell of probability 0 and `k > 0`, or
#'   with `target = 1` and more than one cell.  A target outside
#'   \eqn{[0, 1]} gives `NaN` with a warning, `NA` gives `NA`.
#' @seealso [maxmultinom], [stats::qbirthday()].
#' @examples
#' ## Smallest group in which some birthday is shared by 3 or more people
#' ## with probability 1/2 and 9/10 (365 equally likely days)
#' size_for(c(0.5, 0.9), k = 3, prob = rep(1/365, 365))
#' ## qbirthday() approximates the first
#' qbirthday(0.5, coincident = 3)
#'
#' ## Coupon collector: draws needed to see each of 10 coupons at least once
#' ## with probability 0.95
#' size_for(0.95, k = 1, prob = rep(1/10, 10), statistic = "min")
#'
#' ## Plot: the group size needed for a k-fold shared birthday
#' k <- 2:5
#' plot(k, size_for(0.5, k, rep(1/365, 365)), type = "b", pch = 19,
#'      xlab = "people sharing a birthday", ylab = "group size for probability 1/2")
#' @export
size_for <- function(target, k, prob, statistic = c("max", "min", "Jlarge"), J = NULL,
                     method = "auto") {
  statistic <- match_statistic(statistic, c("max", "min", "Jlarge"))
  check_query(target, "target")
  if (!(is.numeric(k) || is.logical(k)) || anyNA(k) || any(!is.finite(k)) ||
      any(k != floor(k)) || any(k < 0) || any(k > .Machine$integer.max))
    arg_error("k", "a vector of whole numbers from 0 (no NA)")
  # Checks prob, J and method once, before any computation.
  spec <- dist_spec("multinom", statistic, 0L, prob, J, method)
  n <- if (length(target) && length(k)) max(length(target), length(k)) else 0L
  target <- rep_len(as.vector(target, "double"), n)
  k <- rep_len(as.integer(k), n)
  bad <- !is.na(target) & (target < 0 | target > 1)
  if (any(bad)) warning("NaNs produced", call. = FALSE)
  mpos <- sum(spec$params > 0)
  # P(T >= k) at n trials, remembered across the targets of one call.
  memo <- new.env(hash = TRUE, parent = emptyenv())
  tail_at <- function(kk, size) {
    key <- paste(kk, size)
    v <- memo[[key]]
    if (is.null(v)) {
      v <- p_values(dist_at(spec, size), kk - 1, lower.tail = FALSE, log.p = FALSE)
      assign(key, v, envir = memo)
    }
    v
  }
  one <- function(t, kk) {
    if (is.na(t)) return(NA_real_)
    if (t < 0 || t > 1) return(NaN)
    if (t == 0 || kk == 0) return(0)
    if (statistic == "min" && (mpos < spec$m || (t == 1 && spec$m > 1))) return(Inf)
    # Sizes below which the statistic cannot reach kk (the answer is above lo).
    lo <- switch(statistic, max = kk - 1, min = spec$m * kk - 1, Jlarge = kk - 1)
    cap <- if (statistic == "max") mpos * (kk - 1) + 1 else .Machine$integer.max
    hi <- max(lo + 1, 1)
    while (tail_at(kk, hi) < t) {
      if (hi >= cap) return(Inf)
      lo <- hi
      hi <- min(2 * hi, cap)
    }
    while (hi - lo > 1) {
      mid <- (lo + hi) %/% 2
      if (tail_at(kk, mid) >= t) hi <- mid else lo <- mid
    }
    hi
  }
  res <- mapply(one, target, k, USE.NAMES = FALSE)
  if (length(res) && all(is.finite(res))) res <- as.integer(res)
  if (!length(res)) res <- integer(0)
  res
}

# match.arg() for the statistic, with this package's error message.
match_statistic <- function(statistic, choices) {
  if (identical(statistic, choices)) return(choices[1L])
  if (!is.character(statistic) || length(statistic) != 1L || is.na(statistic) ||
      is.na(hit <- pmatch(statistic, choices)))
    arg_error("statistic", paste0("one of ", paste0('"', choices, '"', collapse = ", ")))
  choices[hit]
}
