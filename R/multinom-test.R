#' Exact tests on multinomial counts based on an order statistic
#'
#' Tests whether observed category counts `x` came from a multinomial
#' distribution with cell probabilities `p`, using as test statistic the
#' largest count, the smallest count, the range, the sum of the `J` largest
#' counts, the `j`-th largest count or the number of cells holding at least
#' `at_least` trials.  The p-value is exact: it is computed from the exact null
#' distribution of the statistic for \eqn{n} = `sum(x)` trials.
#'
#' The largest count is the natural statistic against a distribution that
#' favours some cell not named in advance (a loaded die, a hot spot); the
#' smallest count against one that starves some cell; the range against any
#' uneven spread; the sum of the `J` largest counts against excess
#' concentrated in a few cells; the `j`-th largest count against `j` or more
#' cells being favoured at once, where one outlier should not decide; the
#' number of occupied cells (`at_least = 1`), the classical empty-cells test,
#' against trials clumping into fewer cells than expected.
#'
#' @section Alternatives and the two-sided rule:
#' `alternative = "greater"` gives \eqn{P(T \ge t)}{P(T >= t)} for the
#' observed value \eqn{t}, computed as an upper tail
#' (`p*multinom(t - 1, ..., lower.tail = FALSE)`), not as a complement;
#' `"less"` gives \eqn{P(T \le t)}{P(T <= t)}.  The default is `"greater"`
#' for the largest count, the range, the sum of the `J` largest counts and the
#' `j`-th largest count, and `"less"` for the smallest count and the number of
#' cells holding at least `at_least` trials: the directions in which these
#' statistics move when the trials favour some cells more than `p` says (for
#' the occupancy, fewer cells reached).
#'
#' `"two.sided"` doubles the smaller one-sided p-value and caps it at 1,
#' \eqn{\min(1, 2 \min(P(T \le t), P(T \ge t)))}{min(1, 2 min(P(T <= t), P(T >= t)))},
#' as the exact test of [stats::wilcox.test()] does.  The alternative rule of
#' [stats::binom.test()], summing the point probabilities no larger than the
#' observed one, would need the point probability of every value of the
#' support, each a full computation with the general method; doubling needs two
#' tail values and treats both tails alike however skewed the distribution
#' is.  Both rules coincide for symmetric distributions.
#'
#' @section Data impossible under the null hypothesis:
#' Counts in a cell whose null probability is 0 cannot occur under the null
#' hypothesis, so the p-value is 0 whatever the statistic and the
#' alternative, with a warning (as [stats::chisq.test()] gives 0); in a batch,
#' for each such row.
#'
#' @param x Vector of observed counts (non-negative whole numbers), one per
#'   cell; or a matrix or data frame of counts with one row per test and one
#'   column per cell, for many tests at once (see Many tests).
#' @param p Vector of cell probabilities under the null hypothesis, one per
#'   cell; scaled to sum 1.  The default is equal probabilities.  For a
#'   matrix `x`, one vector for every row or a matrix of the dimensions of `x`
#'   with the probabilities of each row's test.
#' @param statistic `"max"`, `"min"`, `"range"`, `"Jlarge"`, `"order"` or
#'   `"occupancy"`.
#' @param J For `statistic = "Jlarge"`, the number of largest counts summed.
#' @param alternative `"greater"`, `"less"` or `"two.sided"`; see Alternatives.
#'   The default depends on the statistic.
#' @param method Passed to the distribution functions (`"auto"`, `"corrado"`
#'   or `"bonetti"`); see [maxmultinom].
#' @param p.adjust.method For many tests, one of [stats::p.adjust.methods]:
#'   with other than `"none"` the result has a column `p.adjusted` from
#'   [stats::p.adjust()].
#' @param progress If `TRUE`, show progress for the whole call; see Progress
#'   and parallel evaluation.
#' @param j For `statistic = "order"`, the rank of the count: 1 is the largest,
#'   `length(x)` the smallest (see [ordermultinom]).
#' @param at_least For `statistic = "occupancy"`, the count a cell must reach to
#'   be counted (see [occupancymultinom]); 1 counts the occupied cells.
#' @return For a vector `x`, a list of class `"htest"` with components
#'   \item{statistic}{the observed value of the statistic, named after it.}
#'   \item{parameter}{the number of trials `n` and of cells `m` (and `J`, `j`
#'     or `at_least`).}
#'   \item{p.value}{the exact p-value.}
#'   \item{alternative}{the alternative.}
#'   \item{method}{a description of the test.}
#'   \item{data.name}{the name of `x`.}
#'   \item{observed}{the counts `x`.}
#'   \item{expected}{the expected counts \eqn{n p} under the null hypothesis.}
#'
#'   For a matrix or data frame `x`, a data frame of class
#'   `"multinom_tests"`, one row per test (named after the rows of `x`), with
#'   columns `statistic` (the observed value), `n`, `m` (and `J`, `j` or
#'   `at_least`), `p.value`
#'   and, with `p.adjust.method`, `p.adjusted`.  Printing it shows a summary
#'   and the smallest p-values; `as.data.frame()` gives the plain table.
#' @section Many tests:
#' A matrix of counts is tested row by row with one call: the arguments are
#' checked and the method chosen once, and rows with the same number of trials
#' and the same null probabilities share one null distribution, all their
#' observed values going to the compiled code in one vector.  Every p-value is
#' the one a call on that row alone gives, to the last bit.  Rows of one
#' distribution that share an observed value share its tail too: 10,000 tests
#' of about 1000 trials (41 distinct sizes) over 20 unequal cells took 39 s as
#' one batch, 3.9 ms a test, against 37 ms for a single call (a shared
#' two-core machine, `bench/batch.R`).  2000 tests of the range at 550 to 650
#' trials over 6 equal cells took 0.42 s, 3.9 times the same batch for the
#' largest count (`bench/range.R`, medians of 3 runs, a two-core machine, 4
#' January 2027).
#' @section Progress and parallel evaluation:
#' Progress is measured in work: one bar for the whole call, moved by the
#' groups of the batch (or the sizes of a vector `size`) and, within one
#' compiled evaluation, by the computation's own count of terms done against
#' its estimated total.  It is signalled through progressr when that is
#' installed, so that the user chooses how it is shown (see
#' [progressr::handlers()]): inside [progressr::with_progress()], or with
#' progressr's global handlers on, every d/p/q/r function, `multinom.test()`
#' and [size_for()] report there with no argument of their own;
#' `progress = TRUE` is a shorthand that shows a bar for one call when nobody
#' listens.  The bar opens only after half a second (a quick call shows
#' nothing) and moves at most twice a second.  With progress off nothing is
#' signalled and nothing is counted beyond what the interrupt checks count
#' anyway.
#'
#' With a non-sequential plan of the `future` framework (and future.apply
#' installed), the distinct distributions of a batch (rows of different
#' sizes or null probabilities) and of a vector of sizes are shared out
#' among the workers, two chunks per worker, with
#' [future.apply::future_lapply()] on whatever backend the plan names:
#' `plan(multisession)` on one machine, or a cluster backend (for example
#' `future.batchtools` on a scheduler).  The values of one distribution stay
#' together (they share their computation).  The first distributions are
#' evaluated in this session and timed, and the rest go to the workers only
#' when they would take more than a second here (option
#' `Tallyrank.parallel_min_seconds`): a light batch costs the same on any
#' plan.  The results are the same to the last bit as
#' sequentially.  Each worker process keeps its own memo tables.  Without a
#' plan (or with `plan(sequential)`) everything runs in this session.
#'
#' On Linux, R's socket connections hold back a message of a few kilobytes
#' (a future sent to a `multisession` or cluster worker) for about 40 ms,
#' several times per future.  Setting `options(socketOptions = "no-delay")`
#' before `plan()` starts the workers sends each message at once (R >= 4.1;
#' see [socketConnection()]): on a two-core machine it took 400 distinct tests
#' on two workers from 0.67 to 0.59 of their sequential time
#' (`bench/parallel.R`).
#'
#' An interrupt or a time limit ([setTimeLimit()]) stops a batch with an
#' ordinary condition, and the session and its memo tables stay usable.
#' @seealso [stats::chisq.test()] for the chi-squared test of the same null
#'   hypothesis, [maxmultinom] and the other distribution families.
#' @examples
#' ## 600 rolls of a die: is the face seen 125 times evidence of loading?
#' rolls <- c(125, 95, 100, 95, 90, 95)
#' multinom.test(rolls)
#' chisq.test(rolls)
#'
#' ## Too even?  The smallest count with the upper alternative
#' multinom.test(rolls, statistic = "min", alternative = "greater")
#'
#' ## Unequal null probabilities, the range, both sides
#' multinom.test(c(30, 22, 28, 20), p = c(0.3, 0.2, 0.3, 0.2),
#'               statistic = "range", alternative = "two.sided")
#'
#' ## The two busiest of 12 months
#' months <- c(9, 14, 8, 10, 12, 7, 11, 21, 9, 10, 8, 12)
#' multinom.test(months, statistic = "Jlarge", J = 2)$p.value
#'
#' ## Is the third busiest month busier than chance allows?
#' multinom.test(months, statistic = "order", j = 3)$p.value
#'
#' ## 40 keys hashed into 64 buckets land in only 25 of them: too few?
#' keys <- tabulate(c(rep(1:10, 2), 11:25, 1:5), nbins = 64)
#' multinom.test(keys, statistic = "occupancy")
#'
#' ## 500 shops, counts of sales over 8 weekdays-and-slots: any hot spot?
#' set.seed(2)
#' sales <- t(rmultinom(500, size = 200, prob = rep(1, 8)))
#' sales[1:5, 1] <- sales[1:5, 1] + 25  # five shops with a busy first slot
#' res <- multinom.test(sales, p.adjust.method = "holm")
#' res
#' head(as.data.frame(res))
#'
#' ## The same on two local workers, identical results
#' \donttest{
#' if (requireNamespace("future.apply", quietly = TRUE)) {
#'   oplan <- future::plan(future::multisession, workers = 2)
#'   par <- multinom.test(sales, p.adjust.method = "holm")
#'   future::plan(oplan)
#'   identical(par$p.value, res$p.value)
#' }
#' }
#'
#' ## Progress through progressr, and a cluster backend
#' \dontrun{
#' library(progressr)
#' handlers(global = TRUE)
#' res <- multinom.test(sales)             # shows a bar
#' with_progress(pmaxmultinom(3000, 1e5, rep(0.01, 100)))
#'
#' library(future)
#' plan(multisession)                      # all local cores
#' ## or a scheduler, one job per piece:
#' ## plan(future.batchtools::batchtools_slurm, template = "slurm.tmpl")
#' res <- multinom.test(sales, p.adjust.method = "BH")
#' }
#' @export
multinom.test <- function(x, p = rep(1 / length(x), length(x)),
                          statistic = c("max", "min", "range", "Jlarge", "order", "occupancy"),
                          J = NULL, alternative = c("greater", "less", "two.sided"),
                          method = "auto", p.adjust.method = "none", progress = FALSE,
                          j = NULL, at_least = 1) {
  data.name <- deparse1(substitute(x))
  statistic <- match_statistic(statistic, names(dist_stats))
  # The statistic's own parameter goes to the distribution as its J.
  J <- switch(statistic, order = j, occupancy = at_least, J)
  alternative <- if (missing(alternative) ||
                     identical(alternative, c("greater", "less", "two.sided"))) {
    if (statistic %in% c("min", "occupancy")) "less" else "greater"
  } else {
    match_alternative(alternative)
  }
  p.adjust.method <- match_adjust(p.adjust.method)
  progress <- check_flag(progress, "progress")
  if (is.data.frame(x) || (is.matrix(x) && nrow(x) != 1L && ncol(x) > 1L))
    return(multinom_tests(x, if (missing(p)) NULL else p, statistic, J, alternative, method,
                          p.adjust.method, progress, data.name))
  if (!(is.numeric(x) || is.logical(x)) || length(x) == 0L || sum(dim(x) > 1L) > 1L)
    arg_error("x", "a non-empty vector of counts")
  if (anyNA(x) || any(!is.finite(x)) || any(x < 0) || any(x != floor(x)))
    arg_error("x", "non-negative whole numbers")
  if (sum(x) > .Machine$integer.max)
    arg_error("x", sprintf("counts adding up to at most %d", .Machine$integer.max))
  if (!is.numeric(p) || length(p) != length(x) || sum(dim(p) > 1L) > 1L)
    arg_error("p", "a numeric vector of the length of 'x'")
  check_null_prob(p, statistic)
  counts <- as.vector(x, "double")
  n <- sum(counts)
  # The distribution is checked once; the tails come from the internal layer.
  ctx <- dist_at(dist_spec("multinom", statistic, n, p, J, method), n)
  t <- as.vector(dist_stats[[statistic]]$of_counts(matrix(counts), ctx$J), "double")
  # Counts in a cell of null probability 0 cannot occur under the null
  # hypothesis, whatever the statistic: the data reject it with certainty.
  p.value <- if (any(counts[p == 0] > 0)) {
    warning(impossible_message(1L, 1L), call. = FALSE)
    0
  } else {
    open_bar(progress, function() test_p_values(ctx, t, alternative))
  }
  what <- statistic_label(statistic, ctx$J)
  parameter <- c(n = n, m = ctx$m)
  if (!is.na(ctx$J)) parameter <- c(parameter, stats::setNames(ctx$J, param_name(statistic)))
  names(t) <- what
  structure(list(statistic = t, parameter = parameter, p.value = p.value,
                 alternative = alternative,
                 method = paste("Exact multinomial test:", what),
                 data.name = data.name, observed = x, expected = n * ctx$params),
            class = "htest")
}

# The warning for data impossible under the null hypothesis: a single test,
# or `rows` of the `of` rows of a batch.
impossible_message <- function(rows, of) {
  what <- if (of == 1L) "the data are" else
    sprintf("%d of %d rows %s", rows, of, if (rows == 1L) "is" else "are")
  sprintf("counts in a cell of null probability 0: %s impossible under the null hypothesis (p-value 0)",
          what)
}

# The name of a statistic's parameter, as the user gives it.
param_name <- function(statistic) {
  J <- dist_stats[[statistic]]$J
  if (isTRUE(J)) "J" else J
}

statistic_label <- function(statistic, J)
  switch(statistic, max = "largest count", min = "smallest count",
         range = "range of the counts", Jlarge = sprintf("sum of the %d largest counts", J),
         order = if (J == 1L) "largest count" else sprintf("%s largest count", ordinal(J)),
         occupancy = sprintf("cells holding at least %d trial%s", J, if (J == 1L) "" else "s"))

# 1st, 2nd, 3rd, 4th, ..., 11th, 12th, 13th, ..., 21st.
ordinal <- function(k) {
  suffix <- if (k %% 100L %in% 11:13) "th" else
    switch(as.character(k %% 10L), "1" = "st", "2" = "nd", "3" = "rd", "th")
  paste0(k, suffix)
}

# The null probabilities of one test (a vector), as the test needs them.
check_null_prob <- function(p, statistic) {
  if (anyNA(p) || any(!is.finite(p)) || any(p < 0) || sum(p) <= 0)
    arg_error("p", "finite, non-negative and positive in at least one cell")
}

# P-values at observed values t of one null distribution: P(T >= t) as an
# upper tail, P(T <= t), or the doubled smaller one capped at 1.  A vector t
# is one compiled call per tail, and every value is what a single t gives.
test_p_values <- function(ctx, t, alternative) {
  greater <- function() p_values(ctx, t - 1, lower.tail = FALSE, log.p = FALSE)
  less <- function() p_values(ctx, t, lower.tail = TRUE, log.p = FALSE)
  # Each tail owns half of the bar's share for these values.
  half <- function(f) if (is.null(.bar$tick)) f() else in_share(.bar$tick, .bar$share / 2, f)
  switch(alternative, greater = greater(), less = less(),
         two.sided = pmin(1, 2 * pmin(half(greater), half(less))))
}

match_adjust <- function(method) {
  choices <- stats::p.adjust.methods
  if (!is.character(method) || length(method) != 1L || is.na(method) ||
      is.na(hit <- pmatch(method, choices)))
    arg_error("p.adjust.method", paste0("one of ", paste0('"', choices, '"', collapse = ", ")))
  choices[hit]
}

# The row-wise tests: one test per row of the count matrix `x`.  The checks
# run once for the whole batch; rows with the same number of trials and the
# same null probabilities share one distribution, and their observed values
# go to the compiled code in one vector.  The groups are shared out on the
# user's future plan (map_pieces), with one progress bar.
multinom_tests <- function(x, p, statistic, J, alternative, method, p.adjust.method,
                           progress, data.name) {
  if (is.data.frame(x)) {
    if (!all(vapply(x, function(col) is.numeric(col) || is.logical(col), TRUE)))
      arg_error("x", "a matrix or data frame of counts, with numeric columns")
    x <- as.matrix(x)
  }
  if (!(is.numeric(x) || is.logical(x)) || ncol(x) == 0L)
    arg_error("x", "a matrix or data frame of counts, one row per test")
  if (anyNA(x) || any(!is.finite(x)) || any(x < 0) || any(x != floor(x)))
    arg_error("x", "non-negative whole numbers")
  storage.mode(x) <- "double"
  n <- rowSums(x)
  if (any(n > .Machine$integer.max))
    arg_error("x", sprintf("rows of counts adding up to at most %d", .Machine$integer.max))
  m <- ncol(x)
  if (is.null(p)) p <- rep(1 / m, m)
  if (!is.numeric(p))
    arg_error("p", "a numeric vector of length ncol(x) or a matrix of the dimensions of 'x'")
  if (is.matrix(p) && nrow(p) > 1L) {
    if (!identical(dim(p), dim(x)))
      arg_error("p", "a numeric vector of length ncol(x) or a matrix of the dimensions of 'x'")
    storage.mode(p) <- "double"
    # Rows of p: one key per distinct row (the exact bits of its entries).
    keys <- do.call(paste, c(lapply(seq_len(m), function(j) sprintf("%a", p[, j])), sep = " "))
    prow <- match(keys, keys)
    for (r in unique(prow)) check_null_prob(p[r, ], statistic)
  } else {
    if (length(p) != m)
      arg_error("p", "a numeric vector of length ncol(x) or a matrix of the dimensions of 'x'")
    p <- matrix(as.vector(p, "double"), 1L)
    check_null_prob(p[1L, ], statistic)
    prow <- rep(1L, nrow(x))
  }
  # The observed statistics, row by row (the helpers work on columns).
  cols <- t(x)
  Jv <- check_stat_param(dist_stats[[statistic]], J, m)
  obs <- if (nrow(x) == 0L) numeric(0) else dist_stats[[statistic]]$of_counts(cols, Jv)
  obs <- as.vector(obs, "double")
  # Rows with counts in a cell of null probability 0 are impossible under
  # their null hypothesis: p-value 0, and no distribution is computed for them.
  impossible <- if (nrow(p) == 1L) rowSums(x[, p[1L, ] == 0, drop = FALSE]) > 0 else
    rowSums(x * (p == 0)) > 0
  if (any(impossible))
    warning(impossible_message(sum(impossible), nrow(x)), call. = FALSE)
  # One spec per distinct row of p (checks and the method choice), one
  # distribution per distinct (n, p).
  specs <- lapply(unique(prow), function(r)
    dist_spec("multinom", statistic, 0L, p[r, ], J, method))
  names(specs) <- unique(prow)
  live <- which(!impossible)
  groups <- unname(split(live, paste(prow, n)[live]))
  items <- lapply(groups, function(at) list(spec = specs[[as.character(prow[at[1L]])]],
                                            n = n[at[1L]], t = obs[at], at = at))
  pv <- open_bar(progress, function() {
    out <- map_pieces(items, lengths(groups), test_job(alternative))
    res <- numeric(length(obs))
    for (g in out) res[g$at] <- g$p
    res
  })
  res <- data.frame(statistic = obs, n = n, m = rep(m, length(obs)), row.names = rownames(x))
  if (!is.na(Jv)) res[[param_name(statistic)]] <- rep(Jv, length(obs))
  res$p.value <- pv
  if (p.adjust.method != "none") res$p.adjusted <- stats::p.adjust(pv, p.adjust.method)
  structure(res, class = c("multinom_tests", "data.frame"),
            statistic.label = statistic_label(statistic, Jv), alternative = alternative,
            p.adjust.method = p.adjust.method, data.name = data.name)
}

# The job of one group (one distribution): its p-values, one compiled call
# per tail.
test_job <- function(alternative) {
  force(alternative)
  function(g) list(at = g$at, p = test_p_values(dist_at(g$spec, g$n), g$t, alternative))
}

#' @export
print.multinom_tests <- function(x, digits = getOption("digits"), top = 6L, ...) {
  label <- attr(x, "statistic.label")
  if (is.null(label)) return(NextMethod())
  cat("\n\tExact multinomial tests:", label, "\n\n")
  cat("data:  ", attr(x, "data.name"), "\n", sep = "")
  k <- nrow(x)
  cat(sprintf("%d test%s, n from %s to %s, m = %s; alternative: %s\n", k,
              if (k == 1L) "" else "s", format(min(x$n, Inf)), format(max(x$n, -Inf)),
              format(x$m[1L]), attr(x, "alternative")))
  adj <- attr(x, "p.adjust.method")
  for (col in c("p.value", if (adj != "none") "p.adjusted")) {
    v <- x[[col]]
    cat(sprintf("%s (%s): %d below 0.05, %d below 0.01, smallest %s\n",
                if (col == "p.value") "p-values" else "adjusted",
                if (col == "p.value") "raw" else adj, sum(v < 0.05, na.rm = TRUE),
                sum(v < 0.01, na.rm = TRUE), format(min(v, Inf), digits = digits)))
  }
  if (k) {
    shown <- if (k <= top) seq_len(k) else order(x$p.value)[seq_len(top)]
    cat(if (k <= top) "\n" else sprintf("\nThe %d smallest p-values:\n", top))
    table <- x
    class(table) <- "data.frame"
    print(table[shown, , drop = FALSE], digits = digits, ...)
  }
  invisible(x)
}

match_alternative <- function(alternative) {
  choices <- c("greater", "less", "two.sided")
  if (!is.character(alternative) || length(alternative) != 1L || is.na(alternative) ||
      is.na(hit <- pmatch(alternative, choices)))
    arg_error("alternative", '"greater", "less" or "two.sided"')
  choices[hit]
}
