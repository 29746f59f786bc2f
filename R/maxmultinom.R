#' Largest count of a multinomial vector
#'
#' Density, distribution function, quantile function and random generation for
#' the largest count \eqn{\max_i N_i} when `size` trials fall independently
#' into cells with probabilities `prob`.
#'
#' @section Method:
#' `method = "corrado"` is truncated sequential conditioning (Corrado 2011):
#' cells are added one at a time, each as a binomial draw from the trials still
#' unassigned, and only configurations inside the bounds of the event are
#' carried on.  It accepts any cell probabilities.  `method = "bonetti"`
#' (Bonetti, Cirillo and Ogay 2019) uses combinatorial recursions over the
#' number of cells holding a given count and needs equal cell probabilities;
#' its sub-results are kept in memo tables for the rest of the R session.
#' `"auto"` (the default) takes `"bonetti"` when all entries of `prob` are equal
#' (to a relative tolerance of `1e-12`) and `"corrado"` otherwise; asking for
#' `"bonetti"` with unequal probabilities is an error.
#'
#' @section Accuracy:
#' Both methods are exact up to floating-point rounding: every term of the
#' event is computed, nothing is approximated or truncated by a tolerance.
#' Point probabilities are differences of neighbouring cumulative values, so
#' their absolute error is that of the cumulative values (about `1e-15`), and
#' upper tails computed as `1 - P(X <= q)` (here: `lower.tail = FALSE`) lose
#' relative accuracy once they fall below about `1e-12`.  The accuracy of `"corrado"` for
#' large `size` is stated in [multinom_corrado].
#'
#' @section Cost:
#' One cumulative value with `"corrado"` costs about \eqn{m n^2/2}
#' multiply-adds for \eqn{n} = `size` trials and \eqn{m} cells (a fraction of
#' a second for \eqn{n} in the hundreds and \eqn{m} in the tens); a point
#' probability costs two.  With `"bonetti"` the first evaluation for a given
#' \eqn{n} and \eqn{m} fills the memo tables and later ones are mostly look-ups.
#' Quantiles are found by bisection over the support: about
#' \eqn{\log_2 n}{log2(n)} rounds, each evaluating the distribution function
#' once at the distinct midpoints for all of `p`; when `p` is so long that this
#' would cost more, the distribution function is evaluated once over the whole
#' support.
#' Random generation draws `nn` multinomial vectors with [stats::rmultinom()]
#' (in chunks of about a million counts) and costs \eqn{O(m \cdot nn)}{O(m nn)}.
#'
#' @param x,q Vector of counts (quantiles).
#' @param p Vector of probabilities.
#' @param nn Number of random values to return; if `length(nn) > 1`, the
#'   length is taken to be the number required (as in [stats::rbinom()]).
#' @param size Number of trials \eqn{n}: non-negative whole numbers.  In the
#'   `d`, `p` and `q` functions a vector is recycled with the first argument
#'   as in [stats::dbinom()] (the result has the longer length); `r` functions
#'   take a single number.
#' @param prob Vector of cell probabilities, finite and non-negative, not all
#'   zero; it is scaled to sum to 1 as in [stats::dmultinom()].  Its length is
#'   the number of cells \eqn{m}.
#' @param log,log.p If `TRUE`, probabilities are given as natural logarithms.
#' @param lower.tail If `TRUE` (default), probabilities are \eqn{P(X \le q)}{P(X <= q)};
#'   otherwise \eqn{P(X > q)}.
#' @param method `"auto"`, `"corrado"` or `"bonetti"`; see Method.
#' @param progress If `TRUE`, the compiled routines show a text progress bar
#'   on the console.
#'
#' @return `dmaxmultinom()` gives point probabilities, `pmaxmultinom()` the
#'   distribution function, `qmaxmultinom()` the quantile function (the
#'   smallest \eqn{x} with \eqn{P(X \le x) \ge p}{P(X <= x) >= p}) and
#'   `rmaxmultinom()` an integer vector of random values.  The results of `d`,
#'   `p` and `q` have the length (and names or dimensions) of the first
#'   argument, or of `size` when that is longer.  As in base R, `NA` query values give `NA`, a non-integer `x`
#'   gives 0 with a warning, `q` is rounded down, and `p` outside \eqn{[0, 1]}
#'   gives `NaN` with a warning.  The quantile function inverts the
#'   distribution function as computed: `p = 0` gives the smallest attainable
#'   value and `p = 1` the first value whose computed cumulative probability is
#'   1 (below `size` when the probabilities of larger values are negligible in
#'   double precision), so that `qmaxmultinom(pmaxmultinom(k, ...), ...)` gives
#'   back `k` wherever the computed distribution function increases at `k`.
#'
#' @references Corrado, C. J. (2011). The exact distribution of the maximum,
#'   minimum and the range of Multinomial/Dirichlet and Multivariate
#'   Hypergeometric frequencies. \emph{Statistics and Computing} 21(3),
#'   349--359.
#'
#'   Bonetti, M., Cirillo, P. and Ogay, A. (2019). Computing the exact
#'   distributions of some functions of the ordered multinomial counts:
#'   maximum, minimum, range and sums of order statistics. \emph{Royal Society
#'   Open Science} 6(10), 190198.
#'
#' @seealso [minmultinom], [rangemultinom], [Jlargemultinom] for the other
#'   statistics; [multinom_corrado] and [multinom_bonetti] for the underlying
#'   unchecked routines.
#'
#' @examples
#' ## 60 rolls of a fair die: how often does some face come up 16 times or more?
#' pmaxmultinom(15, size = 60, prob = rep(1/6, 6), lower.tail = FALSE)
#'
#' ## A loaded die
#' loaded <- c(0.25, 0.15, 0.15, 0.15, 0.15, 0.15)
#' dmaxmultinom(10:20, size = 60, prob = loaded)
#' qmaxmultinom(c(0.05, 0.5, 0.95), size = 60, prob = loaded)
#'
#' ## Simulation agrees with the exact distribution
#' set.seed(1)
#' mean(rmaxmultinom(1e4, size = 60, prob = loaded) <= 17)
#' pmaxmultinom(17, size = 60, prob = loaded)
#'
#' ## Plot: the distribution of the largest count, fair and loaded die
#' k <- 8:24
#' plot(k - 0.15, dmaxmultinom(k, 60, rep(1/6, 6)), type = "h", lwd = 3,
#'      xlab = "count of the most frequent face", ylab = "probability")
#' lines(k + 0.15, dmaxmultinom(k, 60, loaded), type = "h", lwd = 3, col = 2)
#' legend("topright", c("fair", "loaded"), col = 1:2, lwd = 3, bty = "n")
#'
#' ## `size` is vectorised: some birthday shared by 3 or more, groups of 1 to 150
#' n <- 1:150
#' plot(n, pmaxmultinom(2, n, rep(1/365, 365), lower.tail = FALSE), type = "l",
#'      xlab = "people", ylab = "P(some birthday shared by 3 or more)")
#' @name maxmultinom
NULL

#' @rdname maxmultinom
#' @export
dmaxmultinom <- function(x, size, prob, log = FALSE,
                         method = c("auto", "corrado", "bonetti"), progress = FALSE)
  d_order("max", x, size, prob, log = log, method = method, progress = progress)

#' @rdname maxmultinom
#' @export
pmaxmultinom <- function(q, size, prob, lower.tail = TRUE, log.p = FALSE,
                         method = c("auto", "corrado", "bonetti"), progress = FALSE)
  p_order("max", q, size, prob, lower.tail = lower.tail, log.p = log.p,
          method = method, progress = progress)

#' @rdname maxmultinom
#' @export
qmaxmultinom <- function(p, size, prob, lower.tail = TRUE, log.p = FALSE,
                         method = c("auto", "corrado", "bonetti"), progress = FALSE)
  q_order("max", p, size, prob, lower.tail = lower.tail, log.p = log.p,
          method = method, progress = progress)

#' @rdname maxmultinom
#' @export
rmaxmultinom <- function(nn, size, prob)
  r_order("max", nn, size, prob)
