#' Range of the counts of a multinomial vector
#'
#' Density, distribution function, quantile function and random generation for
#' the range \eqn{\max_i N_i - \min_i N_i} (empty cells included) when `size`
#' trials fall independently into cells with probabilities `prob`.
#'
#' @inheritSection maxmultinom Method
#'
#' @section Accuracy:
#' Both methods are exact up to floating-point rounding.  With `"corrado"` the
#' distribution function is a sum of joint probabilities of the largest and
#' smallest count with alternating signs, and with `"bonetti"` a sum of
#' recursion terms formed in log space; both have absolute errors of a few
#' units of `1e-15` for moderate `size`; where the true upper tail
#' is smaller than that, the computed distribution function can step down by
#' such amounts, and quantiles there are not meaningful.  The upper tail is \eqn{1 - P(X \le
#' q)}{1 - P(X <= q)} and loses relative accuracy below about `1e-12`.  The accuracy of `"corrado"` for
#' large `size` is stated in [multinom_corrado].
#'
#' @section Cost:
#' The range is the most expensive statistic.  With `"corrado"`, \eqn{P(X \le
#' r)}{P(X <= r)} takes \eqn{2(n - r) + 3} joint evaluations of about \eqn{m
#' n^2/2} multiply-adds each, so up to about \eqn{m n^3} in all (\eqn{n} =
#' `size`, \eqn{m} cells); a point probability costs two cumulative values.
#' With `"bonetti"` the recursion is not memoised and its cost grows quickly
#' with \eqn{n}, \eqn{m} and \eqn{r}; for large problems `method = "corrado"`
#' can be faster even with equal cells.  Quantiles use bisection (about
#' \eqn{\log_2 n}{log2(n)} cumulative values); random generation costs
#' \eqn{O(m \cdot nn)}{O(m nn)}.
#'
#' @inheritParams maxmultinom
#' @return `drangemultinom()` gives point probabilities, `prangemultinom()` the
#'   distribution function, `qrangemultinom()` the quantile function and
#'   `rrangemultinom()` random values, with the conventions of [maxmultinom].
#' @inherit maxmultinom references
#' @seealso [maxmultinom], [minmultinom], [Jlargemultinom].
#' @examples
#' ## 40 trials over 4 cells: how uneven do the counts get?
#' drangemultinom(0:12, size = 40, prob = rep(1/4, 4))
#' qrangemultinom(c(0.5, 0.95), size = 40, prob = rep(1/4, 4))
#' prangemultinom(10, size = 40, prob = c(0.3, 0.3, 0.2, 0.2), lower.tail = FALSE)
#'
#' ## Plot: distribution functions of the range, equal and unequal cells
#' r <- 0:25
#' plot(r, prangemultinom(r, 40, rep(1/4, 4)), type = "s",
#'      xlab = "range of the counts", ylab = "P(range <= r)")
#' lines(r, prangemultinom(r, 40, c(0.3, 0.3, 0.2, 0.2)), type = "s", col = 2)
#' legend("bottomright", c("equal", "unequal"), col = 1:2, lty = 1, bty = "n")
#' @name rangemultinom
NULL

#' @rdname rangemultinom
#' @export
drangemultinom <- function(x, size, prob, log = FALSE,
                           method = c("auto", "corrado", "bonetti"), progress = FALSE)
  d_order("range", x, size, prob, log = log, method = method, progress = progress)

#' @rdname rangemultinom
#' @export
prangemultinom <- function(q, size, prob, lower.tail = TRUE, log.p = FALSE,
                           method = c("auto", "corrado", "bonetti"), progress = FALSE)
  p_order("range", q, size, prob, lower.tail = lower.tail, log.p = log.p,
          method = method, progress = progress)

#' @rdname rangemultinom
#' @export
qrangemultinom <- function(p, size, prob, lower.tail = TRUE, log.p = FALSE,
                           method = c("auto", "corrado", "bonetti"), progress = FALSE)
  q_order("range", p, size, prob, lower.tail = lower.tail, log.p = log.p,
          method = method, progress = progress)

#' @rdname rangemultinom
#' @export
rrangemultinom <- function(nn, size, prob)
  r_order("range", nn, size, prob)
