# The fourteen vectorised distribution functions.  Each passes its arguments
# straight to its registered routine: the compiled drivers validate nothing and
# every decision about query values belongs to the kernels.

#' Order statistics of multinomial counts, any cell probabilities
#'
#' Point (`d...`) and cumulative (`p...`) probabilities of the largest count,
#' the smallest count and the range (largest minus smallest, empty cells
#' included) when `size` trials fall into cells with probabilities `prob`.
#'
#' The method is truncated sequential conditioning: cells are added one at a
#' time, each as a binomial draw from the trials still unassigned, and only
#' configurations inside the bounds of the event are carried on.  Every term
#' inside the bounds is computed, so results are exact up to rounding.  The
#' cost of one cumulative value is about \eqn{m n^2 / 2} multiply-adds for
#' `size` \eqn{= n} over \eqn{m} cells; a range value costs about \eqn{2n} of
#' those.
#'
#' @section Accuracy:
#' Every row of binomial weights is anchored at its most probable count by the
#' saddle-point form of the binomial probability (Loader's, as in
#' [stats::dbinom()]), whose error is a few ulps at any `size`, and extended by
#' ratios of neighbouring terms; rows and states are pruned to the counts that
#' can matter, with a bound on the dropped mass kept below `1e-15` of the
#' result.  The cumulative values are therefore accurate to a few units of
#' `1e-15` relative at any `size` (`pmaxmultinom_corrado()` at
#' \eqn{n = 2000} agrees with [stats::pbinom()] to the last digit).  These functions keep their
#' defined arithmetic otherwise: upper tails are complements and point
#' probabilities differences of cumulative values, so small ones carry
#' absolute, not relative, errors of about `1e-15`; [maxmultinom] and its
#' siblings give both tails with full relative accuracy.
#'
#' These functions validate nothing: `prob` is used as given (the first entry
#' unchanged, the later entries sharing `1 - prob[1]` in proportion), and query
#' values that are negative, fractional, missing or above `size` give the
#' documented boundary values (0 or 1 for cumulative probabilities, 0 for point
#' probabilities).
#'
#' @param x Vector of query values.
#' @param size Number of trials \eqn{n}.
#' @param prob Vector of cell probabilities.
#' @param log_scale If `TRUE`, natural logarithms of the probabilities are
#'   returned.
#' @param progress If `TRUE`, a text progress bar is shown on the console.
#' @return A numeric vector of the length of `x`, without attributes; a
#'   zero-length vector if the computation was interrupted before an element.
#' @references Corrado, C. J. (2011). The exact distribution of the maximum,
#'   minimum and the range of multinomial/Dirichlet and multivariate
#'   hypergeometric frequencies. \emph{Statistics and Computing} 21, 349--359.
#' @examples
#' pmaxmultinom_corrado(0:6, size = 6, prob = c(0.5, 0.3, 0.2))
#' dminmultinom_corrado(0:2, size = 6, prob = c(0.5, 0.3, 0.2))
#' drangemultinom_corrado(0:6, size = 6, prob = c(0.5, 0.3, 0.2))
#' @name multinom_corrado
NULL

#' @rdname multinom_corrado
#' @export
dmaxmultinom_corrado <- function(x, size, prob, log_scale = FALSE, progress = FALSE)
  .Call(`_Tallyrank_dmaxmultinom_corrado`, x, size, prob, log_scale, progress)

#' @rdname multinom_corrado
#' @export
pmaxmultinom_corrado <- function(x, size, prob, log_scale = FALSE, progress = FALSE)
  .Call(`_Tallyrank_pmaxmultinom_corrado`, x, size, prob, log_scale, progress)

#' @rdname multinom_corrado
#' @export
dminmultinom_corrado <- function(x, size, prob, log_scale = FALSE, progress = FALSE)
  .Call(`_Tallyrank_dminmultinom_corrado`, x, size, prob, log_scale, progress)

#' @rdname multinom_corrado
#' @export
pminmultinom_corrado <- function(x, size, prob, log_scale = FALSE, progress = FALSE)
  .Call(`_Tallyrank_pminmultinom_corrado`, x, size, prob, log_scale, progress)

#' @rdname multinom_corrado
#' @export
drangemultinom_corrado <- function(x, size, prob, log_scale = FALSE, progress = FALSE)
  .Call(`_Tallyrank_drangemultinom_corrado`, x, size, prob, log_scale, progress)

#' @rdname multinom_corrado
#' @export
prangemultinom_corrado <- function(x, size, prob, log_scale = FALSE, progress = FALSE)
  .Call(`_Tallyrank_prangemultinom_corrado`, x, size, prob, log_scale, progress)

#' Order statistics of multinomial counts, equiprobable cells
#'
#' Point (`d...`) and cumulative (`p...`) probabilities of the largest count,
#' the smallest count, the range and the sum of the `J` largest counts when
#' `size` trials fall into `length(prob)` cells of equal probability.  Only the
#' length of `prob` is read.
#'
#' The method is a set of combinatorial recursions over the number of cells
#' holding a given count.  Finished sub-results of the maximum and minimum
#' recursions are kept in memo tables for the life of the R session, so later
#' calls with the same `size` and number of cells are fast and give identical
#' results.  The descents of the range are not kept: every call for the range
#' costs about as much as the first.
#'
#' @inheritParams multinom_corrado
#' @param prob Vector whose length is the number of cells; its values are not
#'   read.
#' @param J Number of largest counts summed.
#' @return A numeric vector of the length of `x`, without attributes; a
#'   zero-length vector if the computation was interrupted before an element.
#' @references Bonetti, M., Cirillo, P. and Ogay, A. (2019). Computing the
#'   exact distributions of some functions of the ordered multinomial counts:
#'   maximum, minimum, range and sums of order statistics. \emph{Royal Society
#'   Open Science} 6, 190198.
#' @examples
#' pmaxmultinom_bonetti(0:6, size = 6, prob = rep(1/3, 3))
#' dminmultinom_bonetti(0:2, size = 6, prob = rep(1/3, 3))
#' dJlargemultinom_bonetti(0:6, size = 6, prob = rep(1/4, 4), J = 3)
#' @name multinom_bonetti
NULL

#' @rdname multinom_bonetti
#' @export
dmaxmultinom_bonetti <- function(x, size, prob, log_scale = FALSE, progress = FALSE)
  .Call(`_Tallyrank_dmaxmultinom_bonetti`, x, size, prob, log_scale, progress)

#' @rdname multinom_bonetti
#' @export
pmaxmultinom_bonetti <- function(x, size, prob, log_scale = FALSE, progress = FALSE)
  .Call(`_Tallyrank_pmaxmultinom_bonetti`, x, size, prob, log_scale, progress)

#' @rdname multinom_bonetti
#' @export
dminmultinom_bonetti <- function(x, size, prob, log_scale = FALSE, progress = FALSE)
  .Call(`_Tallyrank_dminmultinom_bonetti`, x, size, prob, log_scale, progress)

#' @rdname multinom_bonetti
#' @export
pminmultinom_bonetti <- function(x, size, prob, log_scale = FALSE, progress = FALSE)
  .Call(`_Tallyrank_pminmultinom_bonetti`, x, size, prob, log_scale, progress)

#' @rdname multinom_bonetti
#' @export
drangemultinom_bonetti <- function(x, size, prob, log_scale = FALSE, progress = FALSE)
  .Call(`_Tallyrank_drangemultinom_bonetti`, x, size, prob, log_scale, progress)

#' @rdname multinom_bonetti
#' @export
prangemultinom_bonetti <- function(x, size, prob, log_scale = FALSE, progress = FALSE)
  .Call(`_Tallyrank_prangemultinom_bonetti`, x, size, prob, log_scale, progress)

#' @rdname multinom_bonetti
#' @export
dJlargemultinom_bonetti <- function(x, size, prob, J, log_scale = FALSE, progress = FALSE)
  .Call(`_Tallyrank_dJlargemultinom_bonetti`, x, size, prob, J, log_scale, progress)

#' @rdname multinom_bonetti
#' @export
pJlargemultinom_bonetti <- function(x, size, prob, J, log_scale = FALSE, progress = FALSE)
  .Call(`_Tallyrank_pJlargemultinom_bonetti`, x, size, prob, J, log_scale, progress)
