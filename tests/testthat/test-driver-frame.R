# The shared driver frame and the routine layer: log scale, attributes, empty
# input, the progress bar, and how conversion errors reach R.

test_that("log scale is the log of the probabilities, -Inf for zero", {
  p <- c(0.25, 0.25, 0.5)
  x <- c(0, 1, 2.5, 4, NA, 10)
  plain <- pmaxmultinom_corrado(x, 4, p)
  expect_identical(pmaxmultinom_corrado(x, 4, p, log_scale = TRUE), log(plain))
  expect_identical(pmaxmultinom_corrado(1, 4, p, log_scale = TRUE), -Inf)
  expect_identical(dmaxmultinom_corrado(2.5, 4, p, log_scale = TRUE), -Inf)
  expect_identical(pminmultinom_corrado(c(-1, 4), 4, p, log_scale = TRUE), c(-Inf, 0))
})

test_that("results are bare numeric vectors of the length of x", {
  p <- c(0.6, 0.4)
  expect_identical(pmaxmultinom_corrado(c(a = 1, b = 2), 3, p),
                   unname(pmaxmultinom_corrado(c(1, 2), 3, p)))
  expect_identical(pmaxmultinom_corrado(matrix(1:4, 2), 3, p),
                   pmaxmultinom_corrado(1:4, 3, p))
  expect_identical(pmaxmultinom_corrado(numeric(0), 3, p), numeric(0))
  expect_identical(pmaxmultinom_corrado(c(TRUE, FALSE), 1, p),
                   pmaxmultinom_corrado(c(1, 0), 1, p))
})

test_that("the progress bar draws its header and fifty ticks on stderr", {
  p <- c(0.5, 0.5)
  bar <- paste0("0%   10   20   30   40   50   60   70   80   90   100%\n",
                "[----|----|----|----|----|----|----|----|----|----|\n",
                strrep("*", 50), "|\n")
  for (x in list(numeric(0), 0:3, 0:99)) {
    out <- capture.output(invisible(pmaxmultinom_corrado(x, 3, p, progress = TRUE)),
                          type = "message")
    expect_identical(paste0(paste(out, collapse = "\n"), "\n"), bar)
  }
  expect_silent(pmaxmultinom_corrado(0:3, 3, p))
})

test_that("argument conversion follows R's coercion rules", {
  p <- c(0.3, 0.7)
  expect_identical(pmaxmultinom_corrado(0:3, 3.9, p), pmaxmultinom_corrado(0:3, 3L, p))
  expect_identical(pmaxmultinom_corrado(1, 3, p, log_scale = NA),
                   log(pmaxmultinom_corrado(1, 3, p)))
  e <- tryCatch(pmaxmultinom_corrado(1, c(1, 2), p), error = identity)
  expect_identical(conditionMessage(e), "Expecting a single value: [extent=2].")
  expect_identical(class(e), c("Rcpp::not_compatible", "C++Error", "error", "condition"))
  e <- tryCatch(pmaxmultinom_corrado(1, "3", p), error = identity)
  expect_identical(conditionMessage(e),
                   "Not compatible with requested type: [type=character; target=integer].")
  expect_error(pmaxmultinom_corrado(list(1), 3, p), "Not compatible with requested type")
  expect_error(routine("prob_max_leq", 3L, p), "expecting 3")
})

test_that("results survive a garbage collection as the routine returns", {
  # Leaving the routine's random-number scope allocates (.Random.seed); a
  # collection there must not free the result.  gctorture2(k) collects at
  # every k-th allocation; the extra allocations shift where that lands, so
  # some calls collect exactly there.  A freed result is handed out again by
  # the next allocation of its size and changes under the caller.
  sym <- get("_Tallyrank_prob_max_leq", envir = asNamespace("Tallyrank"))
  p <- c(0.2, 0.3, 0.5)
  want <- .Call(sym, 6L, p, 3)
  collect <- function(step, calls = 100) {
    got <- vector("list", calls)
    gctorture2(step)
    on.exit(gctorture2(0))
    for (i in seq_len(calls)) {
      for (j in seq_len(i %% step)) filler <- j + 0.5
      got[[i]] <- .Call(sym, 6L, p, 3)
      filler <- i + 0.5
    }
    got
  }
  for (step in 2:6)
    expect_identical(sum(!vapply(collect(step), identical, NA, want)), 0L,
                     info = paste("step", step))
})
