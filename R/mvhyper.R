#' Largest count, smallest count and range of draws without replacement
#'
#' Density, distribution function, quantile function and random generation for
#' the largest count, the smallest count and the range of the counts by colour
#' when `k` balls are drawn without replacement from an urn holding `n[i]`
#' balls of colour \eqn{i} (the multivariate hypergeometric distribution, as in
#' `extraDistr::dmvhyper(x, n, k)`).  Cards dealt from a deck, balls drawn from
#' an urn and samples inspected from a finite lot are drawn this way.
#'
#' @section Method:
#' Sequential conditioning, as for the multinomial ([maxmultinom]): colours
#' are added one at a time, and given the draws left the next colour's count
#' is hypergeometric (its balls among the balls of the colours not yet added).
#' Each tail is computed directly as a sum of positive terms, so both tails
#' and the point probabilities keep their relative accuracy however small they
#' are, down to probabilities far below the smallest double when `log = TRUE`
#' or `log.p = TRUE`.  Urns beyond the integer range are fine (up to
#' \eqn{2^{53}}{2^53} balls in all); the number drawn must be in the integer
#' range.
#'
#' @section Accuracy:
#' Both tails and the point probabilities agree with exact rational values to
#' a relative error below `1e-12` wherever they are at least `1e-300` (tested
#' on every count vector of urns of up to 5 colours and 30 draws).  The
#' conditional point probabilities use the saddle-point form of the binomial
#' terms, so their accuracy does not degrade with the size of the urn: 30
#' draws from an urn of `1e9` balls per colour agree with the multinomial
#' results to `1e-6`, the difference between the two models.
#'
#' @section Cost:
#' About that of the multinomial with as many cells and trials: a cumulative
#' value costs a sweep over the colours whose rows are pruned to the counts
#' that matter.  Over up to 16 colours with equal numbers of balls, the
#' range's whole distribution (`d` or `p` over many values) comes from the
#' joint law of the smallest and largest count as for the multinomial: 0.12 s
#' for 1000 draws from 10 colours of 200 balls, as for the multinomial with
#' as many cells and trials.  Random generation draws the counts colour by
#' colour with [stats::rhyper()], \eqn{O(m \cdot nn)}{O(m nn)}.
#'
#' @param x,q Vector of counts (quantiles).
#' @param p Vector of probabilities.
#' @param nn Number of random values to return; if `length(nn) > 1`, the
#'   length is taken to be the number required.
#' @param n Numbers of balls of each colour: whole numbers, at least 0, not
#'   all 0.  Its length is the number of colours \eqn{m}.
#' @param k Number of balls drawn: whole numbers from 0 to `sum(n)`.  In the
#'   `d`, `p` and `q` functions a vector is recycled with the first argument
#'   as [stats::dhyper()] recycles; `r` takes a single number.
#' @param log,log.p If `TRUE`, probabilities are given as natural logarithms.
#' @param lower.tail If `TRUE` (default), probabilities are
#'   \eqn{P(X \le q)}{P(X <= q)}; otherwise \eqn{P(X > q)}.
#' @inheritParams maxmultinom
#'
#' @return `d*` gives point probabilities, `p*` the distribution function,
#'   `q*` the quantile function (the smallest \eqn{x} with
#'   \eqn{P(X \le x) \ge p}{P(X <= x) >= p}) and `r*` an integer vector of
#'   random values.  The conventions for `NA`, non-integer and out-of-range
#'   arguments are those of [maxmultinom].
#'
#' @seealso [dirmnom_order] for overdispersed counts; [maxmultinom],
#'   [minmultinom] and [rangemultinom] for the multinomial.
#'
#' @examples
#' ## The longest suit of a bridge hand: 13 cards from 4 suits of 13.
#' suits <- rep(13, 4)
#' dmaxmvhyper(4:8, n = suits, k = 13)
#' ## Some suit has 7 cards or more:
#' pmaxmvhyper(6, n = suits, k = 13, lower.tail = FALSE)
#' ## A void (a suit with no card):
#' pminmvhyper(0, n = suits, k = 13)
#' qmaxmvhyper(c(0.5, 0.99), n = suits, k = 13)
#'
#' ## Simulation agrees
#' set.seed(1)
#' mean(rmaxmvhyper(1e4, n = suits, k = 13) >= 7)
#' @name mvhyper_order
NULL

#' @rdname mvhyper_order
#' @export
dmaxmvhyper <- function(x, n, k, log = FALSE, progress = FALSE)
  d_dist("mvhyper", "max", x, n, k, log = log, progress = progress)

#' @rdname mvhyper_order
#' @export
pmaxmvhyper <- function(q, n, k, lower.tail = TRUE, log.p = FALSE,
                         progress = FALSE)
  p_dist("mvhyper", "max", q, n, k, lower.tail = lower.tail, log.p = log.p,
         progress = progress)

#' @rdname mvhyper_order
#' @export
qmaxmvhyper <- function(p, n, k, lower.tail = TRUE, log.p = FALSE,
                         progress = FALSE)
  q_dist("mvhyper", "max", p, n, k, lower.tail = lower.tail, log.p = log.p,
         progress = progress)

#' @rdname mvhyper_order
#' @export
rmaxmvhyper <- function(nn, n, k) r_dist("mvhyper", "max", nn, n, k)

#' @rdname mvhyper_order
#' @export
dminmvhyper <- function(x, n, k, log = FALSE, progress = FALSE)
  d_dist("mvhyper", "min", x, n, k, log = log, progress = progress)

#' @rdname mvhyper_order
#' @export
pminmvhyper <- function(q, n, k, lower.tail = TRUE, log.p = FALSE,
                         progress = FALSE)
  p_dist("mvhyper", "min", q, n, k, lower.tail = lower.tail, log.p = log.p,
         progress = progress)

#' @rdname mvhyper_order
#' @export
qminmvhyper <- function(p, n, k, lower.tail = TRUE, log.p = FALSE,
                         progress = FALSE)
  q_dist("mvhyper", "min", p, n, k, lower.tail = lower.tail, log.p = log.p,
         progress = progress)

#' @rdname mvhyper_order
#' @export
rminmvhyper <- function(nn, n, k) r_dist("mvhyper", "min", nn, n, k)

#' @rdname mvhyper_order
#' @export
drangemvhyper <- function(x, n, k, log = FALSE, progress = FALSE)
  d_dist("mvhyper", "range", x, n, k, log = log, progress = progress)

#' @rdname mvhyper_order
#' @export
prangemvhyper <- function(q, n, k, lower.tail = TRUE, log.p = FALSE,
                         progress = FALSE)
  p_dist("mvhyper", "range", q, n, k, lower.tail = lower.tail, log.p = log.p,
         progress = progress)

#' @rdname mvhyper_order
#' @export
qrangemvhyper <- function(p, n, k, lower.tail = TRUE, log.p = FALSE,
                         progress = FALSE)
  q_dist("mvhyper", "range", p, n, k, lower.tail = lower.tail, log.p = log.p,
         progress = progress)

#' @rdname mvhyper_order
#' @export
rrangemvhyper <- function(nn, n, k) r_dist("mvhyper", "range", nn, n, k)
