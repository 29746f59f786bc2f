# Cost of the general-probability engine at large n, now against a baseline
# build, each measured in its own R process in this run (two builds of one
# package cannot share a session).  Reports the median of several runs and
# the ratio to the baseline.
#
#   Rscript bench/general-large-n.R [BASELINE_LIB [CURRENT_LIB]]
#
# BASELINE_LIB defaults to a build of revision 157eeef (before rows were
# re-anchored where their starting weight underflows), made with
# bench/lib-at-revision.sh; CURRENT_LIB to the installed package.
args <- commandArgs(trailingOnly = TRUE)
baseline <- if (length(args) >= 1) args[1] else
  system2("sh", c("bench/lib-at-revision.sh", "157eeef"), stdout = TRUE)
current <- if (length(args) >= 2) args[2] else ""
runs <- 5

cases <- list(
  list(fun = "pmaxmultinom_corrado", x = 700, n = 2000, p = "rep(1/3, 3)"),
  list(fun = "pmaxmultinom_corrado", x = 1300, n = 5000, p = "rep(1/4, 4)"),
  list(fun = "pmaxmultinom_corrado", x = 1950, n = 10000, p = "c(1:10) / 55"),
  list(fun = "prangemultinom_corrado", x = 60, n = 1000, p = "rep(1/3, 3)"),
  list(fun = "prangemultinom_corrado", x = 150, n = 5000, p = "c(0.2, 0.25, 0.25, 0.3)")
)

measure <- function(lib, cs) {
  code <- sprintf(
    "suppressMessages(library(Tallyrank%s)); p <- %s; f <- %s
     t <- replicate(%d, system.time(v <<- f(%s, %d, p))[['elapsed']])
     cat(median(t), format(v, digits = 17), '\\n')",
    if (nzchar(lib)) sprintf(", lib.loc = '%s'", lib) else "", cs$p, cs$fun, runs,
    cs$x, cs$n)
  script <- tempfile(fileext = ".R")
  writeLines(code, script)
  out <- system2("Rscript", script, stdout = TRUE)
  as.numeric(strsplit(trimws(out[length(out)]), " +")[[1]])
}

rows <- lapply(cases, function(cs) {
  b <- measure(baseline, cs); a <- measure(current, cs)
  data.frame(call = sprintf("%s(%d, %d, %s)", cs$fun, cs$x, cs$n, cs$p),
             baseline_s = b[1], current_s = a[1], ratio = a[1] / b[1],
             baseline_value = signif(b[2], 12), current_value = signif(a[2], 12))
})
print(do.call(rbind, rows), row.names = FALSE)
