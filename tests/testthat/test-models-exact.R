# The largest count, the smallest count and the range of draws without
# replacement and of Dirichlet-multinomial counts against exact rational
# values: every count vector is enumerated with its closed-form probability,
#   multivariate hypergeometric:  prod_i C(K_i, c_i) / C(N, k),
#   Dirichlet-multinomial:        k! / prod_i c_i! * prod_i a_i^(c_i) / A^(k)
# (x^(j) the rising factorial, shapes chosen as exact binary fractions), and
# summed with gmp.  Relative accuracy is asked of both tails and the point
# probabilities wherever the exact value is at least 1e-300.

skip_if_not_installed("gmp")

mvhyper_weights <- function(counts, balls) {
  w <- gmp::as.bigq(rep(1, nrow(counts)))
  for (i in seq_along(balls)) w <- w * gmp::chooseZ(balls[i], counts[, i])
  w / gmp::chooseZ(sum(balls), sum(counts[1, ]))
}

rising <- function(a, j) {  # a^(j) for a bigq a and each whole j
  out <- gmp::as.bigq(rep(1, length(j)))
  for (t in seq_len(max(j, 0))) {
    more <- j >= t
    out[more] <- out[more] * (a + (t - 1))
  }
  out
}

dirmnom_weights <- function(counts, alpha) {
  k <- sum(counts[1, ])
  a <- lapply(alpha, gmp::as.bigq)
  w <- gmp::as.bigq(gmp::factorialZ(k)) * gmp::as.bigq(rep(1, nrow(counts)))
  for (i in seq_along(alpha))
    w <- w * rising(a[[i]], counts[, i]) / gmp::factorialZ(counts[, i])
  w / rising(gmp::as.bigq(sum(alpha)), k)
}

exact_stats <- function(counts, w) {
  k <- sum(counts[1, ])
  stats <- list(max = apply(counts, 1, max), min = apply(counts, 1, min),
                range = apply(counts, 1, function(c) max(c) - min(c)))
  lapply(stats, function(v) {
    point <- do.call(c, lapply(0:k, function(s) {
      z <- w[v == s]
      if (length(z)) sum(z) else gmp::as.bigq(0)
    }))
    low <- cumsum(point)
    list(d = point, lower = low, upper = 1 - low)
  })
}

# Largest relative error of probabilities given as logarithms against exact
# bigq values of at least 1e-300; exact zeros must come out as exactly 0.
log_rel_err <- function(got, exact, label) {
  z <- exact == 0
  expect_identical(got[z], rep(-Inf, sum(z)), label = paste(label, "impossible values"))
  lw <- log(gmp::numerator(exact[!z])) - log(gmp::denominator(exact[!z]))
  keep <- lw >= log(1e-300)
  if (!any(keep)) return(0)
  max(abs(expm1(got[!z][keep] - lw[keep])))
}

model_fns <- function(model, stat) {
  suffix <- paste0(stat, model)
  list(d = get(paste0("d", suffix)), p = get(paste0("p", suffix)))
}

check_exact <- function(model, counts, w, a, b) {
  ex <- exact_stats(counts, w)
  k <- sum(counts[1, ])
  s <- 0:k
  for (stat in names(ex)) {
    f <- model_fns(model, stat)
    lab <- sprintf("%s %s a=%s b=%s", model, stat, paste(a, collapse = ","),
                   paste(b, collapse = ","))
    expect_lt(log_rel_err(f$d(s, a, b, log = TRUE), ex[[stat]]$d, lab), 1e-12,
              label = paste(lab, "d"))
    expect_lt(log_rel_err(f$p(s, a, b, log.p = TRUE), ex[[stat]]$lower, lab), 1e-12,
              label = paste(lab, "lower"))
    expect_lt(log_rel_err(f$p(s, a, b, lower.tail = FALSE, log.p = TRUE), ex[[stat]]$upper, lab),
              1e-12, label = paste(lab, "upper"))
    # and on the probability scale, as R's conventions give it
    expect_equal(f$p(s, a, b), as.double(ex[[stat]]$lower), tolerance = 1e-13)
  }
}

test_that("draws without replacement: both tails and points to 1e-12 relative", {
  cases <- list(
    list(balls = c(13, 13, 13, 13), k = 13),  # a bridge hand
    list(balls = c(5, 9), k = 12), list(balls = c(30, 2, 7), k = 30),
    list(balls = c(4, 0, 6, 10), k = 16), list(balls = c(3, 8, 1, 12, 6), k = 14),
    list(balls = c(2, 2, 2, 2, 2), k = 9), list(balls = 25, k = 11),
    list(balls = c(40, 35, 50), k = 30))
  for (cs in cases) {
    counts <- compositions(cs$k, length(cs$balls))
    ok <- apply(counts, 1, function(c) all(c <= cs$balls))
    counts <- counts[ok, , drop = FALSE]
    check_exact("mvhyper", counts, mvhyper_weights(counts, cs$balls), cs$balls, cs$k)
  }
})

test_that("Dirichlet-multinomial: both tails and points to 1e-12 relative", {
  # shapes below 1 (U-shaped conditional laws), at 1, above 1 and far above
  cases <- list(
    list(size = 30, alpha = c(0.5, 0.25, 1.5)), list(size = 20, alpha = c(1, 1, 1, 1)),
    list(size = 12, alpha = c(0.125, 2.75, 7, 0.5, 3)), list(size = 25, alpha = c(40, 0.0625)),
    list(size = 18, alpha = c(2.5, 2.5, 2.5, 2.5)), list(size = 14, alpha = c(1024, 512, 0.75, 96)),
    list(size = 9, alpha = 3.5), list(size = 30, alpha = c(0.03125, 0.03125, 0.03125)))
  for (cs in cases) {
    counts <- compositions(cs$size, length(cs$alpha))
    check_exact("dirmnom", counts, dirmnom_weights(counts, cs$alpha), cs$size, cs$alpha)
  }
})
