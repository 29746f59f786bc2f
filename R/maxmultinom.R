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
#' carried on.  The probability that leaves the bounds is kept too, split by
#' the cell that leaves them first, so the upper tail is a sum of positive
#' terms and never \eqn{1 - P(X \le q)}{1 - P(X <= q)}; point probabilities are
#' direct sums over the configurations that attain the value.  Rows and states
#' are pruned to the counts that can matter, with a bound on the dropped mass
#' that is kept below `1e-15` of the result (the computation is repeated with
#' a finer cut when it is not).  Over 16 or more equal cells, the tails of the
#' largest and smallest count are computed by Poissonisation and repeated
#' doubling of a group of cells instead, which is exact in the same sense.
#' It accepts any cell probabilities.
#'
#' `method = "bonetti"` (Bonetti, Cirillo and Ogay 2019) uses combinatorial
#' recursions over the number of cells holding a given count and needs equal
#' cell probabilities; its sub-results are kept in memo tables for the rest of
#' the R session.  It gives the tail its recursion computes directly (the lower
#' tail of the largest count and of the range, the upper tail of the smallest
#' count); the other tail and the point probabilities come from the general
#' method, which gives them as sums of positive terms.
#'
#' `"auto"` (the default) takes `"corrado"`, which is the faster of the two at
#' every size measured (`bench/engine.R` in the sources); asking for
#' `"bonetti"` with unequal probabilities is an error.
#'
#' @section Accuracy:
#' Both tails and the point probabilities have full relative accuracy,
#' however small they are.  Measured against exact rational arithmetic over
#' every count vector (up to 40 trials over up to 6 cells, equal and unequal
#' probabilities), every value at or above `1e-300` is within `1e-12`
#' relative (typically a few units of `1e-15`), in both tails and with both
#' methods, and impossible values are exactly 0.  Against closed forms at
#' larger sizes: 600 rolls of a die, P(some face at least 152 times) =
#' 2.836062e-07 within 3e-15; 2000 rolls, P(some face at least 428 times)
#' within 7e-15; 2 trials over \eqn{m} cells, P(both in one cell) = \eqn{1/m}
#' within 2e-15 up to \eqn{m = 10^5}; all 12 trials in one of 50 cells within
#' 5e-14; the two methods and the two general algorithms agree within
#' `1e-13` at \eqn{n = 10^4} over 100 cells.  With `log = TRUE` or
#' `log.p = TRUE` probabilities below the double range keep finite
#' logarithms (all 400 trials in one of 10 cells: \eqn{\log(10^{-399}) =
#' -918.73}{log(1e-399) = -918.73}).  The computed distribution functions
#' are monotone up to a few ulps, and the quantile search allows for that
#' with a relative fuzz of 64 ulps, as [stats::qbinom()] does.
#'
#' @section Cost:
#' With `"corrado"` one value costs about \eqn{m w_s w_r} multiply-adds, where
#' \eqn{w_s} and \eqn{w_r} are the widths of the state and of one cell's row
#' that carry non-negligible mass, a few tens of standard deviations of the
#' counts, whatever the threshold.  Measured on a 2-core machine: 0.1 s at
#' \eqn{n = 10^5} over 10 cells, 0.07 s at \eqn{n = 10^4} over 100 cells,
#' 2.5 s at \eqn{n = 10^5} over 1000 unequal cells; over equal cells the
#' doubling method takes 0.01 s at \eqn{n = 10^4} over 100 cells, 0.03 s for
#' \eqn{2^{16}}{2^16} trials over \eqn{2^{16}}{2^16} cells and 0.5 s for
#' \eqn{10^6} trials over 1000 cells.  For the largest and smallest count
#' upper tails cost about the same as lower tails (`bench/tails.R`).  The
#' range sums such sweeps (over equal cells, doublings) over the values of
#' the smallest count that matter; an upper tail above about 1/4 is 1 minus
#' the lower tail, which is the cheaper one, so both tails cost the same
#' near the median.  Over equal cells a small upper tail takes the values of
#' the smallest count at which no box holds the trials as one tail of the
#' smallest count, and those with few cells above their box (at most 8) by
#' the number of such cells: at \eqn{n = 10^4}{n = 1e4} over 10 cells the
#' upper tail near \eqn{10^{-3}}{1e-3} took 0.088 s and near
#' \eqn{10^{-8}}{1e-8} 0.22 s, about twice the lower tail at the same value
#' (`bench/range.R`, 4 January 2027).  Over unequal cells, the cells that can be neither the
#' smallest nor the largest count but with a chance far below the accuracy
#' asked (by a Chernoff bound on crossing the smallest or the largest cell,
#' counted in the certified error) are swept as one cell; and where at most
#' two cells can hold the smallest count and at most six the largest, the
#' multinomial's range comes from its two ends instead: the smallest count's
#' law in closed form and one pass over the values of the largest, which
#' all the floors share.  At \eqn{n = 10^4}, one value near the median took
#' 0.007 s over 10 equal cells (half of one \eqn{P(\max \le x)}{P(max <=
#' x)} there), 0.035 s over 100 equal cells (8 times), 0.81 s over cells
#' with probabilities proportional to 1:100 (10 times) and 0.007 s over
#' cells proportional to 1:10 (half of one \eqn{P(\max \le x)}{P(max <= x)},
#' from the two ends; by floors it took 2.3 s); at \eqn{n = 10^5} over 1:10,
#' 0.005 s (where it took 69 s), and over 1:100, 9.9 s (15 times: most of
#' its middle cells swept as one) (`bench/range.R`, medians of 3 runs, a two-core
#' machine, 4 January 2027).
#'
#' Against the exact method of the pmultinom package (Levin's
#' representation with FFTs), which computes the same box probabilities, in
#' the same run (`bench/engine.R`, medians of 3 runs, elapsed seconds, a
#' two-core machine with R 4.2, 18 December 2026): \eqn{P(\max \le x)}{P(max
#' <= x)} at the median, \eqn{n = 10^5} over 10 equal cells, 0.10 s against
#' 17.4 s (172 times faster); \eqn{P(\min \ge x)}{P(min >= x)} at
#' \eqn{n = 10^5} over cells proportional to 1:10, 0.17 s against 16.6 s
#' (99 times); at \eqn{n = 10^4} over 100 equal cells, 0.006 to 0.007 s
#' against 5.5 to 6.5 s (about 800 to 1100 times).  The values agree within
#' \eqn{10^{-11}}{1e-11} relative.  An upper tail near \eqn{10^{-12}}{1e-12}
#' is out of reach of `1 - pmultinom(...)`, which is 89\% off there.
#' With `"bonetti"` the first evaluation for a given \eqn{n} and \eqn{m}
#' fills the memo tables of the largest and smallest count, which later
#' evaluations reuse; the range's descents are not kept, so each evaluation of
#' the range costs about as much as the first.
#' Many values of one distribution (`d` or `p` over the
#' support, several quantiles) come from its whole distribution, computed once
#' and kept for the next call of the same distribution.  Over equal cells the
#' whole distribution of the largest or smallest count is built around a few
#' base levels, whose rows serve every value above (below) them: at
#' \eqn{n = 10^4}{n = 1e4} over 100 equal cells `d`, `p` and the
#' upper tail over 0:n took 0.04 s, about 10 times one value there, and
#' 0.003 s over 10 equal cells at \eqn{n = 1000}; over cells proportional to
#' 1:100 at \eqn{n = 10^4}{n = 1e4}, from slice sweeps whose states are
#' pruned by how much each can still add to every value, 1.7 s for the
#' largest count and 1.0 s for the smallest, 22 and 13 times one value
#' (`bench/whole-distribution.R`, medians of 3 runs, a two-core machine, 3
#' January 2027).
#' Over up to 16 equal cells the range's whole distribution comes from the
#' joint law of the smallest and the largest count, one value of the
#' smallest at a time, every value of the largest at once: `d` and both
#' tails over 0:n took 0.025 s at \eqn{n = 600} over 6 cells and 0.12 s at
#' \eqn{n = 1000} over 10 cells, 36 and 64 times one
#' \eqn{P(\max \le x)}{P(max <= x)} there (`bench/range.R`, medians of 3
#' runs, a two-core machine, 3 January 2027).  The values of the smallest
#' count far below the body share one pass: at \eqn{n = 10^4}{n = 1e4} over
#' 10 cells the table takes 5.6 s, 410 times one value (70 s before; 4
#' January 2027).  Its cost grows about as \eqn{(n/m)^{1.6}}{(n/m)^1.6}
#' times one value's, so at larger sizes it is taken only for many values.
#' With logarithms its points below the double range come from the same
#' floors in long double (where that type reaches further): 0.18 s at
#' \eqn{n = 600} over 6 cells and 1.3 s at \eqn{n = 1000} over 10, 7 and 11
#' times the table without (`bench/whole-distribution.R`, 4 January 2027),
#' growing about as the cube of n.
#' Quantiles start from an approximation of the distribution function (the
#' counts treated as independent) and are steered by the values found, the
#' secant of their logits close to the answer: three or four probes a
#' quantile, shared among all of `p`.  A probe is evaluated coarsely, at
#' about a third of the cost of a value, with a certified interval around
#' it; the exact value is computed only where that interval holds the
#' target, so the answer is the one exact values give.  Three quantiles of
#' the largest of 10 000 Dirichlet-multinomial counts over 20 cells took
#' 6.6 s, 4.4 times one value there (`bench/quantiles.R`); 30 s before
#' probing.
#' Random generation draws `nn` multinomial vectors with [stats::rmultinom()]
#' (in chunks of about a million counts) and costs \eqn{O(m \cdot nn)}{O(m nn)}.
#' With a non-sequential `future` plan, many sizes are evaluated on its
#' workers (the values of one size stay together: they share their
#' computation), with the same results as sequentially; see Progress and
#' parallel evaluation in [multinom.test()].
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
#' @param progress If `TRUE`, show progress, measured in work, with one bar
#'   for the whole call: through progressr's handlers when it is installed
#'   (the default text bar unless the user set others), a plain text bar
#'   otherwise.  Inside [progressr::with_progress()], or with progressr's
#'   global handlers on, progress is signalled whatever `progress` says, and
#'   [progressr::without_progress()] silences it.  See Progress and parallel
#'   evaluation in [multinom.test()].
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
  d_dist("multinom", "max", x, size, prob, log = log, method = method, progress = progress)

#' @rdname maxmultinom
#' @export
pmaxmultinom <- function(q, size, prob, lower.tail = TRUE, log.p = FALSE,
                         method = c("auto", "corrado", "bonetti"), progress = FALSE)
  p_dist("multinom", "max", q, size, prob, lower.tail = lower.tail, log.p = log.p,
          method = method, progress = progress)

#' @rdname maxmultinom
#' @export
qmaxmultinom <- function(p, size, prob, lower.tail = TRUE, log.p = FALSE,
                         method = c("auto", "corrado", "bonetti"), progress = FALSE)
  q_dist("multinom", "max", p, size, prob, lower.tail = lower.tail, log.p = log.p,
          method = method, progress = progress)

#' @rdname maxmultinom
#' @export
rmaxmultinom <- function(nn, size, prob)
  r_dist("multinom", "max", nn, size, prob)
