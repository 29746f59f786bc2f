#' Range of the counts of a multinomial vector
#'
#' Density, distribution function, quantile function and random generation for
#' the range \eqn{\max_i N_i - \min_i N_i} (empty cells included) when `size`
#' trials fall independently into cells with probabilities `prob`.
#'
#' @inheritSection maxmultinom Method
#'
#' @inheritSection maxmultinom Accuracy
#'
#' @inheritSection maxmultinom Cost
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
  d_dist("multinom", "range", x, size, prob, log = log, method = method, progress = progress)

#' @rdname rangemultinom
#' @export
prangemultinom <- function(q, size, prob, lower.tail = TRUE, log.p = FALSE,
                           method = c("auto", "corrado", "bonetti"), progress = FALSE)
  p_dist("multinom", "range", q, size, prob, lower.tail = lower.tail, log.p = log.p,
          method = method, progress = progress)

#' @rdname rangemultinom
#' @export
qrangemultinom <- function(p, size, prob, lower.tail = TRUE, log.p = FALSE,
                           method = c("auto", "corrado", "bonetti"), progress = FALSE)
  q_dist("multinom", "range", p, size, prob, lower.tail = lower.tail, log.p = log.p,
          method = method, progress = progress)

#' @rdname rangemultinom
#' @export
rrangemultinom <- function(nn, size, prob)
  r_dist("multinom", "range", nn, size, prob)
