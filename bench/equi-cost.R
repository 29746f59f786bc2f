# Time and peak memory of each equal-cell statistic, bonetti against corrado,
# at one threshold near the median, each measurement in a fresh R process (so
# the equal-cell memo tables start empty, as for a first call).
#
#   R_LIBS=<lib> Rscript bench/equi-cost.R [runs] [limit-seconds, default 30]
#
# n = 1e3, 1e4, 1e5 over 10 and 100 cells (and 2 and 3 cells, where the
# equal-cell recursions are at their best).  A run that passes the time limit
# is reported as "> limit"; the median of `runs` runs (default 3) is reported
# otherwise.  The last column is the ratio bonetti / corrado of the medians,
# the number `method = "auto"` needs.
args <- commandArgs(TRUE)
runs <- if (length(args) >= 1) as.integer(args[1]) else 3L
limit <- if (length(args) >= 2) as.numeric(args[2]) else 30

one_run <- function(stat, method, n, m, x) {
  script <- tempfile(fileext = ".R")
  out <- tempfile()
  writeLines(c(
    "suppressMessages(library(Tallyrank))",
    sprintf("f <- p%smultinom_%s", stat, method),
    sprintf("t <- system.time(v <- f(%.17g, %.17g, rep(1 / %d, %d)))[[3]]", x, n, m, m),
    "st <- readLines('/proc/self/status')",
    "hwm <- as.numeric(gsub('[^0-9]', '', grep('^VmHWM', st, value = TRUE))) / 1024",
    sprintf("cat(t, hwm, sprintf('%%.17g', v), file = '%s')", out)), script)
  status <- system2("timeout", c(limit, file.path(R.home("bin"), "Rscript"), script),
                    stdout = FALSE, stderr = FALSE)
  if (status != 0 || !file.exists(out)) return(c(time = NA, mb = NA, value = NA))
  r <- scan(out, quiet = TRUE)
  c(time = r[1], mb = r[2], value = r[3])
}

# A threshold near the median: for the largest and smallest count by bisection
# on the general method's distribution function (quick at every size here);
# for the range, whose general kernel is itself slow at large n m, and for
# every statistic at n m > 1e6, from the normal approximation (median range,
# or largest, of m standard normals times the sd of a count).
median_threshold <- function(stat, n, m) {
  p <- rep(1 / m, m)
  sd <- sqrt(n / m * (1 - 1 / m))
  if (stat == "range" && n * m > 1e4) {
    w <- c(`2` = 0.95, `3` = 1.59, `10` = 3.02, `100` = 4.95)[[as.character(m)]]
    return(round(w * sd))
  }
  if (n * m > 1e6) {
    # the general minimum alone takes minutes here: median of the largest of
    # m standard normals instead
    z <- c(`2` = 0.55, `3` = 0.85, `10` = 1.50, `100` = 2.46)[[as.character(m)]]
    return(if (stat == "max") round(n / m + z * sd) else round(n / m - z * sd))
  }
  f <- switch(stat, max = function(x) pmaxmultinom_corrado(x, n, p),
              min = function(x) pminmultinom_corrado(x, n, p),
              range = function(x) prangemultinom_corrado(x, n, p))
  lo <- -1; hi <- n
  while (hi - lo > 1) { mid <- (lo + hi) %/% 2; if (f(mid) >= 0.5) hi <- mid else lo <- mid }
  hi
}

suppressMessages(library(Tallyrank))
rows <- list()
for (n in c(1e3, 1e4, 1e5)) for (m in c(2L, 3L, 10L, 100L)) for (stat in c("max", "min", "range")) {
  x <- median_threshold(stat, n, m)
  res <- list()
  for (method in c("bonetti", "corrado")) {
    r <- one_run(stat, method, n, m, x)
    times <- r[["time"]]; mb <- r[["mb"]]
    if (!is.na(times) && runs > 1) for (k in 2:runs) {
      rk <- one_run(stat, method, n, m, x)
      times <- c(times, rk[["time"]]); mb <- max(mb, rk[["mb"]])
    }
    res[[method]] <- c(time = median(times), mb = mb, value = r[["value"]])
  }
  fmt <- function(t) if (is.na(t)) sprintf("> %gs", limit) else sprintf("%.3fs", t)
  rel <- abs(res$bonetti[["value"]] - res$corrado[["value"]]) /
    min(res$corrado[["value"]], 1 - res$corrado[["value"]])
  line <- sprintf("%-5s n=%-6g m=%-3d x=%-6g bonetti %9s %6s MB | corrado %9s %6s MB | ratio %8s | rel.diff %s",
                  stat, n, m, x, fmt(res$bonetti[["time"]]), format(round(res$bonetti[["mb"]])),
                  fmt(res$corrado[["time"]]), format(round(res$corrado[["mb"]])),
                  if (anyNA(c(res$bonetti[["time"]], res$corrado[["time"]]))) "-" else
                    sprintf("%.2f", res$bonetti[["time"]] / max(res$corrado[["time"]], 1e-3)),
                  if (is.na(rel)) "-" else format(signif(rel, 2)))
  cat(line, "\n")
  flush(stdout())
}
