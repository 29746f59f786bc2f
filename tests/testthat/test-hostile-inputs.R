# Whatever arguments arrive, the session survives, errors are ordinary R
# errors with clear messages, and long computations answer a time limit.

test_that("a seeded harness run over every routine has no crash, hang or bad result", {
  skip_on_cran()
  source(system.file("harness", "harness.R", package = "Tallyrank"), local = TRUE)
  res <- run_harness(calls = 400, seed = 20261216, limit = 1)
  expect_setequal(unique(res$routine)[unique(res$routine) %in% names(harness_routines)],
                  unique(res$routine))
  bad <- res[res$outcome %in% c("bad", "crash", "hang"), ]
  expect_identical(nrow(bad), 0L, info = paste(capture.output(print(bad)), collapse = "\n"))
})

test_that("working rows hold their live window only, so sizes near the int limit answer", {
  # Two cells: max <= x exactly when n - x <= K <= x, K ~ Bin(n, 1/2).  The
  # rows span some 1e6 of the 2^31 sums.  (A row that outgrows its share of
  # memory is refused before it allocates: the core tests check that with a
  # small memory size.)
  # The walks take some 1e5 ratio steps from their anchors at this size, each
  # adding a rounding: about 1e-13 of relative error.
  n <- .Machine$integer.max
  x <- c(1073771823, 1073791823, 1.5e9)
  want <- pbinom(x, n, 0.5) - pbinom(n - x - 1, n, 0.5)
  expect_equal(pmaxmultinom_corrado(x, n, c(0.5, 0.5)), want, tolerance = 1e-12)
  # Thresholds that decide the answer without rows still answer.
  expect_identical(pmaxmultinom_corrado(c(-1, 5, 3e9), .Machine$integer.max, c(0.5, 0.5)),
                   c(0, 0, 1))
  expect_identical(routine("prob_min_geq", .Machine$integer.max, c(0.5, 0.5), Inf), 0)
  expect_error(routine("pmf_max_range", .Machine$integer.max, c(0.5, 0.5), 9, 2^31),
               "too many values")
})

test_that("thresholds far above the number of trials answer at once", {
  # P(every count in [1, d]) does not change once d passes n.
  expect_equal(routine("max_for_min", .Machine$integer.max, 5L, 3L, 1L),
               routine("smallest_order_value", 1, 5L, 3L), tolerance = 1e-12)
  expect_equal(routine("max_for_min", 1e15, 6L, 3L, 2L),
               routine("smallest_order_value", 2, 6L, 3L), tolerance = 1e-12)
  expect_identical(routine("max_for_range", .Machine$integer.max, 2L, 8L, c(6, 3, 5), 2L), 0)
})

test_that("an interrupted computation leaves only finished memo entries", {
  skip_on_cran()
  call <- quote(pminmultinom_bonetti(3, 1000, rep(1, 100)))
  setTimeLimit(elapsed = 0.05, transient = TRUE)
  interrupted <- tryCatch({ eval(call); FALSE }, interrupt = function(e) TRUE,
                          error = function(e) grepl("time limit", conditionMessage(e)))
  setTimeLimit()
  expect_true(interrupted)
  warm <- eval(call)
  script <- tempfile(fileext = ".R")
  writeLines(c("library(Tallyrank)", sprintf("cat(sprintf('%%a', %s))", deparse(call))), script)
  fresh <- system2(file.path(R.home("bin"), "Rscript"), script, stdout = TRUE)
  expect_identical(sprintf("%a", warm), fresh)
})

test_that("a time limit ends a long computation as an error that tryCatch catches", {
  skip_on_cran()
  before <- pmaxmultinom(20, 100, 1:4)
  # The largest of a million overdispersed counts over 50 cells runs for
  # minutes; the limit stops it at a poll inside the sweep, and the condition
  # is the time-limit error itself.
  got <- tryCatch({
    setTimeLimit(elapsed = 1, transient = TRUE)
    pmaxdirmnom(30000, 1e6, rep(0.5, 50))
  }, error = function(e) conditionMessage(e), interrupt = function(e) "interrupt")
  setTimeLimit()
  expect_match(got, "time limit")
  expect_identical(pmaxmultinom(20, 100, 1:4), before)
})
