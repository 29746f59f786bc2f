#' Sum of the J largest counts of a multinomial, urn or Dirichlet-multinomial vector
#'
#' Density, distribution function, quantile function and random generation for
#' \eqn{T_J}, the sum of the `J` largest counts: the share of the top `J`
#' categories of a survey, the load on the `J` busiest servers, a measure of
#' concentration that one outlier cell cannot dominate.  `J = 1` gives the
#' largest count ([maxmultinom]); `J` equal to the number of cells gives the
#' total with certainty.  Three sampling models: `*Jlargemultinom()` for
#' `size` independent trials with any cell probabilities `prob`,
#' `*Jlargemvhyper()` for `k` balls drawn without replacement from an urn with
#' `n[i]` balls of colour \eqn{i}, `*Jlargedirmnom()` for Dirichlet-multinomial
#' counts with concentration parameters `alpha`.
#'
#' @section Method:
#' Method `"corrado"` conditions on the `J`-th largest count \eqn{t}: the `J`
#' largest counts are the cells above \eqn{t} and enough cells at \eqn{t}, so
#' \eqn{T_J = J t + E_t}{T_J = J t + E_t} with \eqn{E_t = \sum_i (N_i - t)^+}{E_t = sum_i (N_i - t)^+},
#' and
#' \deqn{P(T_J \le s) = \sum_{t \le s / J} P(N_{(J)} = t,\ E_t \le s - J t).}{P(T_J <= s) = sum over t <= s / J of P(N_(J) = t, E_t <= s - J t).}
#' Each term adds the cells one at a time (sequential conditioning, as for
#' the largest count) with a state that carries, beside the trials used, the
#' cells above \eqn{t} so far (fewer than `J`), the cells at or above it
#' (capped at `J`) and the excess so far.  The upper tail is the same sum with
#' \eqn{E_t > s - J t}{E_t > s - J t}, plus \eqn{P(N_{(J)} > s / J)}{P(N_(J) > s / J)}
#' ([ordermultinom]); a point probability takes \eqn{E_t = s - J t}{E_t = s - J t}.
#' For `J` above half the number of cells the same is done from the other
#' end, with the sum of the smallest counts.  For `J = 2` and `3` over at
#' most 16 cells of the multinomial with unequal probabilities the whole
#' distribution comes from one pass instead: the counts, Poissonised, are
#' placed value by value in increasing order, a state holding the set of
#' cells placed so far and their total; once fewer than `J` cells are left
#' the `J`-th largest count is the current value and the cells left hold the
#' rest of the trials, which gives the point of \eqn{T_J}{T_J} that every
#' configuration of the state reaches.  Both tails are then sums of points
#' from each end (values below about \eqn{e^{-600}}{e^-600} take the pass in
#' extended precision where the platform's long double reaches further, and
#' the sweep elsewhere).  The sweep sums the levels \eqn{t} in
#' decreasing order of a bound on \eqn{P(N_{(J)} = t)}{P(N_(J) = t)}, and
#' those whose bounds together are negligible are left out (and counted in the
#' certified error).  Method `"bonetti"` (Bonetti, Cirillo and Ogay 2019)
#' enumerates the non-increasing sequences of the high counts and completes
#' each with the distribution of the largest of the remaining counts; it needs
#' equal cell probabilities (relative tolerance `1e-12`).  `"auto"` takes
#' `"bonetti"` over equal cells of the multinomial where it is the cheaper
#' exact method (small sizes: its whole distribution serves every value of a
#' call), and `"corrado"` otherwise.  The urn models have `"corrado"` only.
#'
#' @section Accuracy:
#' Every tail and point is a sum of positive terms: both tails keep full
#' relative precision however small they are (a tail is never 1 minus the
#' other where it is small), `log = TRUE` and `log.p = TRUE` give finite
#' logarithms below the double range, and an impossible value has
#' probability exactly 0.  The mass left out by pruning is certified below
#' `1e-15` of each result.  Against exact rational enumeration of every count
#' vector (up to 40 trials over up to 6 cells, equal and unequal cells, a
#' zero cell, all three models) every point and both tails agree within
#' `1e-12` relative wherever the value is at least `1e-300`; over equal cells
#' the two methods agree within `1e-13`.
#'
#' @section Cost:
#' For unequal cells and the urn models a value costs one sweep per level
#' \eqn{t} that matters (a few tens of standard deviations of the `J`-th
#' largest count).  For `J = 2` a sweep carries five states; from `J = 3` on
#' the excess is a second dimension of the state, so the cost grows with the
#' spread of the counts.  Measured (`bench/jlarge.R`, one value at the median,
#' CPU seconds): 10 000 trials over 100 unequal cells, `J = 2`, 14 to 28 s
#' (150 to 300 times one \eqn{P(\max \le x)}{P(max <= x)}).  Over few cells
#' the pass over the count values serves both tails and every value of the
#' call at once: 1 000 trials over cells proportional to 1:10, `J = 3`,
#' 0.05 s (24 times; the sweep over the levels took 11 to 25 s, 3 700 to 8 200
#' times); 10 000 trials over them, 1.2 s (76 times).  Its cost grows fast with
#' the number of cells whose counts overlap, and where a rough count of its
#' states says so the sweep serves instead.  Over equal cells of the
#' multinomial the whole distribution comes at once, by Poissonisation over
#' the `J`-th largest count, and serves every value of the call: 1 000
#' trials over 100 cells, `J = 3`, 0.03 to 0.06 s (20 to 35 times one
#' \eqn{P(\max \le x)}{P(max <= x)}; the recursions take about 20 s); 10 000
#' trials over 100 cells, 0.7 to 1.2 s.  A value below about \eqn{e^{-600}}
#' there is taken from the sweep, which is far slower.  Quantiles over
#' unequal cells start from a normal approximation, steered by the values found;
#' random generation sorts the simulated counts.
#'
#' @inheritParams maxmultinom
#' @param J Number of largest counts summed: a whole number from 1 to the
#'   number of cells.
#' @param method `"auto"`, `"corrado"` or `"bonetti"` (equal cells only); see
#'   Method.
#' @param n Numbers of balls of each colour: whole numbers, at least 0, not
#'   all 0.  Its length is the number of colours \eqn{m}.
#' @param k Number of balls drawn: whole numbers from 0 to `sum(n)`, recycled
#'   like `size`.
#' @param alpha Concentration parameters: finite and positive.  Its length is
#'   the number of cells \eqn{m}.
#' @return `d*` gives point probabilities, `p*` the distribution function,
#'   `q*` the quantile function and `r*` random values, with the conventions
#'   of [maxmultinom].
#' @inherit maxmultinom references
#' @seealso [maxmultinom], [minmultinom], [rangemultinom], [ordermultinom].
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
#' ## Unequal cells: the two most popular of six survey answers
#' shares <- c(0.3, 0.2, 0.2, 0.1, 0.1, 0.1)
#' pJlargemultinom(60, size = 100, prob = shares, J = 2, lower.tail = FALSE)
#' table(rJlargemultinom(1000, size = 20, prob = shares, J = 2))
#'
#' ## Cards: the two longest suits of a bridge hand
#' dJlargemvhyper(8:13, n = rep(13, 4), k = 13, J = 2)
#'
#' ## Overdispersed counts
#' pJlargedirmnom(40, size = 60, alpha = rep(0.5, 6), J = 2)
#' @name Jlargemultinom
NULL

#' @rdname Jlargemultinom
#' @export
dJlargemultinom <- function(x, size, prob, J, log = FALSE,
                            method = c("auto", "corrado", "bonetti"), progress = FALSE)
  d_dist("multinom", "Jlarge", x, size, prob, J = J, log = log, method = method,
         progress = progress)

#' @rdname Jlargemultinom
#' @export
pJlargemultinom <- function(q, size, prob, J, lower.tail = TRUE, log.p = FALSE,
                            method = c("auto", "corrado", "bonetti"), progress = FALSE)
  p_dist("multinom", "Jlarge", q, size, prob, J = J, lower.tail = lower.tail, log.p = log.p,
          method = method, progress = progress)

#' @rdname Jlargemultinom
#' @export
qJlargemultinom <- function(p, size, prob, J, lower.tail = TRUE, log.p = FALSE,
                            method = c("auto", "corrado", "bonetti"), progress = FALSE)
  q_dist("multinom", "Jlarge", p, size, prob, J = J, lower.tail = lower.tail, log.p = log.p,
          method = method, progress = progress)

#' @rdname Jlargemultinom
#' @export
rJlargemultinom <- function(nn, size, prob, J)
  r_dist("multinom", "Jlarge", nn, size, prob, J = J)

#' @rdname Jlargemultinom
#' @export
dJlargemvhyper <- function(x, n, k, J, log = FALSE, progress = FALSE)
  d_dist("mvhyper", "Jlarge", x, n, k, J = J, log = log, progress = progress)

#' @rdname Jlargemultinom
#' @export
pJlargemvhyper <- function(q, n, k, J, lower.tail = TRUE, log.p = FALSE, progress = FALSE)
  p_dist("mvhyper", "Jlarge", q, n, k, J = J, lower.tail = lower.tail, log.p = log.p,
         progress = progress)

#' @rdname Jlargemultinom
#' @export
qJlargemvhyper <- function(p, n, k, J, lower.tail = TRUE, log.p = FALSE, progress = FALSE)
  q_dist("mvhyper", "Jlarge", p, n, k, J = J, lower.tail = lower.tail, log.p = log.p,
         progress = progress)

#' @rdname Jlargemultinom
#' @export
rJlargemvhyper <- function(nn, n, k, J) r_dist("mvhyper", "Jlarge", nn, n, k, J = J)

#' @rdname Jlargemultinom
#' @export
dJlargedirmnom <- function(x, size, alpha, J, log = FALSE, progress = FALSE)
  d_dist("dirmnom", "Jlarge", x, size, alpha, J = J, log = log, progress = progress)

#' @rdname Jlargemultinom
#' @export
pJlargedirmnom <- function(q, size, alpha, J, lower.tail = TRUE, log.p = FALSE,
                           progress = FALSE)
  p_dist("dirmnom", "Jlarge", q, size, alpha, J = J, lower.tail = lower.tail, log.p = log.p,
         progress = progress)

#' @rdname Jlargemultinom
#' @export
qJlargedirmnom <- function(p, size, alpha, J, lower.tail = TRUE, log.p = FALSE,
                           progress = FALSE)
  q_dist("dirmnom", "Jlarge", p, size, alpha, J = J, lower.tail = lower.tail, log.p = log.p,
         progress = progress)

#' @rdname Jlargemultinom
#' @export
rJlargedirmnom <- function(nn, size, alpha, J) r_dist("dirmnom", "Jlarge", nn, size, alpha, J = J)
