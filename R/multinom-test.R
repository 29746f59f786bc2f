#' Exact tests on multinomial counts based on an order statistic
#'
#' Tests whether observed category counts `x` came from a multinomial
#' distribution with cell probabilities `p`, using as test statistic the
#' largest count, the smallest count, the range or the sum of the `J` largest
#' counts.  The p-value is exact: it is computed from the exact null
#' distribution of the statistic for \eqn{n} = `sum(x)` trials.
#'
#' The largest count is the natural statistic against a distribution that
#' favours some cell not named in advance (a loaded die, a hot spot); the
#' smallest count against one that starves some cell; the range against any
#' uneven spread; the sum of the `J` largest counts against excess
#' concentrated in a few cells.
#'
#' @section Alternatives and the two-sided rule:
#' `alternative = "greater"` gives \eqn{P(T \ge t)}{P(T >= t)} for the
#' observed value \eqn{t}, computed as an upper tail
#' (`p*multinom(t - 1, ..., lower.tail = FALSE)`), not as a complement;
#' `"less"` gives \eqn{P(T \le t)}{P(T <= t)}.  The default is `"greater"`
#' for the largest count, the range and the sum of the `J` largest counts, and
#' `"less"` for the smallest count: the directions in which these statistics
#' move when the cell probabilities differ from `p`.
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
#' @section Unequal cells and the sum of the J largest counts:
#' The exact distribution of the sum of the `J` largest counts is available
#' for equal cell probabilities only, so `statistic = "Jlarge"` with unequal
#' `p` is an error; for unequal cells only simulation exists, with
#' [rJlargemultinom()].
#'
#' @param x Vector of observed counts (non-negative whole numbers), one per
#'   cell.
#' @param p Vector of cell probabilities under the null hypothesis, of the
#'   length of `x`; scaled to sum 1.  The default is equal probabilities.
#' @param statistic `"max"`, `"min"`, `"range"` or `"Jlarge"`.
#' @param J For `statistic = "Jlarge"`, the number of largest counts summed.
#' @param alternative `"greater"`, `"less"` or `"two.sided"`; see Alternatives.
#'   The default depends on the statistic.
#' @param method Passed to the distribution functions (`"auto"`, `"corrado"`
#'   or `"bonetti"`); see [maxmultinom].
#' @return A list of class `"htest"` with components
#'   \item{statistic}{the observed value of the statistic, named after it.}
#'   \item{parameter}{the number of trials `n` and of cells `m` (and `J`).}
#'   \item{p.value}{the exact p-value.}
#'   \item{alternative}{the alternative.}
#'   \item{method}{a description of the test.}
#'   \item{data.name}{the name of `x`.}
#'   \item{observed}{the counts `x`.}
#'   \item{expected}{the expected counts \eqn{n p} under the null hypothesis.}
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
#' @export
multinom.test <- function(x, p = rep(1 / length(x), length(x)),
                          statistic = c("max", "min", "range", "Jlarge"), J = NULL,
                          alternative = c("greater", "less", "two.sided"),
                          method = "auto") {
  data.name <- deparse1(substitute(x))
  statistic <- match_statistic(statistic, c("max", "min", "range", "Jlarge"))
  if (!(is.numeric(x) || is.logical(x)) || length(x) == 0L || sum(dim(x) > 1L) > 1L)
    arg_error("x", "a non-empty vector of counts")
  if (anyNA(x) || any(!is.finite(x)) || any(x < 0) || any(x != floor(x)))
    arg_error("x", "non-negative whole numbers")
  if (sum(x) > .Machine$integer.max)
    arg_error("x", sprintf("counts adding up to at most %d", .Machine$integer.max))
  if (!is.numeric(p) || length(p) != length(x) || sum(dim(p) > 1L) > 1L)
    arg_error("p", "a numeric vector of the length of 'x'")
  if (anyNA(p) || any(!is.finite(p)) || any(p < 0) || sum(p) <= 0)
    arg_error("p", "finite, non-negative and positive in at least one cell")
  if (statistic == "Jlarge" && !equal_cells(p))
    arg_error("p", paste("equal in every cell for statistic \"Jlarge\": the sum of the J",
                         "largest counts has an exact distribution for equal cells only; for",
                         "unequal cells only simulation exists (rJlargemultinom())"))
  alternative <- if (missing(alternative) ||
                     identical(alternative, c("greater", "less", "two.sided"))) {
    if (statistic == "min") "less" else "greater"
  } else {
    match_alternative(alternative)
  }
  counts <- as.vector(x, "double")
  n <- sum(counts)
  # The distribution is checked once; the tails come from the internal layer.
  ctx <- dist_at(dist_spec("multinom", statistic, n, p, J, method), n)
  t <- switch(statistic, max = max(counts), min = min(counts),
              range = max(counts) - min(counts),
              Jlarge = sum(sort(counts, decreasing = TRUE)[seq_len(ctx$J)]))
  greater <- function() p_values(ctx, t - 1, lower.tail = FALSE, log.p = FALSE)
  less <- function() p_values(ctx, t, lower.tail = TRUE, log.p = FALSE)
  p.value <- switch(alternative, greater = greater(), less = less(),
                    two.sided = min(1, 2 * min(greater(), less())))
  what <- c(max = "largest count", min = "smallest count", range = "range of the counts",
            Jlarge = sprintf("sum of the %d largest counts", ctx$J))[[statistic]]
  parameter <- c(n = n, m = ctx$m)
  if (statistic == "Jlarge") parameter <- c(parameter, J = ctx$J)
  names(t) <- what
  structure(list(statistic = t, parameter = parameter, p.value = p.value,
                 alternative = alternative,
                 method = paste("Exact multinomial test:", what),
                 data.name = data.name, observed = x, expected = n * ctx$params),
            class = "htest")
}

match_alternative <- function(alternative) {
  choices <- c("greater", "less", "two.sided")
  if (!is.character(alternative) || length(alternative) != 1L || is.na(alternative) ||
      is.na(hit <- pmatch(alternative, choices)))
    arg_error("alternative", '"greater", "less" or "two.sided"')
  choices[hit]
}
