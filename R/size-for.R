#' Smallest number of trials for a given chance of a large (or small) count
#'
#' `size_for()` answers the birthday-type question "how many trials are
#' needed before the statistic reaches `k` with probability at least
#' `target`?": the smallest `size` \eqn{n} with
#' \eqn{P(T_n \ge k) \ge}{P(T_n >= k) >=} `target`, where \eqn{T_n} is the
#' largest count, the smallest count, the sum of the `J` largest counts, the
#' `j`-th largest count or the number of cells holding at least `at_least`
#' trials, of \eqn{n} trials over cells with probabilities `prob`.  For the largest count
#' and equal cells this is the exact counterpart of [stats::qbirthday()], which
#' is exact for `k = 2` only.
#'
#' Each of these statistics can only grow when a trial is added, so
#' \eqn{P(T_n \ge k)}{P(T_n >= k)} does not decrease in \eqn{n} and the answer
#' is found from exact values of the upper tail `p*multinom(k - 1, n, prob,
#' lower.tail = FALSE)`: the size at which an approximation reaches `target`
#' (the counts as independent binomials for the extremes, the order statistics
#' and the occupancy, a normal approximation for the sum of the `J` largest)
#' is the first guess,
#' steps doubling from it bracket the answer and bisection closes the
#' bracket, a few tens of evaluations at most, all near the answer.  The
#' range is not monotone in the number of trials and is not offered.
#'
#' A `target` of 1 asks for the smallest size at which the statistic reaches
#' `k` surely, with probability exactly 1, decided from the count vectors
#' rather than from rounded probabilities: for the largest count
#' \eqn{m (k - 1) + 1}{m(k - 1) + 1} trials over \eqn{m} cells of positive
#' probability (pigeonhole); for the sum of the `J` largest the smallest
#' \eqn{n = q m + r}{n = qm + r} with \eqn{J q + \min(J, r) \ge k}{Jq + min(J,
#' r) >= k} over \eqn{m} cells of positive probability, the most even spread; for the smallest count `k` trials
#' over a single cell, and no size over two or more cells (some cell can stay
#' empty however many trials there are), which is an error.  The same holds
#' for the `j`-th largest count with `j` of 2 or more, and for `k` of 2 or more
#' cells holding `at_least` trials: the trials can always crowd into fewer
#' cells.
#'
#' The number of cells holding at least `at_least` trials reaches `k` exactly
#' when the `k`-th largest count reaches `at_least`, so with
#' `statistic = "occupancy"` and `k = length(prob)` the answer is the coupon
#' collector's: the draws needed to see every cell (`at_least` times) with
#' probability `target`.
#'
#' @param target Vector of probabilities in \eqn{[0, 1]}.
#' @param k Vector of counts (non-negative whole numbers); recycled with
#'   `target`.
#' @param prob Vector of cell probabilities, scaled to sum 1 as in
#'   [stats::dmultinom()].
#' @param statistic `"max"` (the default), `"min"`, `"Jlarge"`, `"order"` or
#'   `"occupancy"`.
#' @param J For `statistic = "Jlarge"`, the number of largest counts summed.
#' @param method As in [pmaxmultinom()].
#' @param progress As in [pmaxmultinom()]: progress of the whole call.
#' @param j For `statistic = "order"`, the rank of the count (1 the largest).
#' @param at_least For `statistic = "occupancy"`, the count a cell must reach
#'   to be counted.
#' @return An integer vector (a double vector where an answer is `NA` or
#'   `NaN`) of the length of the longer of `target` and `k`: the smallest size
#'   reaching each target.  A target of 0, or a `k` of 0, gives 0.  A target
#'   outside \eqn{[0, 1]} gives `NaN` with a warning, `NA` gives `NA`.  It is
#'   an error when no size up to `.Machine$integer.max` reaches a target: the
#'   smallest count with a cell of probability 0 and `k > 0` (likewise fewer
#'   than `j` cells of positive probability, or fewer than `k` for the
#'   occupancy), a target of 1
#'   that no size reaches surely, or an answer beyond the integer range (told
#'   at once from an upper bound on the probability where that suffices).
#' @seealso [maxmultinom], [stats::qbirthday()].
#' @examples
#' ## Smallest group in which some birthday is shared by 3 or more people
#' ## with probability 1/2 and 9/10 (365 equally likely days)
#' size_for(c(0.5, 0.9), k = 3, prob = rep(1/365, 365))
#' ## qbirthday() approximates the first
#' qbirthday(0.5, coincident = 3)
#'
#' ## Coupon collector: draws needed to see each of 10 coupons at least once
#' ## with probability 0.95
#' size_for(0.95, k = 1, prob = rep(1/10, 10), statistic = "min")
#' ## The same, with unequal probabilities: all 6 seen
#' prob <- c(0.3, 0.2, 0.2, 0.1, 0.1, 0.1)
#' size_for(c(0.5, 0.95), k = 6, prob = prob, statistic = "occupancy")
#'
#' ## Two days, each shared by 3 or more people of a group
#' size_for(0.5, k = 3, prob = rep(1/365, 365), statistic = "order", j = 2)
#'
#' ## Plot: the group size needed for a k-fold shared birthday
#' k <- 2:5
#' plot(k, size_for(0.5, k, rep(1/365, 365)), type = "b", pch = 19,
#'      xlab = "people sharing a birthday", ylab = "group size for probability 1/2")
#' @export
size_for <- function(target, k, prob, statistic = c("max", "min", "Jlarge", "order", "occupancy"),
                     J = NULL, method = "auto", progress = FALSE, j = NULL, at_least = 1) {
  statistic <- match_statistic(statistic, c("max", "min", "Jlarge", "order", "occupancy"))
  J <- switch(statistic, order = j, occupancy = at_least, J)
  check_query(target, "target")
  if (!(is.numeric(k) || is.logical(k)) || anyNA(k) || any(!is.finite(k)) ||
      any(k != floor(k)) || any(k < 0) || any(k > .Machine$integer.max))
    arg_error("k", "a vector of whole numbers from 0 (no NA)")
  # Checks prob, J, method and progress once, before any computation.
  spec <- dist_spec("multinom", statistic, 0L, prob, J, method, progress)
  n <- if (length(target) && length(k)) max(length(target), length(k)) else 0L
  target <- rep_len(as.vector(target, "double"), n)
  k <- rep_len(as.vector(k, "double"), n)
  bad <- !is.na(target) & (target < 0 | target > 1)
  if (any(bad)) warning("NaNs produced", call. = FALSE)
  # Every search is planned before any exact value is computed, so that a
  # target no size reaches stops the call at once.
  plans <- Map(function(t, kk) size_plan(spec, t, kk), target, k)
  # P(T >= k) at n trials, remembered across the targets of one call.
  memo <- new.env(hash = TRUE, parent = emptyenv())
  tail_at <- function(kk, size) {
    key <- sprintf("%.0f %.0f", kk, size)
    v <- memo[[key]]
    if (is.null(v)) {
      v <- p_values(dist_at(spec, size), kk - 1, lower.tail = FALSE, log.p = FALSE)
      assign(key, v, envir = memo)
    }
    v
  }
  # Each target owns an equal part of the bar.
  res <- open_bar(spec$progress, function() {
    share <- .bar$share / max(1, length(plans))
    vapply(plans, function(plan) in_share(.bar$tick, share, function() size_search(plan, tail_at)),
           0)
  })
  if (length(res) && all(is.finite(res))) res <- as.integer(res)
  if (!length(res)) res <- integer(0)
  res
}

# What the search for one target needs, decided from closed forms: the answer
# itself where no exact value is needed (NA, NaN, 0, and a target of 1), or
# the sizes between which the answer lies and a first guess.  Stops with an
# error where no size within the integer range reaches the target.
size_plan <- function(spec, t, kk) {
  if (is.na(t)) return(list(answer = NA_real_))
  if (t < 0 || t > 1) return(list(answer = NaN))
  if (t == 0 || kk == 0) return(list(answer = 0))
  pos <- spec$params[spec$params > 0]
  shape <- if (spec$stat %in% c("order", "occupancy")) rank_shape(spec, kk, pos) else
    extreme_shape(spec, kk, pos)
  if (!is.null(shape$answer)) return(shape)
  big <- .Machine$integer.max
  what <- shape$what
  if (t == 1) {
    if (is.infinite(shape$sure))
      package_error(sprintf("no number of trials gives %s exactly 1: every size leaves %s", what,
                            shape$unsure))
    if (shape$sure > big) beyond_integers(what, t)
    return(list(answer = shape$sure))
  }
  if (shape$least > big) beyond_integers(what, t)
  top <- min(shape$sure, big)
  if (shape$sure > big && shape$bound(big) < t * (1 - 1e-9)) beyond_integers(what, t)
  list(answer = NULL, t = t, k = kk, least = shape$least, top = top, sure = shape$sure <= big,
       guess = first_size(shape$approx, t, shape$least, top), what = what)
}

# What the plan needs to know of P(T >= k), for the largest count, the
# smallest count and the sum of the J largest: `what` it is called in
# messages; `least`, the fewest trials with P > 0, and `sure`, the fewest
# with P exactly 1, from the least favourable count vector, which every size
# has with positive probability (`unsure` says why no size is sure); an upper
# bound on P at n trials; and an approximation of P, which only places the
# first exact value.
#
# Sure sizes: for the largest count k - 1 trials in each cell of positive
# probability (pigeonhole); for the smallest count one cell left empty
# unless there is only one; for the sum of the J largest the most even
# spread over the cells of positive probability, whose J largest sum to
# J q + min(J, r) for n = q m' + r trials over m' such cells (all n trials
# when J >= m').  Bounds: some cell reaches k (a union bound), a given cell
# reaches it, some cell reaches k / J.  Approximations: the counts as
# independent binomials for the extremes, a normal for the sum of the J
# largest (over equal cells with the expected normal order statistics, over
# unequal ones the J cells of largest probability taken as the J largest).
extreme_shape <- function(spec, kk, pos) {
  stat <- spec$stat
  m <- spec$m
  what <- sprintf("P(%s >= %.0f)", c(max = "largest count", min = "smallest count",
                                      Jlarge = "sum of the J largest counts")[[stat]], kk)
  if (stat == "min" && length(pos) < m)
    package_error(sprintf("no number of trials gives %s > 0: a cell has probability 0", what))
  above <- function(n, level) stats::pbinom(level - 1, n, pos, lower.tail = FALSE)
  shape <- switch(stat,
    max = list(least = kk, sure = length(pos) * (kk - 1) + 1,
               bound = function(n) min(1, sum(above(n, kk))),
               approx = function(n) -expm1(sum(stats::pbinom(kk - 1, n, pos, log.p = TRUE)))),
    min = list(least = m * kk, sure = if (m == 1L) kk else Inf,
               bound = function(n) min(above(n, kk)),
               approx = function(n)
                 exp(sum(stats::pbinom(kk - 1, n, pos, lower.tail = FALSE, log.p = TRUE)))),
    Jlarge = list(least = kk,
                  sure = if (spec$J >= length(pos)) kk else {
                    q <- (kk - 1) %/% spec$J
                    q * length(pos) + (kk - q * spec$J)
                  },
                  bound = function(n) min(1, sum(above(n, ceiling(kk / spec$J)))),
                  approx = top_sum_approx(spec, pos, kk)))
  c(shape, what = what, unsure = "some cell empty with positive probability")
}

# The normal approximation of P(sum of the J largest >= k) at n trials.
top_sum_approx <- function(spec, pos, kk) {
  if (!equal_cells(spec$params)) {
    lead <- sort(pos, decreasing = TRUE)[seq_len(min(spec$J, length(pos)))]
    return(function(n) {
      s <- sqrt(n * sum(lead * (1 - lead)))
      if (s == 0) return(as.numeric(n * sum(lead) >= kk))
      stats::pnorm((n * sum(lead) - kk + 0.5) / s)
    })
  }
  m <- spec$m
  J <- spec$J
  scores <- sum(stats::qnorm((m - seq_len(J) + 0.625) / (m + 0.25)))
  function(n) {
    s <- sqrt(n / m * (1 - 1 / m))
    if (s == 0) return(as.numeric(J * n / m >= kk))
    stats::pnorm((J * n / m + s * scores - kk + 0.5) / (s * sqrt(J)))
  }
}

# The same for the j-th largest count reaching a, P(N_(j) >= a), which is
# also the occupancy's: at least k cells hold `at_least` trials exactly when
# the k-th largest count reaches `at_least` (j = k, a = at_least).  At least
# j a trials are needed; with j = 1 the pigeonhole size makes P exactly 1,
# and with j >= 2 no size does (j - 1 cells can take every trial beyond
# a - 1 in the others).  Markov's inequality on the number of cells reaching
# a bounds P; the approximation takes the counts as independent binomials,
# so that that number is a Poisson-binomial count.
rank_shape <- function(spec, kk, pos) {
  if (spec$stat == "order") {
    j <- spec$J
    a <- kk
    what <- sprintf("P(%s >= %.0f)", statistic_label("order", j), kk)
  } else {
    j <- kk
    a <- spec$J
    what <- sprintf("P(cells holding at least %d >= %.0f)", a, kk)
  }
  # Every cell holds at least 0 trials, whatever the size.
  if (a == 0 && j <= spec$m) return(list(answer = 0))
  if (j > length(pos))
    package_error(sprintf("no number of trials gives %s > 0: fewer than %.0f cells have positive probability",
                          what, j))
  reach <- function(n) stats::pbinom(a - 1, n, pos, lower.tail = FALSE)
  list(what = what, least = j * a, sure = if (j == 1) length(pos) * (a - 1) + 1 else Inf,
       unsure = sprintf("fewer than %.0f cells at %.0f or more with positive probability", j, a),
       bound = function(n) min(1, sum(reach(n)) / j),
       approx = function(n) poisson_binomial_upper(reach(n), j))
}

# P(at least j successes) among independent trials with success
# probabilities q: the distribution of the number of successes capped at j,
# built one trial at a time.
poisson_binomial_upper <- function(q, j) {
  f <- c(1, numeric(j))            # f[i + 1] = P(min(successes, j) = i)
  for (qi in q) f <- f * c(rep(1 - qi, j), 1) + c(0, f[-(j + 1)] * qi)
  f[j + 1]
}

beyond_integers <- function(what, t)
  package_error(sprintf("%s reaches %s only beyond %d trials, the integer range", what,
                        format(t), .Machine$integer.max))

# The smallest size in [least, top] at which a non-decreasing approximation
# reaches t (top where none does), by bisection.
first_size <- function(approx, t, least, top) {
  lo <- least
  hi <- top
  if (approx(hi) < t) return(hi)
  while (hi - lo > 1) {
    mid <- floor((lo + hi) / 2)
    if (approx(mid) >= t) hi <- mid else lo <- mid
  }
  if (approx(lo) >= t) lo else hi
}

# The smallest size whose exact P(T >= k) reaches the target: from the
# guess, steps that double until the target is bracketed, then bisection.
# P(T >= k) does not decrease with the size, so each exact value halves the
# bracket; the guess keeps it narrow from the start.
size_search <- function(plan, tail_at) {
  if (!is.null(plan$answer)) return(plan$answer)
  t <- plan$t
  kk <- plan$k
  n <- plan$guess
  step <- max(1, ceiling(sqrt(n) / 2))
  # Progress: each exact value owns its part of what is left of this
  # target's share of the bar, against an estimate of the values to come
  # (a few steps, then bisection of a bracket of about `step` sizes).
  left <- .bar$share
  expected <- ceiling(log2(step + 1)) + 4
  exact <- function(n) {
    if (is.null(.bar$tick)) return(tail_at(kk, n))
    part <- left / max(2, expected)
    expected <<- expected - 1
    left <<- left - part
    in_share(.bar$tick, part, function() tail_at(kk, n))
  }
  # At the sure size P is 1 exactly, without computing it.
  reaches <- function(n) (plan$sure && n >= plan$top) || exact(n) >= t
  lo <- plan$least - 1                       # P is 0 here
  hi <- if (plan$sure) plan$top else NA       # P is 1 here
  if (reaches(n)) {
    hi <- n
    while (hi - lo > 1) {
      n <- max(lo + 1, hi - step)
      if (!reaches(n)) {
        lo <- n
        break
      }
      hi <- n
      step <- 2 * step
    }
  } else {
    lo <- n
    repeat {
      if (!is.na(hi) && hi - lo <= 1) break
      if (lo >= plan$top) beyond_integers(plan$what, t)
      n <- min(lo + step, plan$top, if (!is.na(hi)) hi - 1)
      if (reaches(n)) {
        hi <- n
        break
      }
      lo <- n
      step <- 2 * step
    }
  }
  while (hi - lo > 1) {
    mid <- floor((lo + hi) / 2)
    if (reaches(mid)) hi <- mid else lo <- mid
  }
  if (!is.null(.bar$tick) && left > 0) .bar$tick(left)
  hi
}

# match.arg() for the statistic, with this package's error message.
match_statistic <- function(statistic, choices) {
  if (identical(statistic, choices)) return(choices[1L])
  if (!is.character(statistic) || length(statistic) != 1L || is.na(statistic) ||
      is.na(hit <- pmatch(statistic, choices)))
    arg_error("statistic", paste0("one of ", paste0('"', choices, '"', collapse = ", ")))
  choices[hit]
}
