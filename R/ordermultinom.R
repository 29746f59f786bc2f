#' The j-th largest count of a multinomial, urn or Dirichlet-multinomial vector
#'
#' Density, distribution function, quantile function and random generation for
#' \eqn{N_{(j)}}{N_(j)}, the `j`-th largest of the counts: `j = 1` is the
#' largest count ([maxmultinom]), `j` equal to the number of cells the smallest
#' ([minmultinom]), and the ranks between are the counts in between: is the
#' second busiest category of a survey unusually full (a question that one
#' outlier cell cannot answer for it)?  Three sampling models:
#' `*ordermultinom()` for `size` independent trials with cell probabilities
#' `prob`, `*ordermvhyper()` for `k` balls drawn without replacement from an
#' urn with `n[i]` balls of colour \eqn{i}, `*orderdirmnom()` for
#' Dirichlet-multinomial counts with concentration parameters `alpha`.
#'
#' @section Method:
#' The j-th largest count exceeds \eqn{x} exactly when at least \eqn{j} cells
#' hold more than \eqn{x}:
#' \deqn{P(N_{(j)} > x) = P(\#\{i : N_i > x\} \ge j).}{P(N_(j) > x) = P(#{i : N_i > x} >= j).}
#' Cells are added one at a time (sequential conditioning, as for the largest
#' count), and the state carries, beside the trials used, a counter of the
#' cells above \eqn{x}, capped at \eqn{j}.  The upper tail is the mass that
#' reaches the cap (the probability that cell \eqn{i} is the \eqn{j}-th cell
#' above \eqn{x}, summed over \eqn{i}), the lower tail the mass that never
#' does: both are sums of positive terms, so a small tail is never formed as 1
#' minus a large one (a tail above 1/2 is given as 1 minus the other, small,
#' tail, which keeps the tails monotone to the last bit).  For ranks past the
#' middle the counter runs from the other end (at least \eqn{m - j + 1} cells
#' at or below \eqn{x}), so it never needs more than
#' \eqn{\min(j, m - j + 1)}{min(j, m - j + 1)} states.  A point
#' probability has its own pair of counters (fewer than \eqn{j} cells above
#' \eqn{x}, at least \eqn{j} at or above it), so impossible values are exactly
#' 0.  Over 16 or more equal cells of a multinomial the tails come from the
#' number of cells above \eqn{x} ([occupancymultinom]) by Poissonisation.
#'
#' @section Accuracy:
#' Every tail and point agrees with exact enumeration of all count vectors (up
#' to 12 trials over up to 6 cells, equal and unequal cells, a zero cell, all
#' three models) within `1e-12` relative wherever the value is at least
#' `1e-300`; the logarithms (`log = TRUE`, `log.p = TRUE`) stay finite far
#' below the double range.  `j = 1` and `j = m` are computed as the largest and
#' the smallest count, so they agree with [pmaxmultinom()] and
#' [pminmultinom()] to the last bit.
#'
#' @section Cost:
#' A tail costs about \eqn{\min(j, m - j + 1)}{min(j, m - j + 1)} times one
#' \eqn{P(\max \le x)}{P(max <= x)}, less in practice.  Measured by
#' `bench/order-occupancy.R` (CPU time, medians of 3 runs, a two-core
#' machine, December 2026) at 10 000 and 100 000 trials over 10 and 100
#' unequal cells: one value costs 0.8 to 4.2 times one
#' \eqn{P(\max \le x)}{P(max <= x)} for `j = 2`, 1.6 to 9.7 times for
#' `j = 5` and 13 to 31 times for `j = 50` of 100 cells.  Near the median the
#' lower tail costs about twice the upper; further out, where one tail is
#' near 1, that one is 1 minus the other and both cost the same.  A point probability of a middle
#' rank needs about \eqn{J^2 / 2}{J^2 / 2} states (\eqn{J = \min(j, m - j + 1)}{J = min(j, m - j + 1)})
#' and is the slowest value here.
#'
#' @inheritParams maxmultinom
#' @param j The rank: a whole number from 1 (the largest count) to the number
#'   of cells (the smallest).
#' @param n Numbers of balls of each colour: whole numbers, at least 0, not
#'   all 0.  Its length is the number of colours \eqn{m}.
#' @param k Number of balls drawn: whole numbers from 0 to `sum(n)`, recycled
#'   like `size`.
#' @param alpha Concentration parameters: finite and positive.  Its length is
#'   the number of cells \eqn{m}.
#' @return `d*` gives point probabilities, `p*` the distribution function,
#'   `q*` the quantile function and `r*` random values, with the conventions
#'   of [maxmultinom].
#' @seealso [occupancymultinom] for the number of cells holding at least a
#'   count; [boxmultinom] for per-cell bounds.
#' @examples
#' ## Birthdays on busy days: among 80 people, two different days each the
#' ## birthday of 3 or more of them
#' pordermultinom(2, 80, rep(1/365, 365), j = 2, lower.tail = FALSE)
#'
#' ## 300 requests over 50 equally loaded servers: the fifth busiest server
#' servers <- rep(1/50, 50)
#' dordermultinom(4:12, size = 300, prob = servers, j = 5)
#' qordermultinom(c(0.05, 0.5, 0.95), size = 300, prob = servers, j = 5)
#'
#' ## The second busiest of 8 survey categories, one of them popular
#' prob <- c(0.3, rep(0.1, 7))
#' pordermultinom(35, size = 200, prob = prob, j = 2, lower.tail = FALSE)
#'
#' ## j = 1 is the largest count
#' all.equal(pordermultinom(0:20, 40, prob, j = 1), pmaxmultinom(0:20, 40, prob))
#'
#' ## Cards: the second longest suit of a bridge hand
#' dordermvhyper(2:6, n = rep(13, 4), k = 13, j = 2)
#'
#' ## Overdispersed counts
#' porderdirmnom(10, size = 60, alpha = rep(0.5, 6), j = 3)
#' @name ordermultinom
NULL

#' @rdname ordermultinom
#' @export
dordermultinom <- function(x, size, prob, j, log = FALSE, progress = FALSE)
  d_dist("multinom", "order", x, size, prob, J = j, log = log, progress = progress)

#' @rdname ordermultinom
#' @export
pordermultinom <- function(q, size, prob, j, lower.tail = TRUE, log.p = FALSE,
                           progress = FALSE)
  p_dist("multinom", "order", q, size, prob, J = j, lower.tail = lower.tail, log.p = log.p,
         progress = progress)

#' @rdname ordermultinom
#' @export
qordermultinom <- function(p, size, prob, j, lower.tail = TRUE, log.p = FALSE,
                           progress = FALSE)
  q_dist("multinom", "order", p, size, prob, J = j, lower.tail = lower.tail, log.p = log.p,
         progress = progress)

#' @rdname ordermultinom
#' @export
rordermultinom <- function(nn, size, prob, j) r_dist("multinom", "order", nn, size, prob, J = j)

#' @rdname ordermultinom
#' @export
dordermvhyper <- function(x, n, k, j, log = FALSE, progress = FALSE)
  d_dist("mvhyper", "order", x, n, k, J = j, log = log, progress = progress)

#' @rdname ordermultinom
#' @export
pordermvhyper <- function(q, n, k, j, lower.tail = TRUE, log.p = FALSE, progress = FALSE)
  p_dist("mvhyper", "order", q, n, k, J = j, lower.tail = lower.tail, log.p = log.p,
         progress = progress)

#' @rdname ordermultinom
#' @export
qordermvhyper <- function(p, n, k, j, lower.tail = TRUE, log.p = FALSE, progress = FALSE)
  q_dist("mvhyper", "order", p, n, k, J = j, lower.tail = lower.tail, log.p = log.p,
         progress = progress)

#' @rdname ordermultinom
#' @export
rordermvhyper <- function(nn, n, k, j) r_dist("mvhyper", "order", nn, n, k, J = j)

#' @rdname ordermultinom
#' @export
dorderdirmnom <- function(x, size, alpha, j, log = FALSE, progress = FALSE)
  d_dist("dirmnom", "order", x, size, alpha, J = j, log = log, progress = progress)

#' @rdname ordermultinom
#' @export
porderdirmnom <- function(q, size, alpha, j, lower.tail = TRUE, log.p = FALSE,
                          progress = FALSE)
  p_dist("dirmnom", "order", q, size, alpha, J = j, lower.tail = lower.tail, log.p = log.p,
         progress = progress)

#' @rdname ordermultinom
#' @export
qorderdirmnom <- function(p, size, alpha, j, lower.tail = TRUE, log.p = FALSE,
                          progress = FALSE)
  q_dist("dirmnom", "order", p, size, alpha, J = j, lower.tail = lower.tail, log.p = log.p,
         progress = progress)

#' @rdname ordermultinom
#' @export
rorderdirmnom <- function(nn, size, alpha, j) r_dist("dirmnom", "order", nn, size, alpha, J = j)
