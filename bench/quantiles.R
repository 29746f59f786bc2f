# Quantiles against the distribution function: three quantiles (0.05, 0.5,
# 0.95) in one call, against one value of the distribution function at the
# median, at the same size, in the same run; medians of several runs, each
# case in a fresh R process (the memo tables and kept tables start empty).
#
#   R_LIBS=/tmp/lib-me Rscript bench/quantiles.R [RUNS]
#
# The ratio is the cost of the three quantiles in values of the
# distribution function: a search costs two to four values a target.
args <- commandArgs(trailingOnly = TRUE)
runs <- if (length(args)) as.integer(args[1]) else 3
cases <- list(
  c("largest, n = 1e4, p ~ 1:100", "qmaxmultinom(pr, 1e4, (1:100) / 5050)",
    "pmaxmultinom(212, 1e4, (1:100) / 5050)"),
  c("smallest, n = 1e4, p ~ 1:100", "qminmultinom(pr, 1e4, (1:100) / 5050)",
    "pminmultinom(2, 1e4, (1:100) / 5050)"),
  c("largest, n = 1e4, 10 equal cells", "qmaxmultinom(pr, 1e4, rep(0.1, 10))",
    "pmaxmultinom(1051, 1e4, rep(0.1, 10))"),
  c("range, n = 1e4, 10 equal cells", "qrangemultinom(pr, 1e4, rep(0.1, 10))",
    "prangemultinom(96, 1e4, rep(0.1, 10))"),
  c("largest, 5000 of 20 x 1000 balls", "qmaxmvhyper(pr, rep(1000, 20), 5000)",
    "pmaxmvhyper(275, rep(1000, 20), 5000)"),
  c("largest, Dirichlet-multinomial, n = 1e4, alpha = 5 x 20",
    "qmaxdirmnom(pr, 1e4, rep(5, 20))", "pmaxdirmnom(979, 1e4, rep(5, 20))")
)
time_in_fresh_r <- function(code) {
  script <- tempfile(fileext = ".R")
  writeLines(sprintf("suppressMessages(library(Tallyrank)); pr <- c(0.05, 0.5, 0.95)
    cat(system.time(v <- %s)[['elapsed']], '\\n')", code), script)
  out <- system2("Rscript", script, stdout = TRUE)
  as.numeric(out[length(out)])
}
med <- function(code) stats::median(vapply(seq_len(runs), function(i) time_in_fresh_r(code), 0))
cat(sprintf("medians of %d runs (%s, %d cores)\n", runs, format(Sys.Date()), parallel::detectCores()))
for (cs in cases) {
  q <- med(cs[2])
  p <- med(cs[3])
  cat(sprintf("%-58s q x3 %8.3f s, one p %7.3f s: %6.1fx\n", cs[1], q, p, q / max(p, 1e-3)))
}
