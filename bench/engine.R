# The general engine against pmultinom (Levin's representation evaluated with
# FFTs, a peer that computes P(every count in a box)) and against the plain
# unpruned sweep of an earlier revision, in one run: medians of several runs,
# each implementation in its own R process.
#
#   Rscript bench/engine.R [RUNS]
#
# pmultinom is installed from CRAN into a private library kept beside the
# builds of bench/lib-at-revision.sh (it needs Debian's r-cran-fftw); the
# unpruned sweep is revision d257090, built by bench/lib-at-revision.sh.  The
# current build is the installed package.
args <- commandArgs(trailingOnly = TRUE)
runs <- if (length(args)) as.integer(args[1]) else 3
cache <- Sys.getenv("TALLYRANK_BENCH_CACHE",
                    file.path(Sys.getenv("XDG_CACHE_HOME", path.expand("~/.cache")), "tallyrank-bench"))
peers <- file.path(cache, "peers")
if (!requireNamespace("pmultinom", lib.loc = peers, quietly = TRUE)) {
  system2("sh", c("-c", shQuote("apt-get install -y -qq r-cran-fftw >/dev/null 2>&1 || true")))
  dir.create(peers, showWarnings = FALSE, recursive = TRUE)
  install.packages("pmultinom", lib = peers, quiet = TRUE)
}
baseline <- system2("sh", c("bench/lib-at-revision.sh", "d257090"), stdout = TRUE)

# Each case: a Tallyrank call, the same probability from pmultinom, and the
# unpruned sweep's call (NA where it would take too long to be worth waiting).
cases <- list(
  list(label = "P(max <= x), n = 1e5, m = 10 equal, x at the median",
       p = "rep(0.1, 10)", ours = "pmaxmultinom(10230, 1e5, p)",
       peer = "pmultinom::pmultinom(upper = rep(10230, 10), size = 1e5, probs = p, method = 'exact')",
       plain = "pmaxmultinom_corrado(10230, 1e5, p)"),
  list(label = "P(max > x) ~ 1e-12, n = 1e5, m = 10 equal",
       p = "rep(0.1, 10)", ours = "pmaxmultinom(10710, 1e5, p, lower.tail = FALSE)",
       peer = "1 - pmultinom::pmultinom(upper = rep(10710, 10), size = 1e5, probs = p, method = 'exact')",
       plain = "1 - pmaxmultinom_corrado(10710, 1e5, p)"),
  list(label = "P(min >= x), n = 1e5, m = 10, p ~ 1:10, x at the median",
       p = "(1:10) / 55", ours = "pminmultinom(1754, 1e5, p, lower.tail = FALSE)",
       peer = "pmultinom::pmultinom(lower = rep(1754, 10), size = 1e5, probs = p, method = 'exact')",
       plain = "1 - pminmultinom_corrado(1754, 1e5, p)"),
  list(label = "P(min >= x), n = 1e4, m = 100 equal, x at the median",
       p = "rep(0.01, 100)", ours = "pminmultinom(75, 1e4, p, lower.tail = FALSE)",
       peer = "pmultinom::pmultinom(lower = rep(75, 100), size = 1e4, probs = p, method = 'exact')",
       plain = "1 - pminmultinom_corrado(75, 1e4, p)"),
  list(label = "P(max <= x), n = 1e4, m = 100 equal, x at the median",
       p = "rep(0.01, 100)", ours = "pmaxmultinom(125, 1e4, p)",
       peer = "pmultinom::pmultinom(upper = rep(125, 100), size = 1e4, probs = p, method = 'exact')",
       plain = "pmaxmultinom_corrado(125, 1e4, p)"),
  list(label = "P(max <= 25), n = 1e4, m = 1000 equal (median)",
       p = "rep(0.001, 1000)", ours = "pmaxmultinom(25, 1e4, p)", peer = NA,
       plain = "pmaxmultinom_corrado(25, 1e4, p)"),
  list(label = "P(max <= 5000), n = 1e4, m = 1000 equal (far threshold)",
       p = "rep(0.001, 1000)", ours = "pmaxmultinom(5000, 1e4, p)", peer = NA, plain = NA),
  list(label = "P(max <= 1157), n = 1e6, m = 1000 equal",
       p = "rep(0.001, 1000)", ours = "pmaxmultinom(1157, 1e6, p)", peer = NA, plain = NA),
  list(label = "  the same by simulating 1e4 draws",
       p = "rep(0.001, 1000)", ours = "mean(rmaxmultinom(1e4, 1e6, p) <= 1157)", peer = NA, plain = NA),
  list(label = "P(max >= 12), 2^16 keys in 2^16 buckets",
       p = "rep(1, 2^16)", ours = "pmaxmultinom(11, 2^16, p, lower.tail = FALSE)", peer = NA, plain = NA),
  list(label = "  the same by simulating 1e4 draws (one run)",
       p = "rep(1, 2^16)", ours = "mean(rmaxmultinom(1e4, 2^16, p) >= 12)", peer = NA, plain = NA,
       runs = 1),
  list(label = "qmaxmultinom(0.999, 1e5, seq(1, 2, length.out = 1000))",
       p = "seq(1, 2, length.out = 1000)", ours = "qmaxmultinom(0.999, 1e5, p)", peer = NA, plain = NA),
  list(label = "  one pmaxmultinom near the answer",
       p = "seq(1, 2, length.out = 1000)", ours = "pmaxmultinom(qmaxmultinom(0.999, 1e5, p), 1e5, p)",
       peer = NA, plain = NA),
  list(label = "drangemultinom over the support, n = 1000, m = 10 unequal (one run)",
       p = "(1:10) / 55", ours = "sum(drangemultinom(0:1000, 1000, p))", peer = NA, plain = NA,
       runs = 1),
  list(label = "  one P(max <= x), n = 1000, m = 10 unequal",
       p = "(1:10) / 55", ours = "pmaxmultinom(200, 1000, p)", peer = NA, plain = NA)
)

measure <- function(lib, code, p, n = runs) {
  if (is.na(code)) return(c(NA, NA))
  script <- tempfile(fileext = ".R")
  writeLines(sprintf(
    ".libPaths(c(%s, .libPaths())); suppressMessages(library(Tallyrank)); p <- %s
     t <- replicate(%d, system.time(v <<- %s)[['elapsed']])
     cat(median(t), format(v, digits = 17), '\\n')",
    deparse1(c(lib, peers)), p, n, code), script)
  out <- suppressWarnings(system2("Rscript", script, stdout = TRUE, stderr = FALSE))
  if (!length(out)) return(c(NA, NA))  # the call failed (the case says which)
  as.numeric(strsplit(trimws(out[length(out)]), " +")[[1]])
}

# Each row is printed as soon as it is measured.
rows <- lapply(cases, function(cs) {
  a <- measure("", cs$ours, cs$p, n = if (is.null(cs$runs)) runs else cs$runs)
  b <- measure("", cs$peer, cs$p, n = max(1, runs - 2))
  c0 <- measure(baseline, cs$plain, cs$p, n = max(1, runs - 2))
  row <- data.frame(case = cs$label, tallyrank_s = a[1], pmultinom_s = b[1], unpruned_s = c0[1],
                    x_pmultinom = round(b[1] / a[1], 1), x_unpruned = round(c0[1] / a[1], 1),
                    value = signif(a[2], 12), rel_diff_pmultinom = signif(abs(a[2] / b[2] - 1), 2),
                    rel_diff_unpruned = signif(abs(a[2] / c0[2] - 1), 2))
  print(row, row.names = FALSE, right = FALSE)
  row
})
cat("\n")
print(do.call(rbind, rows), row.names = FALSE, right = FALSE)
