# Cost of size_for() at birthday sizes against the baseline it replaces: a
# scan over every group size with the vectorised distribution function,
# stopped at the first size that reaches the target.  Each run is a fresh R
# process (the equal-cell memo tables start empty, as in a new session);
# medians of `runs` runs, and the ratio scan / size_for.
#
#   R_LIBS=/path/to/lib Rscript bench/size-for.R
runs <- 5
cases <- list(
  list(label = "k = 3, targets 0.5 and 0.9, 365 equal days",
       fast = "size_for(c(0.5, 0.9), 3, rep(1/365, 365))",
       scan = "p <- pmaxmultinom(2, 1:200, rep(1/365, 365), lower.tail = FALSE); c(which(p >= 0.5)[1], which(p >= 0.9)[1])"),
  list(label = "k = 2..5, target 0.5, 365 equal days",
       fast = "size_for(0.5, 2:5, rep(1/365, 365))",
       scan = "sapply(2:5, function(k) which(pmaxmultinom(k - 1, 1:400, rep(1/365, 365), lower.tail = FALSE) >= 0.5)[1])"),
  list(label = "k = 3, target 0.5, seasonal days (general method)",
       fast = "w <- 1 + 0.1 * cos(2 * pi * (1:365 - 250) / 365); size_for(0.5, 3, w)",
       scan = "w <- 1 + 0.1 * cos(2 * pi * (1:365 - 250) / 365); which(pmaxmultinom(2, 1:120, w, lower.tail = FALSE) >= 0.5)[1]")
)

time_code <- function(code) {
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(sprintf(
    "suppressMessages(library(Tallyrank)); t <- system.time(v <- {%s})[['elapsed']]; cat(t, v, '\\n')",
    code), script)
  out <- system2(file.path(R.home("bin"), "Rscript"), script, stdout = TRUE)
  v <- as.numeric(strsplit(trimws(out[length(out)]), " +")[[1]])
  list(t = v[1], value = v[-1])
}

rows <- lapply(cases, function(cs) {
  f <- lapply(seq_len(runs), function(i) time_code(cs$fast))
  s <- lapply(seq_len(runs), function(i) time_code(cs$scan))
  tf <- median(vapply(f, `[[`, 0, "t"))
  ts <- median(vapply(s, `[[`, 0, "t"))
  data.frame(case = cs$label, answer = paste(f[[1]]$value, collapse = " "),
             scan_agrees = identical(f[[1]]$value, s[[1]]$value),
             size_for_s = tf, scan_s = ts, ratio = round(ts / max(tf, 1e-3), 1))
})
print(do.call(rbind, rows), row.names = FALSE)
