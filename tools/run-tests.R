# Runs the whole test suite against the installed package and ends with one
# "tests: N passed, N failed" line; the exit status is non-zero on any failure.
# An optional argument restricts the run to test files matching it.
library(testthat)
Sys.setenv(NOT_CRAN = "true")  # run the slower checks too
filter <- commandArgs(trailingOnly = TRUE)[1]
results <- as.data.frame(test_dir("tests/testthat", filter = if (!is.na(filter)) filter,
                                  package = "Tallyrank",
                                  load_package = "installed",
                                  reporter = SummaryReporter$new(show_praise = FALSE, max_reports = Inf),
                                  stop_on_failure = FALSE))
failed <- sum(results$failed) + sum(results$error)
passed <- sum(results$nb) - sum(results$failed)
cat(sprintf("tests: %d passed, %d failed\n", passed, failed))
quit(status = as.integer(failed > 0))
