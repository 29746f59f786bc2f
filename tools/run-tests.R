# Runs the whole test suite against the installed package and ends with one
# "tests: N passed, N failed" line; the exit status is non-zero on any failure.
# An optional argument restricts the run to test files matching it.
#
# Each test file runs in an R process of its own.  A file whose process dies
# (a crash in compiled code) counts as one failure, and the head of R's crash
# report is repeated just above the summary, where the tail of a log shows it.
one_file <- function(name, out) {
  library(testthat)
  results <- as.data.frame(test_dir("tests/testthat", filter = paste0("^", name, "$"),
                                    package = "Tallyrank",
                                    load_package = "installed",
                                    reporter = SummaryReporter$new(show_praise = FALSE,
                                                                   max_reports = Inf),
                                    stop_on_failure = FALSE))
  failed <- sum(results$failed) + sum(results$error)
  saveRDS(c(passed = sum(results$nb) - sum(results$failed), failed = failed), out)
}

args <- commandArgs(trailingOnly = TRUE)
Sys.setenv(NOT_CRAN = "true")  # run the slower checks too
if (length(args) == 3 && args[1] == "--one") {
  one_file(args[2], args[3])
  quit(status = 0)
}

filter <- args[1]
files <- sort(list.files("tests/testthat", pattern = "^test-.*\\.R$"))
stems <- sub("^test-(.*)\\.R$", "\\1", files)
if (!is.na(filter)) stems <- stems[grepl(filter, stems)]
this <- "tools/run-tests.R"
passed <- 0
failed <- 0
crashes <- character(0)
for (name in stems) {
  out <- tempfile(fileext = ".rds")
  log <- tempfile(fileext = ".log")
  status <- system2(file.path(R.home("bin"), "Rscript"), c(this, "--one", name, out),
                    stdout = log, stderr = log)
  lines <- readLines(log, warn = FALSE)
  writeLines(lines)
  if (file.exists(out)) {
    counts <- readRDS(out)
    passed <- passed + counts[["passed"]]
    failed <- failed + counts[["failed"]]
  } else {
    failed <- failed + 1
    # R's report of a fatal signal starts with " *** caught ..." and then
    # names the innermost calls; show its head rather than the long tail.
    at <- grep("*** caught", lines, fixed = TRUE)
    excerpt <- if (length(at)) lines[at[1]:min(length(lines), at[1] + 12)] else utils::tail(lines, 15)
    crashes <- c(crashes, excerpt,
                 sprintf("== test-%s.R: its R process died (status %s)", name, status))
  }
  unlink(c(out, log))
}
if (length(crashes)) writeLines(c("", crashes, ""))
cat(sprintf("tests: %d passed, %d failed\n", as.integer(passed), as.integer(failed)))
quit(status = as.integer(failed > 0))
