#' Tallyrank: exact distributions of multinomial order statistics
#'
#' When `size` trials fall independently into cells with probabilities
#' `prob`, the cells receive counts \eqn{N_1, \dots, N_m} adding up to `size`.
#' Tallyrank gives the exact distributions of the largest count, the smallest
#' count, the range (largest minus smallest, empty cells included) and the sum
#' of the `J` largest counts.  Each is also given for two more sampling
#' models: draws without replacement from an urn (multivariate
#' hypergeometric, [mvhyper_order]) and overdispersed counts
#' (Dirichlet-multinomial, [dirmnom_order]); the sum of the `J` largest counts
#' of the urn models is on [Jlargemultinom].
#'
#' @section User interface:
#' Each statistic has the four functions R users know from [stats::dbinom()]:
#' \tabular{ll}{
#'   largest count \tab [dmaxmultinom()], [pmaxmultinom()], [qmaxmultinom()], [rmaxmultinom()] \cr
#'   smallest count \tab [dminmultinom()], [pminmultinom()], [qminmultinom()], [rminmultinom()] \cr
#'   range \tab [drangemultinom()], [prangemultinom()], [qrangemultinom()], [rrangemultinom()] \cr
#'   sum of the `J` largest \tab [dJlargemultinom()], [pJlargemultinom()], [qJlargemultinom()], [rJlargemultinom()]
#' }
#' The urn models have the same four functions for each statistic, named with
#' `mvhyper` and `dirmnom` in place of `multinom` (for example
#' [pmaxmvhyper()] and [pmaxdirmnom()]).  [multinom.test()] gives exact
#' tests, and [size_for()] the number of trials a target probability needs.
#'
#' They check their arguments, scale `prob` to sum 1, follow base R's
#' conventions for query values (`NA`, non-integer values, `lower.tail`,
#' `log`, `log.p`), and choose the method: `method = "auto"` uses the
#' general method, which over equal cells takes the equal-cell method where
#' that is the cheaper exact one.  Both tails and the point probabilities
#' keep full relative precision, and `log.p = TRUE` gives finite logarithms
#' of probabilities below the double range.  See `vignette("tallyrank", package = "Tallyrank")` for
#' worked examples.
#'
#' @section Methods:
#' \describe{
#'   \item{`"corrado"`}{Truncated sequential conditioning (Corrado 2011) for
#'     any cell probabilities: the cells are added one at a time, each as a
#'     binomial draw from the trials still unassigned, and only configurations
#'     inside the bounds of the event are carried on.}
#'   \item{`"bonetti"`}{Combinatorial recursions over the number of cells
#'     holding a given count (Bonetti, Cirillo and Ogay 2019), for equal cell
#'     probabilities, with finished sub-results kept in memo tables for the
#'     session.}
#' }
#' The unchecked routines underneath are exported as [multinom_corrado] and
#' [multinom_bonetti] (for example [pmaxmultinom_corrado()]); they take a
#' vector of query values and return raw results without any validation.
#'
#' Use `citation("Tallyrank")` to cite the methods.
#'
#' @inherit maxmultinom references
#' @keywords internal
#' @useDynLib Tallyrank, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"
