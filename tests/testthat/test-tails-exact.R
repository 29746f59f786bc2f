# Both tails and the point probabilities of the largest count, the smallest
# count and the range, against exact rational values: every count vector is
# enumerated, its probability formed as an integer numerator over A^n (cell
# probabilities a_i / A with whole a_i), and the numerators added up with
# gmp.  Relative accuracy is asked of every value, however small.

skip_if_not_installed("gmp")

exact_distributions <- function(n, a) {
  m <- length(a)
  counts <- compositions(n, m)
  # multinomial coefficient as a product of binomials, times prod a_i^k_i
  left <- n
  w <- gmp::as.bigz(rep(1, nrow(counts)))
  for (i in seq_len(m)) {
    w <- w * gmp::chooseZ(left, counts[, i]) * gmp::as.bigz(a[i])^counts[, i]
    left <- left - counts[, i]
  }
  total <- gmp::as.bigz(sum(a))^n
  stats <- list(max = apply(counts, 1, max), min = apply(counts, 1, min),
                range = apply(counts, 1, function(k) max(k) - min(k)))
  lapply(stats, function(v) {
    point <- lapply(0:n, function(s) sum(w[v == s]))
    point <- do.call(c, lapply(point, function(z) if (length(z)) z else gmp::as.bigz(0)))
    low <- cumsum(point)
    list(d = point / total, lower = low / total, upper = (total - low) / total)
  })
}

# Largest relative error of `got` against the exact bigq values, over values
# of at least 1e-300; exact zeros must come out as exactly 0.
rel_err <- function(got, exact, label = "") {
  e <- as.double(exact)
  z <- exact == 0
  expect_identical(got[z], numeric(sum(z)), label = paste(label, "impossible values"))
  big <- !z & e >= 1e-300
  if (!any(big)) return(0)
  max(abs(got[big] - e[big]) / e[big])
}

test_that("both tails and point probabilities are exact to 1e-12 relative", {
  cases <- list(
    list(n = 7, a = c(1, 1)), list(n = 24, a = c(1, 3)), list(n = 40, a = c(1, 1, 1)),
    list(n = 40, a = c(2, 3, 5)), list(n = 30, a = c(1, 1, 1, 1)), list(n = 33, a = c(1, 2, 3, 7)),
    list(n = 15, a = rep(1, 5)), list(n = 14, a = c(1, 2, 2, 3, 9)), list(n = 12, a = rep(1, 6)),
    list(n = 11, a = c(5, 1, 1, 2, 1, 3)), list(n = 20, a = c(1, 0, 2, 1)))
  fns <- list(max = list(d = dmaxmultinom, p = pmaxmultinom),
              min = list(d = dminmultinom, p = pminmultinom),
              range = list(d = drangemultinom, p = prangemultinom))
  for (cs in cases) {
    ex <- exact_distributions(cs$n, cs$a)
    equal <- length(unique(cs$a)) == 1
    for (stat in names(fns)) {
      methods <- if (equal) c("auto", "bonetti") else "auto"
      for (method in methods) {
        s <- 0:cs$n
        lab <- sprintf("%s n=%d a=%s %s", stat, cs$n, paste(cs$a, collapse = ","), method)
        f <- fns[[stat]]
        expect_lt(rel_err(f$d(s, cs$n, cs$a, method = method), ex[[stat]]$d, lab), 1e-12, label = paste(lab, "d"))
        expect_lt(rel_err(f$p(s, cs$n, cs$a, method = method), ex[[stat]]$lower, lab), 1e-12,
                  label = paste(lab, "lower"))
        expect_lt(rel_err(f$p(s, cs$n, cs$a, lower.tail = FALSE, method = method), ex[[stat]]$upper, lab),
                  1e-12, label = paste(lab, "upper"))
        # log scale: the same values, as logarithms
        lp <- f$p(s, cs$n, cs$a, lower.tail = FALSE, log.p = TRUE, method = method)
        expect_lt(rel_err(exp(lp), ex[[stat]]$upper, lab), 1e-12,
                  label = paste(lab, "log upper"))
      }
    }
  }
})

test_that("the quantile function inverts both tails at every attainable value", {
  cases <- list(list(20, c(.1, .2, .3, .4)), list(60, rep(1/6, 6)), list(35, c(.5, .3, .2)))
  for (cs in cases) {
    n <- cs[[1]]; p <- cs[[2]]
    for (stat in c("max", "min", "range")) {
      pf <- get(paste0("p", stat, "multinom")); qf <- get(paste0("q", stat, "multinom"))
      df <- get(paste0("d", stat, "multinom"))
      k <- 0:n
      k <- k[df(k, n, p) > 0]
      low <- pf(k, n, p)
      up <- pf(k, n, p, lower.tail = FALSE)
      # where a tail distinguishes k from k - 1 (and has not reached 1)
      kl <- k[low < 1 - 1e-9]
      ku <- k[up > 0 & up < 1 - 1e-9]
      expect_identical(qf(pf(kl, n, p), n, p), as.numeric(kl), label = paste(stat, n, "lower"))
      expect_identical(qf(pf(ku, n, p, lower.tail = FALSE), n, p, lower.tail = FALSE),
                       as.numeric(ku), label = paste(stat, n, "upper"))
      expect_identical(qf(pf(ku, n, p, lower.tail = FALSE, log.p = TRUE), n, p,
                          lower.tail = FALSE, log.p = TRUE), as.numeric(ku))
      # the computed distribution functions are monotone
      expect_true(all(diff(low) >= 0) && all(diff(up) <= 0), label = paste(stat, n, "monotone"))
    }
  }
})
