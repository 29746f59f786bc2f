# Sum of the J largest counts over equal cells, both tails and the point
# probabilities, to full relative precision on both sides (routines
# equi_highest_tail and equi_highest_point).

# Exact distribution of T_J: every partition of n into at most m parts (a
# sorted count vector) contributes its number of sequences,
#   m! / prod mu!  *  n! / prod v!   (mu the multiplicities of the parts),
# an integer formed exactly from its prime factorisation as a big natural
# number (base 1e7 limbs, least significant first); the sums per value of T_J
# and their cumulative sums stay exact, and only the final division by m^n is
# rounded (to a few ulps).
big_norm <- function(a) {
  carry <- 0
  for (i in seq_along(a)) {
    v <- a[i] + carry
    a[i] <- v %% 1e7
    carry <- (v - a[i]) / 1e7
  }
  while (carry > 0) { a <- c(a, carry %% 1e7); carry <- carry %/% 1e7 }
  a
}
big_add <- function(a, b) {
  len <- max(length(a), length(b))
  big_norm(c(a, numeric(len - length(a))) + c(b, numeric(len - length(b))))
}
big_double <- function(a) { v <- 0; for (i in rev(seq_along(a))) v <- v * 1e7 + a[i]; v }

exact_top_sum <- function(n, m, J) {
  top <- max(n, m)
  primes <- Filter(function(p) p < 4 || all(p %% 2:floor(sqrt(p)) != 0), 2:max(top, 2))
  # exponent of each prime in a!, a = 0..top (Legendre)
  nu <- sapply(0:top, function(a) vapply(primes, function(p) {
    e <- 0; q <- p
    while (q <= a) { e <- e + a %/% q; q <- q * p }
    e
  }, 0))
  nu <- matrix(nu, nrow = length(primes))
  ways <- rep(list(0), n + 1)
  walk <- function(left, largest, parts) {
    if (left == 0) {
      v <- c(parts, integer(m - length(parts)))
      mu <- tabulate(v + 1)
      e <- nu[, m + 1] - rowSums(nu[, mu + 1, drop = FALSE]) +
        nu[, n + 1] - rowSums(nu[, v + 1, drop = FALSE])
      w <- 1
      for (k in seq_along(primes)) for (j in seq_len(e[k])) w <- big_norm(w * primes[k])
      s <- sum(v[seq_len(J)]) + 1
      ways[[s]] <<- big_add(ways[[s]], w)
    } else if (length(parts) < m) {
      for (p in min(left, largest):1) walk(left - p, p, c(parts, p))
    }
  }
  walk(n, n, integer(0))
  cum <- Reduce(big_add, ways, accumulate = TRUE)
  total <- cum[[n + 1]]
  list(point = vapply(ways, big_double, 0) / big_double(total),
       lower = vapply(cum, big_double, 0) / big_double(total),
       upper = vapply(cum, function(c) big_double(big_add(total, -c)), 0) / big_double(total),
       total_is_m_to_n = isTRUE(all.equal(big_double(total), m^n, tolerance = 1e-15)))
}

top_tail <- function(x, n, m, J, lower = TRUE, log = FALSE)
  routine("equi_highest_tail", as.numeric(x), as.integer(n), as.integer(m), as.integer(J), lower, log)
top_point <- function(x, n, m, J, log = FALSE)
  routine("equi_highest_point", as.numeric(x), as.integer(n), as.integer(m), as.integer(J), log)

# Largest relative error against exact values; an exact 0 must come out as 0.
rel_err <- function(got, exact) {
  e <- as.numeric(exact)
  if (any(got[e == 0] != 0)) return(Inf)
  max(c(0, abs(got[e > 0] - e[e > 0]) / e[e > 0]))
}

test_that("both tails and the point probabilities match exact rational enumeration", {
  cases <- list(c(7, 3, 2), c(12, 4, 2), c(20, 5, 3), c(30, 6, 2), c(40, 3, 1),
                c(25, 8, 4), c(60, 3, 2), c(60, 4, 1), c(18, 10, 6))
  for (cs in cases) {
    n <- cs[1]; m <- cs[2]; J <- cs[3]; info <- paste(n, m, J)
    ex <- exact_top_sum(n, m, J)
    expect_true(ex$total_is_m_to_n, info = info)
    e <- ex$point; lower <- ex$lower; upper <- ex$upper
    s <- 0:n
    expect_lt(rel_err(top_point(s, n, m, J), e), 1e-12)
    expect_lt(rel_err(top_tail(s, n, m, J, lower = TRUE), lower), 1e-12)
    expect_lt(rel_err(top_tail(s, n, m, J, lower = FALSE), upper), 1e-12)
    # the log scale carries the same values
    expect_lt(rel_err(exp(top_tail(s, n, m, J, lower = FALSE, log = TRUE)), upper), 1e-12)
    expect_lt(rel_err(exp(top_point(s, n, m, J, log = TRUE)), e), 1e-12)
  }
})

test_that("the far upper tail is computed directly, not as 1 - lower", {
  # P(T_3 > 150) with 200 trials over 10 cells is far below 1e-30; the old
  # complement of the lower tail gives rounding noise there.
  up <- top_tail(150, 200, 10, 3, lower = FALSE)
  expect_gt(up, 0)
  expect_lt(up, 1e-30)
  # Its leading part: three cells hold everything, one of them at least 151
  # (P(T_3 = 200) alone is C(10, 3) (3/10)^200 times the share of those
  # arrangements, a lower bound of the tail's last point).
  expect_gt(top_point(200, 200, 10, 3), choose(10, 3) * 0.3^200 * 0.9)
  # Lower tails agree with the recursion of the cumulative function in the body.
  s <- 40:80
  expect_equal(top_tail(s, 200, 10, 3), pJlargemultinom_bonetti(s, 200, rep(1, 10), 3),
               tolerance = 1e-12)
})

test_that("values below the double range come back as finite logarithms", {
  n <- 2000
  # largest count = n: m^(1 - n)
  expect_equal(top_tail(n - 1, n, 3, 1, lower = FALSE, log = TRUE), (1 - n) * log(3),
               tolerance = 1e-13)
  expect_equal(top_point(n, n, 3, 1, log = TRUE), (1 - n) * log(3), tolerance = 1e-13)
  # two largest of three cells hold everything: some cell is empty,
  # 3 (2/3)^n - 3 (1/3)^n
  expect_equal(top_point(n, n, 3, 2, log = TRUE),
               log(3) + n * log(2 / 3) + log1p(-0.5^n), tolerance = 1e-13)
  # every count equal: n! / ((n/4)!^4 4^n), the lowest value of T_1
  expect_equal(top_tail(n / 4, n, 4, 1, log = TRUE),
               lfactorial(n) - 4 * lfactorial(n / 4) - n * log(4), tolerance = 1e-12)
  expect_identical(top_tail(n / 4 - 1, n, 4, 1, log = TRUE), -Inf)
  expect_identical(top_tail(n / 4 - 1, n, 4, 1), 0)
})

test_that("thresholds outside the support, NaN and argument errors", {
  x <- c(-1, -0.5, 0, 2.5, 7, 8, Inf, -Inf, NaN, NA)
  n <- 7; m <- 3; J <- 2
  lo <- top_tail(x, n, m, J)
  up <- top_tail(x, n, m, J, lower = FALSE)
  expect_identical(lo[c(1, 2, 3, 6, 7, 8)], c(0, 0, 0, 1, 1, 0))
  expect_identical(up[c(1, 2, 3, 6, 7, 8)], c(1, 1, 1, 0, 0, 1))
  expect_identical(lo[4], top_tail(2, n, m, J))  # floored
  expect_identical(lo[5], 1)                      # T_J <= n always
  expect_true(all(is.na(lo[9:10])) && all(is.na(up[9:10])))
  expect_identical(top_tail(c(-1, 8), n, m, J, log = TRUE), c(-Inf, 0))
  pt <- top_point(x, n, m, J)
  expect_identical(pt[c(1, 2, 3, 4, 6, 7, 8)], c(0, 0, 0, 0, 0, 0, 0))
  expect_true(all(is.na(pt[9:10])))
  expect_identical(top_point(c(2.5, 8), n, m, J, log = TRUE), c(-Inf, -Inf))
  # J = m: T_J = n; no trials: T_J = 0
  expect_identical(top_point(0:4, 4, 3, 3), c(0, 0, 0, 0, 1))
  expect_identical(top_tail(0:1, 0, 3, 2, lower = FALSE), c(0, 0))
  expect_error(top_tail(1, 4, 3, 4), "J must be less than or equal to m.", fixed = TRUE)
  expect_error(top_point(1, 4, 3, 0), "J must be at least 1.", fixed = TRUE)
  expect_identical(top_tail(numeric(0), 4, 3, 2), numeric(0))
  # sizes beyond the working memory are refused before allocating; thresholds
  # that decide the answer alone still answer
  expect_error(top_tail(5, 1e6, 3, 1), "working memory")
  expect_error(top_point(5, 5e4, 50, 2), "working memory|too many terms")
  expect_identical(top_tail(c(-1, 1e6), 1e6, 3, 1), c(0, 1))
})
