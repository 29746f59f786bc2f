#' Probability that every count lies within its own bounds
#'
#' \eqn{P(\mathrm{lower}_i \le N_i \le \mathrm{upper}_i \mbox{ for every cell } i)}{P(lower_i <= N_i <= upper_i for every cell i)},
#' the box probability behind every order statistic, with bounds of its own for
#' each cell: `pboxmultinom()` for `size` trials with cell probabilities
#' `prob`, `pboxmvhyper()` for `k` balls drawn without replacement from an urn
#' with `n[i]` balls of colour \eqn{i}, `pboxdirmnom()` for
#' Dirichlet-multinomial counts.  With `lower.tail = FALSE`, the probability
#' that some count falls outside its bounds.
#'
#' @section Method:
#' One sweep over the cells (sequential conditioning), each cell's count kept
#' within its own bounds.  The mass that leaves is kept by the cell it leaves
#' at: the outside probability is the sum over \eqn{i} of the probability
#' that cell \eqn{i} is the first out of its bounds, a sum of positive terms,
#' so it keeps its relative accuracy where `1 - p` could not (a box holding
#' all but `1e-20` of the mass has an outside probability of `1e-20`, not 0).
#'
#' @section Accuracy:
#' Both the inside and the outside probability agree with exact enumeration
#' (up to 12 trials over up to 6 cells, all three models) within `1e-12`
#' relative wherever they are at least `1e-300`; `log.p = TRUE` keeps finite
#' logarithms below the double range.
#'
#' @section Cost:
#' That of one \eqn{P(\max \le x)}{P(max <= x)}: a single sweep whose rows
#' are pruned to the counts that matter.  At 10 000 trials over 100 unequal
#' cells, with bounds from 2.5 standard deviations below to 3 above each
#' mean, 0.07 s, 69 times faster than the exact method of the pmultinom
#' package and within `1.2e-13` of it (`bench/order-occupancy.R`, medians
#' of 3 runs, December 2026).
#'
#' @inheritParams ordermultinom
#' @param lower,upper Bounds on the counts, recycled over the cells: numeric,
#'   no `NA`; `-Inf` and `Inf` (or any value beyond 0 and the number of
#'   trials) leave that side free.  A count must be at least `ceiling(lower)`
#'   and at most `floor(upper)`.
#' @param size Number of trials: a single whole number.
#' @param k Number of balls drawn: a single whole number from 0 to `sum(n)`.
#' @param lower.tail If `TRUE` (default), the probability that every count is
#'   inside its bounds; otherwise that some count is outside them.
#' @param log.p If `TRUE`, the probability is given as its logarithm.
#' @return A single probability (or its logarithm).
#' @seealso [maxmultinom] and [minmultinom], the boxes with a common bound.
#' @examples
#' ## A survey of 100 answers over 4 categories: each share within its quota
#' pboxmultinom(lower = c(10, 20, 20, 5), upper = c(40, 45, 45, 25),
#'              size = 100, prob = c(0.25, 0.35, 0.3, 0.1))
#' ## ... and the small probability that some quota is broken
#' pboxmultinom(c(5, 10, 10, 0), c(50, 60, 55, 30), 100, c(0.25, 0.35, 0.3, 0.1),
#'              lower.tail = FALSE)
#'
#' ## Common bounds give the largest count
#' pboxmultinom(0, 12, 40, rep(0.25, 4)) - pmaxmultinom(12, 40, rep(0.25, 4))
#'
#' ## A hand of 13 cards with between 2 and 4 cards of every suit
#' pboxmvhyper(2, 4, n = rep(13, 4), k = 13)
#' @name boxmultinom
NULL

#' @rdname boxmultinom
#' @export
pboxmultinom <- function(lower, upper, size, prob, lower.tail = TRUE, log.p = FALSE)
  p_box("multinom", lower, upper, size, prob, lower.tail, log.p)

#' @rdname boxmultinom
#' @export
pboxmvhyper <- function(lower, upper, n, k, lower.tail = TRUE, log.p = FALSE)
  p_box("mvhyper", lower, upper, n, k, lower.tail, log.p)

#' @rdname boxmultinom
#' @export
pboxdirmnom <- function(lower, upper, size, alpha, lower.tail = TRUE, log.p = FALSE)
  p_box("dirmnom", lower, upper, size, alpha, lower.tail, log.p)

# The box probability under `model`; `a` and `b` are the distribution's two
# arguments as the exported function takes them.
p_box <- function(model, lower, upper, a, b, lower.tail, log.p) {
  md <- dist_models[[model]]
  if (md$size_at == 1L) {
    size <- check_count(a, md$size_name)
    params <- md$params(b)
  } else {
    params <- md$params(a)
    size <- check_count(b, md$size_name)
    check_drawn(size, params)
  }
  lower.tail <- check_flag(lower.tail, "lower.tail")
  log.p <- check_flag(log.p, "log.p")
  m <- length(params)
  lower <- check_bounds(lower, "lower", m)
  upper <- check_bounds(upper, "upper", m)
  .Call(`_Tallyrank_dist_box`, md$code, size, params, lower, upper, !lower.tail, log.p)
}

# Per-cell bounds: numeric, no NA, at most one per cell, recycled over the
# cells.
check_bounds <- function(value, name, m) {
  if (!(is.numeric(value) || is.logical(value)) || length(value) == 0L || anyNA(value))
    arg_error(name, "a numeric vector without NA")
  if (length(value) > m)
    arg_error(name, sprintf("at most one bound per cell (%d cells)", m))
  rep_len(as.vector(value, "double"), m)
}
