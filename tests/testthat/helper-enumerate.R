# Brute-force references: every count vector of n trials over m cells with its
# multinomial probability, and the exact distributions of the order
# statistics read off it.  Independent of the package's algorithms; fine for
# n up to about 12 over 5 cells.

# compositions(n, m), every count vector, is in helper-exact.R.

enumerate_counts <- function(n, p) {
  counts <- compositions(n, length(p))
  prob <- apply(counts, 1, function(k) dmultinom(k, size = n, prob = p))
  list(counts = counts, prob = prob)
}

# Point probabilities of a statistic over 0..n, as a vector indexed by value + 1.
stat_pmf <- function(n, p, stat) {
  e <- enumerate_counts(n, p)
  v <- apply(e$counts, 1, stat)
  vapply(0:n, function(k) sum(e$prob[v == k]), numeric(1))
}

brute <- function(n, p, J = 1) {
  list(
    max = stat_pmf(n, p, max),
    min = stat_pmf(n, p, min),
    range = stat_pmf(n, p, function(k) max(k) - min(k)),
    top = stat_pmf(n, p, function(k) sum(sort(k, decreasing = TRUE)[seq_len(J)]))
  )
}

# Direct calls of the registered routines.
routine <- function(name, ...) {
  .Call(get(paste0("_Tallyrank_", name), envir = asNamespace("Tallyrank")), ...)
}
