#' The number of cells holding at least a given count
#'
#' Density, distribution function, quantile function and random generation for
#' \eqn{C = \#\{i : N_i \ge}{C = #{i : N_i >=} `at_least`\eqn{\}}{}}, the number
#' of cells whose count reaches `at_least`: with `at_least = 1` the number of
#' occupied cells (the classical occupancy number; the number of empty cells
#' is the number of cells minus it), with larger values the number of days of
#' the year with at least 3 of 500 birthdays, of hash buckets that overflow,
#' of pages with at least so many visits.  Three sampling models, as for
#' [ordermultinom]: `*occupancymultinom()` (trials with probabilities `prob`),
#' `*occupancymvhyper()` (draws without replacement), `*occupancydirmnom()`
#' (Dirichlet-multinomial counts).
#'
#' @section Method:
#' \eqn{C \ge c}{C >= c} exactly when the \eqn{c}-th largest count is at least
#' `at_least`, so the tails are those of [ordermultinom]: a sweep over the
#' cells whose state carries a counter of the cells that reached `at_least`;
#' both tails are sums of positive terms.  A point probability
#' \eqn{P(C = c)} is one counter that ends a path when it passes \eqn{c} (or a
#' counter of the other cells, whichever is shorter).  Over 16 or more equal
#' cells of a multinomial, Poissonisation: with \eqn{A} and \eqn{B} one cell's
#' Poisson terms at and above, and below, `at_least`,
#' \deqn{P(C = c) = \binom{m}{c} [A^{*c} * B^{*(m-c)}](n) / P(\mathrm{Poisson}(n) = n),}{P(C = c) = choose(m, c) [A^(*c) * B^(*(m - c))](n) / P(Poisson(n) = n),}
#' and a tail is the sum of its points, far values skipped under a Chernoff
#' bound.
#'
#' @section Accuracy:
#' Points and both tails agree with exact enumeration (up to 12 trials over up
#' to 6 cells, all three models) within `1e-12` relative wherever they are at
#' least `1e-300`; over equal cells the points agree with the Stirling-number
#' formula \eqn{\binom{m}{c} c! S(n, c) / m^n}{choose(m, c) c! S(n, c) / m^n}
#' to `1e-13`, and the two methods with each other to a few `1e-13` at 1000
#' cells.  Impossible values are exactly 0.
#'
#' @section Cost:
#' The number of empty cells when 10 000 trials fall into 1000 cells, measured
#' by `bench/order-occupancy.R` (CPU time, medians of 3 runs, a two-core
#' machine, December 2026): for unequal cells 0.2 to 1 s a point probability
#' and 0.5 to 2.1 s a tail, for 0 to 3 empty cells (the counter needs as many
#' states as there are empty cells in question); for equal cells 0.006 s a
#' point probability and under 0.1 s a tail.
#'
#' @inheritParams ordermultinom
#' @param x,q Vector of numbers of cells (quantiles).
#' @param at_least The count a cell must reach to be counted: a whole number,
#'   0 or more (0 counts every cell).
#' @return As for [ordermultinom].
#' @seealso [ordermultinom]; [pminmultinom()] (all cells occupied:
#'   `pminmultinom(0, size, prob, lower.tail = FALSE)`); [stats::pbirthday()].
#' @examples
#' ## 500 birthdays: on how many days of the year fall at least 3 of them?
#' days <- rep(1/365, 365)
#' qoccupancymultinom(c(0.05, 0.5, 0.95), 500, days, at_least = 3)
#' poccupancymultinom(40, 500, days, at_least = 3, lower.tail = FALSE)
#'
#' ## Empty hash buckets: 200 keys into 100 buckets of unequal load
#' load <- rep(c(2, 1), c(20, 80))
#' d <- doccupancymultinom(70:100, 200, load, at_least = 1)
#' sum(d)   # nearly all the mass: between 0 and 30 empty buckets
#'
#' ## The coupon collector with unequal probabilities: P(all 6 seen in 20 draws)
#' prob <- c(0.3, 0.2, 0.2, 0.1, 0.1, 0.1)
#' doccupancymultinom(6, 20, prob)
#' pminmultinom(0, 20, prob, lower.tail = FALSE)   # the same event
#' ## ... and the draws needed to see all 6 with probability 0.9
#' size_for(0.9, k = 6, prob = prob, statistic = "occupancy")
#'
#' ## Colours seen at least twice among 10 balls drawn from an urn
#' doccupancymvhyper(0:4, n = c(5, 5, 3, 3, 2), k = 10, at_least = 2)
#' @name occupancymultinom
NULL

#' @rdname occupancymultinom
#' @export
doccupancymultinom <- function(x, size, prob, at_least = 1, log = FALSE, progress = FALSE)
  d_dist("multinom", "occupancy", x, size, prob, J = at_least, log = log, progress = progress)

#' @rdname occupancymultinom
#' @export
poccupancymultinom <- function(q, size, prob, at_least = 1, lower.tail = TRUE, log.p = FALSE,
                               progress = FALSE)
  p_dist("multinom", "occupancy", q, size, prob, J = at_least, lower.tail = lower.tail,
         log.p = log.p, progress = progress)

#' @rdname occupancymultinom
#' @export
qoccupancymultinom <- function(p, size, prob, at_least = 1, lower.tail = TRUE, log.p = FALSE,
                               progress = FALSE)
  q_dist("multinom", "occupancy", p, size, prob, J = at_least, lower.tail = lower.tail,
         log.p = log.p, progress = progress)

#' @rdname occupancymultinom
#' @export
roccupancymultinom <- function(nn, size, prob, at_least = 1)
  r_dist("multinom", "occupancy", nn, size, prob, J = at_least)

#' @rdname occupancymultinom
#' @export
doccupancymvhyper <- function(x, n, k, at_least = 1, log = FALSE, progress = FALSE)
  d_dist("mvhyper", "occupancy", x, n, k, J = at_least, log = log, progress = progress)

#' @rdname occupancymultinom
#' @export
poccupancymvhyper <- function(q, n, k, at_least = 1, lower.tail = TRUE, log.p = FALSE,
                              progress = FALSE)
  p_dist("mvhyper", "occupancy", q, n, k, J = at_least, lower.tail = lower.tail,
         log.p = log.p, progress = progress)

#' @rdname occupancymultinom
#' @export
qoccupancymvhyper <- function(p, n, k, at_least = 1, lower.tail = TRUE, log.p = FALSE,
                              progress = FALSE)
  q_dist("mvhyper", "occupancy", p, n, k, J = at_least, lower.tail = lower.tail,
         log.p = log.p, progress = progress)

#' @rdname occupancymultinom
#' @export
roccupancymvhyper <- function(nn, n, k, at_least = 1)
  r_dist("mvhyper", "occupancy", nn, n, k, J = at_least)

#' @rdname occupancymultinom
#' @export
doccupancydirmnom <- function(x, size, alpha, at_least = 1, log = FALSE, progress = FALSE)
  d_dist("dirmnom", "occupancy", x, size, alpha, J = at_least, log = log, progress = progress)

#' @rdname occupancymultinom
#' @export
poccupancydirmnom <- function(q, size, alpha, at_least = 1, lower.tail = TRUE, log.p = FALSE,
                              progress = FALSE)
  p_dist("dirmnom", "occupancy", q, size, alpha, J = at_least, lower.tail = lower.tail,
         log.p = log.p, progress = progress)

#' @rdname occupancymultinom
#' @export
qoccupancydirmnom <- function(p, size, alpha, at_least = 1, lower.tail = TRUE, log.p = FALSE,
                              progress = FALSE)
  q_dist("dirmnom", "occupancy", p, size, alpha, J = at_least, lower.tail = lower.tail,
         log.p = log.p, progress = progress)

#' @rdname occupancymultinom
#' @export
roccupancydirmnom <- function(nn, size, alpha, at_least = 1)
  r_dist("dirmnom", "occupancy", nn, size, alpha, J = at_least)
