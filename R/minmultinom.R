#' Smallest count of a multinomial vector
#'
#' Density, distribution function, quantile function and random generation for
#' the smallest count \eqn{\min_i N_i} (empty cells included) when `size`
#' trials fall independently into cells with probabilities `prob`.
#'
#' @inheritSection maxmultinom Method
#'
#' @inheritSection maxmultinom Accuracy
#'
#' @inheritSection maxmultinom Cost
#'
#' @inheritParams maxmultinom
#' @return `dminmultinom()` gives point probabilities, `pminmultinom()` the
#'   distribution function, `qminmultinom()` the quantile function and
#'   `rminmultinom()` random values, with the conventions of [maxmultinom].
#' @inherit maxmultinom references
#' @seealso [maxmultinom], [rangemultinom], [Jlargemultinom].
#' @examples
#' ## Coupon collector: 30 draws of 10 equally likely coupons; probability
#' ## that every coupon has been seen, and that every one has been seen twice
#' pminmultinom(c(0, 1), size = 30, prob = rep(1/10, 10), lower.tail = FALSE)
#'
#' ## Unequal cells
#' dminmultinom(0:5, size = 30, prob = c(0.4, 0.3, 0.2, 0.1))
#' qminmultinom(0.5, size = 30, prob = c(0.4, 0.3, 0.2, 0.1))
#'
#' ## Plot: chance that all 10 coupons have been seen, against the number of draws
#' draws <- 10:80
#' plot(draws, pminmultinom(0, draws, rep(1/10, 10), lower.tail = FALSE), type = "s",
#'      xlab = "draws", ylab = "P(every coupon seen)")
#' @name minmultinom
NULL

#' @rdname minmultinom
#' @export
dminmultinom <- function(x, size, prob, log = FALSE,
                         method = c("auto", "corrado", "bonetti"), progress = FALSE)
  d_dist("multinom", "min", x, size, prob, log = log, method = method, progress = progress)

#' @rdname minmultinom
#' @export
pminmultinom <- function(q, size, prob, lower.tail = TRUE, log.p = FALSE,
                         method = c("auto", "corrado", "bonetti"), progress = FALSE)
  p_dist("multinom", "min", q, size, prob, lower.tail = lower.tail, log.p = log.p,
          method = method, progress = progress)

#' @rdname minmultinom
#' @export
qminmultinom <- function(p, size, prob, lower.tail = TRUE, log.p = FALSE,
                         method = c("auto", "corrado", "bonetti"), progress = FALSE)
  q_dist("multinom", "min", p, size, prob, lower.tail = lower.tail, log.p = log.p,
          method = method, progress = progress)

#' @rdname minmultinom
#' @export
rminmultinom <- function(nn, size, prob)
  r_dist("multinom", "min", nn, size, prob)
