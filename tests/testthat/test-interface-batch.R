# Row-wise tests, progress and parallel evaluation.

# 40 rows over 6 cells; sizes repeat so that rows share distributions.
batch_counts <- function() {
  set.seed(22)
  sizes <- rep(c(30, 45, 60, 61), length.out = 40)
  x <- t(vapply(sizes, function(n) as.vector(rmultinom(1, n, c(3, 1, 1, 1, 1, 1))),
                numeric(6)))
  rownames(x) <- sprintf("g%02d", seq_len(nrow(x)))
  x
}

test_that("a batch gives, row by row, exactly what single calls give", {
  x <- batch_counts()
  unequal <- c(0.3, 0.2, 0.2, 0.1, 0.1, 0.1)
  # Per-row probabilities: two distinct rows, interleaved.
  pm <- rbind(unequal, rep(1 / 6, 6))[rep(1:2, length.out = nrow(x)), ]
  cases <- list(
    list(statistic = "max"),
    list(statistic = "min", alternative = "two.sided"),
    list(statistic = "range", p = unequal),
    list(statistic = "Jlarge", J = 2),
    list(statistic = "max", p = pm, alternative = "less"),
    list(statistic = "order", j = 3, p = unequal),
    list(statistic = "occupancy", at_least = 8, p = pm, alternative = "two.sided")
  )
  for (cs in cases) {
    res <- do.call(multinom.test, c(list(x), cs))
    single <- lapply(seq_len(nrow(x)), function(i) {
      one <- cs
      if (is.matrix(cs$p)) one$p <- cs$p[i, ]
      do.call(multinom.test, c(list(x[i, ]), one))
    })
    label <- paste(unlist(cs[names(cs) != "p"]), collapse = " ")
    expect_s3_class(res, "multinom_tests")
    expect_identical(res$p.value, vapply(single, `[[`, 0, "p.value"), label = label)
    expect_identical(res$statistic, vapply(single, function(h) unname(h$statistic), 0),
                     label = label)
    expect_identical(res$n, rowSums(x), ignore_attr = TRUE)
    expect_identical(rownames(res), rownames(x))
    par <- intersect(names(cs), c("J", "j", "at_least"))
    if (length(par)) expect_identical(res[[par]], rep(as.integer(cs[[par]]), nrow(x)))
  }
})

test_that("adjusted p-values are stats::p.adjust of the batch's p-values", {
  x <- batch_counts()
  for (m in c("holm", "BH", "bonferroni")) {
    res <- multinom.test(x, p.adjust.method = m)
    expect_identical(res$p.adjusted, p.adjust(res$p.value, m))
  }
  expect_null(multinom.test(x)$p.adjusted)
  # A data frame is read as the matrix of its columns.
  expect_identical(multinom.test(as.data.frame(x), p.adjust.method = "BH")$p.adjusted,
                   multinom.test(x, p.adjust.method = "BH")$p.adjusted)
  out <- capture.output(print(multinom.test(x, p.adjust.method = "holm")))
  expect_match(out, "40 tests", all = FALSE)
  expect_match(out, "adjusted \\(holm\\)", all = FALSE)
  expect_match(out, "6 smallest p-values", all = FALSE)
  # Empty batch: an empty table.
  expect_identical(nrow(multinom.test(x[0, ])), 0L)
})

test_that("batch arguments are checked once, with the argument named", {
  x <- batch_counts()
  expect_error(multinom.test(x, p = rep(0.5, 2)), "'p'")
  expect_error(multinom.test(x, p = matrix(1, 3, 6)), "'p'")
  expect_error(multinom.test(x, p = rbind(rep(1, 6), -rep(1, 6))[rep(1:2, 20), ]), "'p'")
  expect_error(multinom.test(x, p = 1:6, statistic = "Jlarge", J = 3:4), "'J'")
  bad <- x
  bad[3, 2] <- -1
  expect_error(multinom.test(bad), "'x'")
  expect_error(multinom.test(data.frame(a = 1:2, b = c("u", "v"))), "'x'")
  expect_error(multinom.test(x, p.adjust.method = "fdr2"), "'p.adjust.method'")
})

# Records the progression conditions signalled by `expr`, inside
# with_progress() with a handler that shows nothing.
record_progress <- function(expr) {
  seen <- list()
  progressr::with_progress(withCallingHandlers(expr, progression = function(p) {
    seen[[length(seen) + 1L]] <<- p
  }), handlers = progressr::handler_void(), enable = TRUE)
  seen
}

test_that("progress reaches a progressr handler: one bar per call, ending at 100%", {
  skip_if_not_installed("progressr")
  # No delay before the bar opens, so that these short calls show one.
  withr_interval <- options(Tallyrank.progress_interval = 0)
  on.exit(options(withr_interval))
  x <- batch_counts()
  seen <- record_progress(multinom.test(x, alternative = "two.sided"))
  types <- vapply(seen, `[[`, "", "type")
  expect_identical(sum(types == "initiate"), 1L)
  amounts <- vapply(seen[types == "update"], function(p) p$amount, 0)
  expect_true(all(amounts >= 0))
  expect_equal(sum(amounts), 1000)
  # Many sizes, one bar.
  seen <- record_progress(pmaxmultinom(5, 10:60, rep(0.1, 10)))
  types <- vapply(seen, `[[`, "", "type")
  expect_identical(sum(types == "initiate"), 1L)
  expect_equal(sum(vapply(seen[types == "update"], function(p) p$amount, 0)), 1000)
  # Progress off and nobody listening: nothing is signalled.  Asked for
  # inside without_progress(): silent.
  got <- 0
  withCallingHandlers(multinom.test(x), progression = function(p) got <<- got + 1)
  expect_identical(got, 0)
  expect_silent(progressr::without_progress(multinom.test(x, progress = TRUE)))
})

test_that("one long evaluation reports progress from inside the core", {
  skip_if_not_installed("progressr")
  withr_interval <- options(Tallyrank.progress_interval = 0)
  on.exit(options(withr_interval))
  # A value in the body: a far tail comes from the cells' marginals at once.
  seen <- record_progress(pmaxmultinom(10200, 1e5, rep(0.1, 10)))
  types <- vapply(seen, `[[`, "", "type")
  updates <- vapply(seen[types == "update"], function(p) p$amount, 0)
  # One query value is one piece: without the core's reports it would tick once.
  expect_gt(length(updates), 2)
  expect_equal(sum(updates), 1000)
})

test_that("inside with_progress() a long call shows steps a few times a second, a quick one nothing", {
  skip_if_not_installed("progressr")
  # A few seconds of one upper tail, no argument of the package's.
  took <- system.time(
    seen <- record_progress(pminmultinom(20, 160000, (1:100) / 5050, lower.tail = FALSE))
  )[["elapsed"]]
  r <- list(seen = seen, took = took)
  types <- vapply(r$seen, `[[`, "", "type")
  amounts <- vapply(r$seen[types == "update"], function(p) p$amount, 0)
  expect_equal(sum(amounts), 1000)
  # Intermediate steps: the bar stands strictly between 0 and 100% after them.
  inside <- sum(cumsum(amounts) > 0 & cumsum(amounts) < 999)
  if (r$took >= 2.5) expect_gte(inside, 3)
  # At most one move per half second, after the first half second.
  expect_lte(length(amounts), r$took / 0.5 + 2)
  # A quick call: nothing at all, not even an empty bar.
  expect_length(record_progress(pmaxmultinom(5, 10:60, rep(0.1, 10))), 0L)
  expect_length(record_progress(multinom.test(c(10, 14, 9, 12))), 0L)
})

test_that("every kind of call reports progress inside with_progress()", {
  skip_if_not_installed("progressr")
  withr_interval <- options(Tallyrank.progress_interval = 0)
  on.exit(options(withr_interval))
  calls <- list(
    r = quote(rmaxmultinom(5000, 10, rep(1, 1000))),
    q = quote(qminmultinom(c(0.1, 0.5), 200, rep(1, 8))),
    d = quote(drangemultinom(0:30, 60, rep(1, 5))),
    size_for = quote(size_for(c(0.5, 0.9), 3, rep(1, 365))),
    urn = quote(pmaxmvhyper(4, rep(13, 4), 13)),
    test = quote(multinom.test(c(30, 22, 28, 20), statistic = "range"))
  )
  for (nm in names(calls)) {
    seen <- record_progress(eval(calls[[nm]]))
    types <- vapply(seen, `[[`, "", "type")
    expect_identical(sum(types == "initiate"), 1L, label = nm)
    amounts <- vapply(seen[types == "update"], function(p) p$amount, 0)
    expect_true(all(amounts >= 0) && sum(amounts) <= 1000 + 1e-9, label = nm)
  }
})

test_that("a time limit stops a batch with a catchable error; the next call works", {
  x <- batch_counts()
  ref <- multinom.test(x)$p.value
  big <- t(vapply(1e5 + 1:40, function(n) c(n - 9 * (n %/% 10), rep(n %/% 10, 9)),
                  numeric(10)))
  # With progress signalled (when progressr is there), so that the core's
  # progress hook is connected when the limit strikes.
  quietly <- if (requireNamespace("progressr", quietly = TRUE)) progressr::without_progress
             else identity
  err <- tryCatch({
    setTimeLimit(elapsed = 0.3, transient = TRUE)
    quietly(multinom.test(big))
    NULL
  }, error = function(e) e)
  setTimeLimit()
  expect_s3_class(err, "error")
  # No progress function is left connected to the core.
  expect_false(.Call(Tallyrank:::`_Tallyrank_progress_connect`, NULL, 0))
  expect_identical(multinom.test(x)$p.value, ref)
})

test_that("a multisession plan gives the same results to the last bit", {
  skip_if_not_installed("future.apply")
  skip_on_cran()
  x <- batch_counts()
  seq_res <- multinom.test(x, statistic = "range", p.adjust.method = "BH")
  seq_sizes <- pmaxmultinom(8, 10:80, rep(0.1, 10), lower.tail = FALSE)
  seq_q <- qminmultinom(seq(0.05, 0.95, 0.05), 100, rep(0.2, 5))
  old <- future::plan(future::multisession, workers = 2)
  # Batches this light stay in this process unless told otherwise.
  old_opt <- options(Tallyrank.parallel_min_seconds = 0)
  on.exit({
    future::plan(old)
    options(old_opt)
  })
  expect_identical(multinom.test(x, statistic = "range", p.adjust.method = "BH"), seq_res)
  expect_identical(pmaxmultinom(8, 10:80, rep(0.1, 10), lower.tail = FALSE), seq_sizes)
  expect_identical(qminmultinom(seq(0.05, 0.95, 0.05), 100, rep(0.2, 5)), seq_q)
})
