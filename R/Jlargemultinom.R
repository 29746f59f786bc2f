#' Sum of the J largest counts of a multinomial vector
#'
#' Density, distribution function, quantile function and random generation for
#' \eqn{T_J}, the sum of the `J` largest counts, when `size` trials fall
#' independently into cells of equal probability.  `J = 1` gives the largest
#' count; `J` equal to the number of cells gives `size` with certainty.
#'
#' @section Method:
#' The only method is `"bonetti"` (Bonetti, Cirillo and Ogay 2019), which
#' enumerates the non-increasing sequences of the high counts and completes
#' each with the distribution of the largest of the remaining counts.  It needs
#' equal cell probabilities: only the length of `prob` matters, and a `prob`
#' whose entries differ (relative tolerance `1e-12`) is an error.  `method`
#' exists for symmetry with the other families and accepts `"auto"` and
#' `"bonetti"`.  For unequal cell probabilities there is no exact method here:
#' only simulation, with `rJlargemultinom()`, which accepts any `prob`.
#'
#' @section Accuracy:
#' The distribution, its tails and its point probabilities are computed from
#' the point probabilities \eqn{P(T_J = s)}{P(T_J = s)} of every value, each a
#' sum of positive terms formed on the log scale (ratios of Poisson
#' probabilities in saddle-point form, no log-gamma cancellation), and each
#' tail is a sum of them: both tails keep full relative precision, and
#' `log.p = TRUE` gives finite logarithms below the double range.  Against
#' exact rational enumeration (up to 60 trials over up to 10 cells) every
#' value is within `2.5e-15` relative; for example
#' `pJlargemultinom(150, 200, rep(0.1, 10), J = 3, lower.tail = FALSE)` is
#' 5.96e-38.
#'
#' @section Cost:
#' The enumeration is not memoised (its leaves share the memo table of the
#' largest count) and grows quickly with `size`, the number of cells and `J`;
#' tens of trials over tens of cells take well under a second.  Quantiles use
#' bisection over the support; random generation sorts the simulated counts
#' and costs about \eqn{O(m \log m \cdot nn)}{O(m log(m) nn)}.
#'
#' @inheritParams maxmultinom
#' @param J Number of largest counts summed: a whole number from 1 to the
#'   number of cells.
#' @param method `"auto"` or `"bonetti"`; see Method.
#' @return `dJlargemultinom()` gives point probabilities, `pJlargemultinom()`
#'   the distribution function, `qJlargemultinom()` the quantile function and
#'   `rJlargemultinom()` random values, with the conventions of [maxmultinom].
#' @inherit maxmultinom references
#' @seealso [maxmultinom], [minmultinom], [rangemultinom].
#' @examples
#' ## 20 balls into 6 bins: how many land in the two fullest bins?
#' dJlargemultinom(7:20, size = 20, prob = rep(1/6, 6), J = 2)
#' qJlargemultinom(c(0.05, 0.5, 0.95), size = 20, prob = rep(1/6, 6), J = 2)
#' pJlargemultinom(12, size = 20, prob = rep(1/6, 6), J = 2, lower.tail = FALSE)
#'
#' ## Plot: share of 20 balls in the J fullest of 6 bins, J = 1, 2, 3
#' t <- 3:20
#' d <- sapply(1:3, function(J) dJlargemultinom(t, 20, rep(1/6, 6), J = J))
#' matplot(t, d, type = "b", pch = 19, lty = 1, col = 1:3,
#'         xlab = "balls in the J fullest bins", ylab = "probability")
#' legend("topright", paste("J =", 1:3), col = 1:3, lty = 1, bty = "n")
#'
#' ## Unequal cells: only simulation
#' table(rJlargemultinom(1000, size = 20, prob = c(0.3, 0.2, 0.2, 0.1, 0.1, 0.1), J = 2))
#' @name Jlargemultinom
NULL

#' @rdname Jlargemultinom
#' @export
dJlargemultinom <- function(x, size, prob, J, log = FALSE,
                            method = c("auto", "bonetti"), progress = FALSE)
  d_dist("multinom", "Jlarge", x, size, prob, J = J, log = log, method = method,
         progress = progress)

#' @rdname Jlargemultinom
#' @export
pJlargemultinom <- function(q, size, prob, J, lower.tail = TRUE, log.p = FALSE,
                            method = c("auto", "bonetti"), progress = FALSE)
  p_dist("multinom", "Jlarge", q, size, prob, J = J, lower.tail = lower.tail, log.p = log.p,
          method = method, progress = progress)

#' @rdname Jlargemultinom
#' @export
qJlargemultinom <- function(p, size, prob, J, lower.tail = TRUE, log.p = FALSE,
                            method = c("auto", "bonetti"), progress = FALSE)
  q_dist("multinom", "Jlarge", p, size, prob, J = J, lower.tail = lower.tail, log.p = log.p,
          method = method, progress = progress)

#' @rdname Jlargemultinom
#' @export
rJlargemultinom <- function(nn, size, prob, J)
  r_dist("multinom", "Jlarge", nn, size, prob, J = J)
