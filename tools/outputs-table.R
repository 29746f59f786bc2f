# A table of outputs of every registered routine over a fixed grid of
# arguments, for checking that a change of code moves no result (or moves
# results only where and by how much it should).
#
#   Rscript tools/outputs-table.R save FILE      store the installed build's table
#   Rscript tools/outputs-table.R compare FILE   compare the installed build with it
#
# `compare` prints, per routine, how many outputs are identical and the largest
# relative change among the others, and exits non-zero unless all are
# identical (so it doubles as the check for a pure move of code).
suppressMessages(library(Tallyrank))

call_routine <- function(name, args)
  tryCatch(do.call(.Call, c(list(get(paste0("_Tallyrank_", name),
                                         envir = asNamespace("Tallyrank"))), args)),
           error = function(e) paste("error:", conditionMessage(e)))

grid <- function() {
  cases <- list()
  add <- function(name, ...) cases[[length(cases) + 1L]] <<- list(name = name, args = list(...))
  probs <- list(c(1), c(.5, .5), c(.1, .2, .3, .4), c(.5, .3, .2), rep(1 / 6, 6),
                c(.7, 0, .2, .1), c(.05, .15, .35, .45, 0))
  for (n in c(0L, 1L, 5L, 12L, 30L, 200L)) for (p in probs) {
    xs <- unique(c(-1, 0, 1.5, round(n * c(.1, .25, .4, .6, .9)), n, n + 1, NaN))
    for (x in xs) {
      for (k in c("prob_max_leq", "prob_min_geq", "prob_max_gt", "prob_min_lt",
                  "prob_min_leq", "prob_max_eq", "prob_min_eq"))
        add(k, n, p, x)
      if (n <= 30) for (k in c("prob_range_lt", "prob_range_leq", "prob_range_geq",
                               "prob_range_gt", "prob_range_eq"))
        add(k, n, p, x)
      for (y in xs[seq(1, length(xs), by = 2)]) add("prob_joint", n, p, x, y)
    }
    add("pmf_max_range", n, p, 0, n)
    add("pmf_min_range", n, p, 0, n)
    if (n <= 30) add("pmf_range_range", n, p, 0, n)
    for (drv in c("dmaxmultinom_corrado", "pmaxmultinom_corrado", "dminmultinom_corrado",
                  "pminmultinom_corrado"))
      for (lg in c(FALSE, TRUE)) add(drv, as.numeric(xs), n, p, lg, FALSE)
    if (n <= 30) for (drv in c("drangemultinom_corrado", "prangemultinom_corrado"))
      add(drv, as.numeric(xs), n, p, FALSE, FALSE)
  }
  for (n in c(2000L)) for (p in list(c(.5, .5), rep(1 / 3, 3), (1:4) / 10)) {
    for (x in round(n * c(.3, .35, .4, .55))) {
      add("prob_max_leq", n, p, x)
      add("prob_min_geq", n, p, x / 2)
    }
  }
  for (n in c(0L, 1L, 5L, 12L, 30L, 100L)) for (m in c(1L, 2L, 3L, 5L)) {
    xs <- unique(c(-1, 0, 1.5, round(n * c(.1, .25, .4, .6, .9)), n, n + 1, NaN))
    pr <- rep(1 / m, m)
    for (x in xs) {
      add("max_order_statistic", x, n, m)
      add("smallest_order_value", x, n, m)
      add("range_probability", x, n, m)
      add("equi_prob_max_eq", n, m, x)
      add("equi_prob_min_eq", n, m, x)
      add("equi_prob_min_leq", n, m, x)
      add("equi_prob_range_eq", n, m, x)
      for (c0 in c(0L, 1L, 2L)) add("max_for_min", x, n, m, c0)
      for (J in unique(c(1L, m))) {
        add("highest_order_statistics", x, n, m, J)
        add("equi_prob_highest_eq", n, m, x, J)
      }
    }
    for (drv in c("dmaxmultinom_bonetti", "pmaxmultinom_bonetti", "dminmultinom_bonetti",
                  "pminmultinom_bonetti", "drangemultinom_bonetti", "prangemultinom_bonetti"))
      for (lg in c(FALSE, TRUE)) add(drv, as.numeric(xs), n, pr, lg, FALSE)
    for (drv in c("dJlargemultinom_bonetti", "pJlargemultinom_bonetti"))
      add(drv, as.numeric(xs), n, pr, as.integer(min(2L, m)), FALSE, FALSE)
    if (m >= 2) {
      add("max_for_range", 3, n, m, c(1, 2, 1, 1, 2, 3), 1L)
      add("recursive_sum", as.numeric(n), n, m, 1L, 0L, 0L, as.numeric(rep(0, m)))
    }
  }
  # The direct tails and points of every statistic, model and method.
  for (n in c(0L, 1L, 7L, 20L, 60L)) for (p in probs[-1]) {
    xs <- unique(c(-1, 0, 1.5, round(n * c(.15, .3, .5, .8)), n, n + 1, NaN))
    for (stat in 0:2) for (x in xs) {
      for (up in c(FALSE, TRUE)) add("general_log_tail", stat, x, n, p, up)
      add("general_log_point", stat, x, n, p)
    }
  }
  for (n in c(500L, 3000L)) for (m in c(3L, 20L)) for (stat in if (n > 500) 0:1 else 0:2)
    for (x in round(n / m * c(0.6, 1, 1.3, 2))) for (up in c(FALSE, TRUE)) {
      add("general_log_tail", stat, x, n, rep(1 / m, m), up)
      add("general_log_tail", stat, x, n, seq_len(m) / sum(seq_len(m)), up)
    }
  for (n in c(0L, 5L, 12L, 30L)) for (m in c(2L, 3L, 5L)) for (J in unique(c(1L, 2L, m))) {
    xs <- as.numeric(unique(c(-1, 0, 1.5, round(n * c(.3, .6, .9)), n, n + 1, NaN)))
    for (lg in c(FALSE, TRUE)) {
      add("equi_highest_point", xs, n, m, J, lg)
      for (lt in c(FALSE, TRUE)) add("equi_highest_tail", xs, n, m, J, lt, lg)
    }
  }
  balls <- list(c(3, 4, 5), c(10, 0, 7, 2), c(6, 6, 6, 6, 6), c(1e6, 2e6, 3e6))
  alphas <- list(c(.5, 1, 2), c(3, 3, 3, 3), c(.2, 5, 1, 7, .4))
  for (b in balls) for (k in unique(pmin(sum(b), c(0, 4, 11, 20)))) for (stat in 0:2) {
    for (x in unique(c(-1, 0, 2, round(k / 2), k, NaN))) {
      for (up in c(FALSE, TRUE)) add("model_log_tail", 0L, stat, x, as.integer(k), b, up)
      add("model_log_point", 0L, stat, x, as.integer(k), b)
    }
  }
  for (a in alphas) for (n in c(0L, 4L, 15L, 40L)) for (stat in 0:2) {
    for (x in unique(c(-1, 0, 2, round(n / 3), n, NaN))) {
      for (up in c(FALSE, TRUE)) add("model_log_tail", 1L, stat, x, n, a, up)
      add("model_log_point", 1L, stat, x, n, a)
    }
  }
  # The catalogue's vector routines, over every statistic, model and method.
  qs <- c(-1, 0, 1.5, 2, 3, 5, 8, 12, 20, 30, NaN)
  ps <- c(0, 1e-12, 0.01, 0.3, 0.5, 0.77, 0.99, 1)
  dists <- list(list(0L, 12L, c(.1, .2, .3, .4)), list(0L, 20L, rep(.25, 4)),
                list(0L, 30L, c(.7, 0, .2, .1)), list(0L, 40L, rep(1 / 20, 20)),
                list(1L, 11L, c(3, 4, 5)), list(1L, 20L, c(10, 0, 7, 6)),
                list(2L, 15L, c(.5, 1, 2)), list(2L, 25L, c(3, 3, 3, 3)))
  for (ds in dists) for (stat in 0:5) {
    if (stat == 3 && !(ds[[1]] == 0L && length(unique(ds[[3]])) == 1)) next
    methods <- if (stat <= 2 && ds[[1]] == 0L && length(unique(ds[[3]])) == 1) 0:1 else 0L
    J <- if (stat == 3 || stat == 4) 2L else 1L
    add("dist_support", stat, ds[[1]], ds[[2]], ds[[3]], J)
    for (method in methods) {
      add("dist_log_point", stat, ds[[1]], method, qs, ds[[2]], ds[[3]], J, TRUE)
      for (lower in c(TRUE, FALSE)) for (lg in c(FALSE, TRUE)) {
        add("dist_tail", stat, ds[[1]], method, qs, ds[[2]], ds[[3]], J, lower, lg)
        add("dist_quantile", stat, ds[[1]], method, if (lg) log(ps) else ps, ds[[2]], ds[[3]],
            J, lower, lg)
      }
    }
    m <- length(ds[[3]])
    if (stat == 0) for (bx in list(list(0, 3), list(1, ds[[2]]), list(seq_len(m) %% 2, ds[[2]] %/% 2)))
      for (out in c(FALSE, TRUE))
        add("dist_box", ds[[1]], ds[[2]], ds[[3]], rep_len(as.double(bx[[1]]), m),
            rep_len(as.double(bx[[2]]), m), out, TRUE)
  }
  cases
}

# Every registered routine must appear in the grid, so that a pure move of
# code is checked everywhere; except progress_connect, which computes nothing
# (it connects the core's progress reports to an R function).
registered <- sub("^_Tallyrank_", "",
                  names(getDLLRegisteredRoutines("Tallyrank")$.Call))
missing <- setdiff(registered, c(vapply(grid(), `[[`, "", "name"), "progress_connect"))
if (length(missing))
  stop("routines missing from the outputs grid: ", paste(missing, collapse = ", "))

args <- commandArgs(trailingOnly = TRUE)
stopifnot(length(args) == 2, args[1] %in% c("save", "compare"))
cases <- grid()
values <- lapply(cases, function(cs) call_routine(cs$name, cs$args))
if (args[1] == "save") {
  saveRDS(list(cases = cases, values = values), args[2], compress = "xz")
  cat(length(cases), "outputs over", length(unique(vapply(cases, `[[`, "", "name"))),
      "routines stored in", args[2], "\n")
  quit(status = 0)
}
old <- readRDS(args[2])
# Cases are compared where the stored table has them; routines added since
# it was saved are listed as new.
key <- function(cs) paste(deparse(cs), collapse = "")
at <- match(vapply(cases, key, ""), vapply(old$cases, key, ""))
fresh <- is.na(at)
if (any(fresh))
  cat("not in the stored table (new):",
      paste(unique(vapply(cases[fresh], `[[`, "", "name")), collapse = ", "), "\n")
cases <- cases[!fresh]
values <- values[!fresh]
old$values <- old$values[at[!fresh]]
rel <- function(a, b) {
  if (identical(a, b)) return(0)
  if (is.character(a) || is.character(b) || length(a) != length(b)) return(Inf)
  same <- (!is.na(a) & !is.na(b) & a == b) | (is.nan(a) & is.nan(b)) |
    (is.na(a) & !is.nan(a) & is.na(b) & !is.nan(b))
  d <- ifelse(same, 0, abs(a - b) / pmax(abs(a), abs(b)))
  d[is.na(d)] <- Inf
  max(c(0, d))
}
names <- vapply(cases, `[[`, "", "name")
same <- mapply(identical, old$values, values)
change <- mapply(rel, old$values, values)
out <- do.call(rbind, lapply(split(seq_along(cases), names), function(i)
  data.frame(routine = names[i[1]], outputs = length(i), identical = sum(same[i]),
             largest_relative_change = max(change[i]))))
rownames(out) <- NULL
print(out, row.names = FALSE)
worst <- order(-change)[seq_len(min(8, sum(change > 0)))]
fmt <- function(v) if (is.character(v)) v else sprintf("%.17g", v[1])
for (i in worst) cat(sprintf("  %s(%s): %s -> %s\n", names[i],
                             paste(vapply(cases[[i]]$args, function(a)
                               if (length(a) > 3) paste0("<", length(a), ">") else
                                 paste(format(a, digits = 4), collapse = ","), ""), collapse = "; "),
                             fmt(old$values[[i]]), fmt(values[[i]])))
cat(sprintf("%d of %d outputs identical\n", sum(same), length(same)))
quit(status = if (all(same)) 0 else 1)
