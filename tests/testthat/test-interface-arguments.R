# Every invalid argument stops with a message naming it, before any
# computation; degenerate shapes in simulation; the progress flag.

test_that("each invalid argument gives an error naming it", {
  p <- c(0.5, 0.3, 0.2)
  eq <- rep(1/3, 3)
  bad <- list(
    size = list(-1, 2.5, NA, c(3, NA), "5", Inf, 2^31, numeric(0)),
    prob = list(c(0.5, NA), c(0.5, -0.1, 0.6), c(0, 0), numeric(0), "a", c(1, Inf), NULL),
    x = list("a", list(1)),
    log = list(NA, "yes", c(TRUE, FALSE)),
    method = list("exact", NA_character_, 1, c("corrado", "bonetti")),
    progress = list(NA, 1)
  )
  for (arg in names(bad)) for (value in bad[[arg]]) {
    args <- list(x = 2, size = 6, prob = p)
    args[arg] <- list(value)
    expect_error(do.call(dmaxmultinom, args), sprintf("'%s'", arg),
                 label = paste(arg, deparse(value)))
  }
  expect_error(pminmultinom("1", 6, p), "'q'")
  expect_error(pminmultinom(1, 6, p, lower.tail = NA), "'lower.tail'")
  expect_error(qrangemultinom(0.5, 6, p, log.p = 2), "'log.p'")
  expect_error(qrangemultinom(list(), 6, p), "'p'")
  expect_error(rmaxmultinom(-1, 6, p), "'nn'")
  expect_error(rmaxmultinom(1.5, 6, p), "'nn'")
  expect_error(rminmultinom(5, 6.5, p), "'size'")
  expect_error(rrangemultinom(5, 6, c(-1, 2)), "'prob'")
  for (J in list(0, 4, 1.5, NA, c(1, 2), "2"))
    expect_error(pJlargemultinom(3, 6, eq, J = J), "'J'", label = deparse(J))
  expect_error(rJlargemultinom(3, 6, eq, J = 4), "'J'")
  # The equal-cell method with unequal cells.
  expect_error(pmaxmultinom(3, 6, p, method = "bonetti"), "'prob'.*equal")
  expect_error(dJlargemultinom(3, 6, p, J = 2, method = "bonetti"), "'prob'.*equal")
  expect_error(dJlargemvhyper(3, c(4, 4), 6, J = 2, method = "bonetti"), "unused argument")
})

test_that("random generation handles degenerate shapes", {
  expect_identical(rmaxmultinom(0, 5, c(0.5, 0.5)), integer(0))
  expect_length(rminmultinom(c(7, 8, 9), 5, c(0.5, 0.5)), 3)
  expect_identical(rmaxmultinom(3, 5, 1), rep(5L, 3))
  expect_identical(rrangemultinom(3, 0, c(0.2, 0.8)), rep(0L, 3))
  expect_identical(rJlargemultinom(3, 7, rep(1, 4), J = 4), rep(7L, 3))
  expect_identical(rminmultinom(4, 9, c(0.5, 0, 0.5)), rep(0L, 4))
})

test_that("progress = TRUE reaches the bar, FALSE keeps the console quiet", {
  # No delay before the bar opens, so that these short calls show one.
  withr_interval <- options(Tallyrank.progress_interval = 0)
  on.exit(options(withr_interval))
  bar <- function(expr) capture.output(expr, type = "message")
  for (method in c("corrado", "bonetti")) {
    expect_length(bar(qmaxmultinom(0.5, 8, c(0.5, 0.5), method = method)), 0)
    expect_gt(length(bar(dmaxmultinom(0:8, 8, c(0.5, 0.5), method = method, progress = TRUE))), 0)
    expect_gt(length(bar(pminmultinom(0:3, 8, c(0.5, 0.5), lower.tail = FALSE,
                                      method = method, progress = TRUE))), 0)
  }
})
