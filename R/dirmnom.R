#' Largest count, smallest count and range of overdispersed counts
#'
#' Density, distribution function, quantile function and random generation for
#' the largest count, the smallest count and the range of Dirichlet-multinomial
#' counts: `size` trials fall into cells with probabilities that are
#' themselves drawn from a Dirichlet distribution with concentration
#' parameters `alpha` (as in `extraDistr::ddirmnom(x, size, alpha)`).  Counts
#' of species, words or votes across samples vary more than a multinomial
#' allows; this is the standard model for them.  As `sum(alpha)` grows with
#' `alpha / sum(alpha)` fixed the counts tend to the multinomial with those
#' cell probabilities.
#'
#' @section Method:
#' Sequential conditioning, as for the multinomial ([maxmultinom]): cells are
#' added one at a time, and given the trials left the next cell's count is
#' beta-binomial, with its `alpha` against the sum of the `alpha`s of the
#' cells not yet added.  Each tail is computed directly as a sum of positive
#' terms, so both tails and the point probabilities keep their relative
#' accuracy however small they are.
#'
#' @section Accuracy:
#' Both tails and the point probabilities agree with exact rational values to
#' a relative error below `1e-12` wherever they are at least `1e-300` (tested
#' on every count vector of up to 5 cells and 30 trials, with shapes from
#' `1/32` to `1024`).  The conditional point probabilities are computed in a
#' saddle-point form in which nothing large cancels, so very large `alpha`
#' (`1e9` times the cell probabilities) reproduce the multinomial results to
#' `1e-6`, the difference between the two models.
#'
#' @section Cost:
#' A sweep's work is the number of pairs (trials used so far, next count) that
#' carry mass, and Dirichlet-multinomial counts spread wider than multinomial
#' ones: their variance is that of the multinomial times
#' \eqn{(n + A) / (1 + A)}, \eqn{A} = `sum(alpha)`, \eqn{n} = `size`, and so
#' is, roughly, the cost.  With `sum(alpha)` large against `size` the cost is
#' about that of the multinomial; with `size = 10000` and `sum(alpha) = 100`
#' it is about 100 times as much.  Shapes below 1 make the conditional laws
#' U-shaped or not log-concave, and their rows are then summed over more of
#' their counts.  Over up to 16 cells with equal `alpha`, the range's whole
#' distribution (`d` or `p` over many values) comes from the joint law of
#' the smallest and largest count as for the multinomial: 0.30 s at
#' `size = 1000` over 10 cells of `alpha = 50` and 0.55 s of `alpha = 5`,
#' against 0.12 s for the multinomial.  Random generation draws a Dirichlet
#' probability vector per
#' value (from gamma variables) and then the counts,
#' \eqn{O(m \cdot nn)}{O(m nn)}.
#'
#' @inheritParams mvhyper_order
#' @param size Number of trials: non-negative whole numbers, recycled with
#'   the first argument in `d`, `p` and `q` (a single number in `r`).
#' @param alpha Concentration parameters: finite and positive.  Its length is
#'   the number of cells \eqn{m}.
#'
#' @return As for [mvhyper_order].
#'
#' @seealso [mvhyper_order] for draws without replacement; [maxmultinom],
#'   [minmultinom] and [rangemultinom] for the multinomial.
#'
#' @examples
#' ## Overdispersed category counts: 50 observations over 5 categories whose
#' ## shares vary from sample to sample around (0.1, 0.15, 0.2, 0.25, 0.3).
#' shares <- c(0.1, 0.15, 0.2, 0.25, 0.3)
#' alpha <- 4 * shares
#' ## The most frequent category is much more dominant than under the
#' ## multinomial with the same mean shares:
#' pmaxdirmnom(25, size = 50, alpha = alpha, lower.tail = FALSE)
#' pmaxmultinom(25, size = 50, prob = shares, lower.tail = FALSE)
#' ## and some category is often empty:
#' dmindirmnom(0, size = 50, alpha = alpha)
#' qrangedirmnom(c(0.1, 0.5, 0.9), size = 50, alpha = alpha)
#'
#' ## Simulation agrees
#' set.seed(1)
#' mean(rmaxdirmnom(1e4, size = 50, alpha = alpha) > 25)
#' @name dirmnom_order
NULL

#' @rdname dirmnom_order
#' @export
dmaxdirmnom <- function(x, size, alpha, log = FALSE, progress = FALSE)
  d_dist("dirmnom", "max", x, size, alpha, log = log, progress = progress)

#' @rdname dirmnom_order
#' @export
pmaxdirmnom <- function(q, size, alpha, lower.tail = TRUE, log.p = FALSE,
                         progress = FALSE)
  p_dist("dirmnom", "max", q, size, alpha, lower.tail = lower.tail, log.p = log.p,
         progress = progress)

#' @rdname dirmnom_order
#' @export
qmaxdirmnom <- function(p, size, alpha, lower.tail = TRUE, log.p = FALSE,
                         progress = FALSE)
  q_dist("dirmnom", "max", p, size, alpha, lower.tail = lower.tail, log.p = log.p,
         progress = progress)

#' @rdname dirmnom_order
#' @export
rmaxdirmnom <- function(nn, size, alpha) r_dist("dirmnom", "max", nn, size, alpha)

#' @rdname dirmnom_order
#' @export
dmindirmnom <- function(x, size, alpha, log = FALSE, progress = FALSE)
  d_dist("dirmnom", "min", x, size, alpha, log = log, progress = progress)

#' @rdname dirmnom_order
#' @export
pmindirmnom <- function(q, size, alpha, lower.tail = TRUE, log.p = FALSE,
                         progress = FALSE)
  p_dist("dirmnom", "min", q, size, alpha, lower.tail = lower.tail, log.p = log.p,
         progress = progress)

#' @rdname dirmnom_order
#' @export
qmindirmnom <- function(p, size, alpha, lower.tail = TRUE, log.p = FALSE,
                         progress = FALSE)
  q_dist("dirmnom", "min", p, size, alpha, lower.tail = lower.tail, log.p = log.p,
         progress = progress)

#' @rdname dirmnom_order
#' @export
rmindirmnom <- function(nn, size, alpha) r_dist("dirmnom", "min", nn, size, alpha)

#' @rdname dirmnom_order
#' @export
drangedirmnom <- function(x, size, alpha, log = FALSE, progress = FALSE)
  d_dist("dirmnom", "range", x, size, alpha, log = log, progress = progress)

#' @rdname dirmnom_order
#' @export
prangedirmnom <- function(q, size, alpha, lower.tail = TRUE, log.p = FALSE,
                         progress = FALSE)
  p_dist("dirmnom", "range", q, size, alpha, lower.tail = lower.tail, log.p = log.p,
         progress = progress)

#' @rdname dirmnom_order
#' @export
qrangedirmnom <- function(p, size, alpha, lower.tail = TRUE, log.p = FALSE,
                         progress = FALSE)
  q_dist("dirmnom", "range", p, size, alpha, lower.tail = lower.tail, log.p = log.p,
         progress = progress)

#' @rdname dirmnom_order
#' @export
rrangedirmnom <- function(nn, size, alpha) r_dist("dirmnom", "range", nn, size, alpha)
