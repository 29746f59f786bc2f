# Every computation answers a time limit (and so a user's interrupt, which R
# delivers at the same polls) within a fraction of a second, whatever its size:
# the work meter is charged inside each inner loop, so a poll comes every few
# milliseconds in the sweep, the slices, doubling, the recursions and the
# marginal walks.  Each call below runs for seconds to hours when left alone.

routine <- function(name, ...) .Call(paste0("_Tallyrank_", name), ...)

# Seconds until `expr` stops with the time-limit error (NA if it answered).
time_to_stop <- function(expr, limit = 0.5) {
  expr <- substitute(expr)
  env <- parent.frame()
  start <- proc.time()[["elapsed"]]
  got <- tryCatch({
    setTimeLimit(elapsed = limit, transient = TRUE)
    eval(expr, env)
    "answered"
  }, error = function(e) conditionMessage(e))
  setTimeLimit()
  if (!grepl("time limit", got)) return(NA_real_)
  proc.time()[["elapsed"]] - start
}

test_that("long computations of every kind stop within a second of a time limit", {
  skip_on_cran()
  p100 <- (1:100) / 5050
  took <- c(
    sweep_wide_rows = time_to_stop(routine("prob_max_leq", 1200000000L, c(.3, .3, .4), 5e8)),
    sweep_many_cells = time_to_stop(pmaxmultinom(4003098, 1e7, c(.3, .3, .4))),
    sweep_lower_far = time_to_stop(routine("prob_min_lt", 1e9, c(.21, .11, .05, .02, .2, .2, .1, .11), 4)),
    range_values = time_to_stop(routine("pmf_range_range", 2147483647L, c(.862, .138), -1.4, 6.5)),
    range_tail = time_to_stop(routine("prob_range_gt", 2147483647L, rep(0.1, 10), 1 + 2i)),
    range_sum = time_to_stop(prangemultinom(300, 1e5, 1:10)),
    range_floors_doubling = time_to_stop(prangemultinom(9000, 1e8, rep(1, 10))),
    range_floors_upper = time_to_stop(prangemultinom(9000, 1e8, rep(1, 10), lower.tail = FALSE)),
    range_floors_point = time_to_stop(drangemultinom(1000, 1e7, rep(1, 100))),
    range_urn_values = time_to_stop(prangemvhyper(c(5e4, 6e4), rep(c(1e6, 3e4), c(300, 300)), 2e7)),
    slices = time_to_stop(dmaxmultinom(0:200000, 200000, p100)),
    equal_cell_bases = time_to_stop(dminmultinom(0:1e6, 1e6, rep(1, 1000))),
    doubling = time_to_stop(pmaxmultinom(100100, 1e8, rep(1, 1000))),
    recursions = time_to_stop(pminmultinom_bonetti(3, 1000, rep(1, 100))),
    recursions_range = time_to_stop(routine("equi_prob_range_eq", 2147483647L, as.raw(3), 4)),
    top_sum = time_to_stop(pJlargemultinom(60, 1000, rep(1, 100), J = 3, method = "bonetti")),
    top_sum_poisson = time_to_stop(pJlargemultinom(1000, 3e4, rep(1, 100), J = 3)),
    top_sum_sweep = time_to_stop(pJlargemultinom(250, 1000, 1:20, J = 3)),
    top_sum_ascending = time_to_stop(pJlargemultinom(4000, 1e4, 1:14, J = 3)),
    top_sum_urn = time_to_stop(pJlargemvhyper(400, rep(200, 10), 1000, J = 3)),
    top_sum_dirichlet = time_to_stop(pJlargedirmnom(400, 1000, rep(2, 10), J = 3)),
    dirichlet = time_to_stop(pmaxdirmnom(30000, 1e6, rep(0.5, 50)))
  )
  # Every one of them ran into the limit, and stopped soon after it.
  expect_false(any(is.na(took)), info = paste(names(took)[is.na(took)], collapse = ", "))
  expect_true(all(took < 1.5, na.rm = TRUE),
              info = paste(sprintf("%s %.2f s", names(took), took), collapse = "; "))
  # The session, memo tables included, works afterwards.
  expect_equal(pminmultinom_bonetti(2, 20, rep(1, 4)), pminmultinom_corrado(2, 20, rep(0.25, 4)),
               tolerance = 1e-13)
  expect_equal(pmaxmultinom(2, 88, rep(1 / 365, 365), lower.tail = FALSE), 0.5110651,
               tolerance = 1e-6)
})
