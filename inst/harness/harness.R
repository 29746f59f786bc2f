# Hostile-input harness: calls every registered routine of the package with
# random and adversarial arguments of every kind its argument conversion
# accepts or refuses, each call under a time limit, in child R processes that
# are restarted after a crash, and tabulates what happened.
#
#   Rscript -e 'source(system.file("harness/harness.R", package = "Tallyrank"));
#               print_harness(run_harness(calls = 100000, seed = 1))'
#
# Outcomes of a call:
#   value   a double vector of the documented length came back
#   error   an ordinary R error (its message is tabulated, digits folded)
#   limit   the call answered its time limit (setTimeLimit) as an interrupt
#   bad     something came back that breaks the contract (wrong type or length,
#           an unclear error message)
#   crash   the child R process died during the call
#   hang    the call ran far past its limit without answering it

# Argument roles of each routine, in .Call order.  Roles pick the generator.
harness_routines <- list(
  equi_prob_max_eq = c("n", "m", "x"), equi_prob_min_leq = c("n", "m", "x"),
  equi_prob_min_eq = c("n", "m", "x"), equi_prob_range_eq = c("n", "m", "x"),
  equi_prob_highest_eq = c("n", "m", "x", "j"),
  prob_max_leq = c("n", "p", "x"), prob_min_geq = c("n", "p", "x"),
  prob_max_gt = c("n", "p", "x"), prob_min_lt = c("n", "p", "x"),
  prob_min_leq = c("n", "p", "x"), prob_joint = c("n", "p", "x", "x"),
  prob_max_eq = c("n", "p", "x"), prob_min_eq = c("n", "p", "x"),
  pmf_max_range = c("n", "p", "x", "x"), pmf_min_range = c("n", "p", "x", "x"),
  prob_range_lt = c("n", "p", "x"), prob_range_leq = c("n", "p", "x"),
  prob_range_geq = c("n", "p", "x"), prob_range_gt = c("n", "p", "x"),
  prob_range_eq = c("n", "p", "x"), pmf_range_range = c("n", "p", "x", "x"),
  dJlargemultinom_bonetti = c("xs", "n", "p", "j", "flag", "flag"),
  dmaxmultinom_bonetti = c("xs", "n", "p", "flag", "flag"),
  dmaxmultinom_corrado = c("xs", "n", "p", "flag", "flag"),
  dminmultinom_bonetti = c("xs", "n", "p", "flag", "flag"),
  dminmultinom_corrado = c("xs", "n", "p", "flag", "flag"),
  drangemultinom_bonetti = c("xs", "n", "p", "flag", "flag"),
  drangemultinom_corrado = c("xs", "n", "p", "flag", "flag"),
  highest_order_statistics = c("x", "n", "m", "j"),
  max_for_min = c("x", "n", "m", "j"),
  max_for_range = c("x", "n", "m", "vals", "j"),
  max_order_statistic = c("x", "n", "m"),
  pJlargemultinom_bonetti = c("xs", "n", "p", "j", "flag", "flag"),
  pmaxmultinom_bonetti = c("xs", "n", "p", "flag", "flag"),
  pmaxmultinom_corrado = c("xs", "n", "p", "flag", "flag"),
  pminmultinom_bonetti = c("xs", "n", "p", "flag", "flag"),
  pminmultinom_corrado = c("xs", "n", "p", "flag", "flag"),
  prangemultinom_bonetti = c("xs", "n", "p", "flag", "flag"),
  prangemultinom_corrado = c("xs", "n", "p", "flag", "flag"),
  range_probability = c("x", "n", "m"),
  recursive_sum = c("x", "n", "m", "j", "j", "j", "vals"),
  smallest_order_value = c("x", "n", "m"),
  general_log_tail = c("stat", "x", "n", "p", "flag"),
  general_log_point = c("stat", "x", "n", "p"),
  equi_highest_tail = c("xs", "n", "m", "j", "flag", "flag"),
  equi_highest_point = c("xs", "n", "m", "j", "flag"),
  model_log_tail = c("urn", "stat", "x", "n", "params", "flag"),
  model_log_point = c("urn", "stat", "x", "n", "params"),
  dist_support = c("stat", "model", "n", "params", "j"),
  top_sum_auto_method = c("n", "m", "j"),
  dist_tail = c("stat", "model", "method", "xs", "n", "params", "j", "flag", "flag"),
  dist_log_point = c("stat", "model", "method", "xs", "n", "params", "j", "flag"),
  dist_quantile = c("stat", "model", "method", "ps", "n", "params", "j", "flag", "flag"),
  dist_box = c("model", "n", "params", "vals", "vals", "flag", "flag")
)

# Every registered routine has its roles here (checked when the harness runs),
# except those that compute nothing: progress_connect installs the R function
# that receives progress reports, and is tested with progress.
harness_not_computing <- "progress_connect"

harness_missing <- function() {
  registered <- sub("^_Tallyrank_", "", names(getDLLRegisteredRoutines("Tallyrank")$.Call))
  setdiff(registered, c(names(harness_routines), harness_not_computing))
}

# Values no scalar argument should accept, or that sit at the edges of what
# it accepts.
harness_hostile_scalars <- function() list(
  NA, NA_integer_, NA_real_, NaN, Inf, -Inf, -1, -7, 2.5, -0.5, 0L,
  .Machine$integer.max, -.Machine$integer.max, 2^31, -2^31 - 1, 1e9, 1e300,
  -1e300, TRUE, FALSE, as.raw(3), 3 + 0i, "5", c(1, 2), integer(0), list(2), NULL
)

harness_arg <- function(role) {
  pick <- function(xs) xs[[sample.int(length(xs), 1)]]
  u <- runif(1)
  hostile <- function() pick(harness_hostile_scalars())
  switch(role,
    n = if (u < 0.65) sample(0:12, 1) else if (u < 0.8) pick(list(20, 50, 100, 300, 2000, 1e5))
        else hostile(),
    m = if (u < 0.7) sample(0:8, 1) else if (u < 0.8) pick(list(20, 100, 365, 1e4)) else hostile(),
    j = if (u < 0.75) sample(-1:8, 1) else hostile(),
    stat = if (u < 0.8) sample(0:5, 1) else if (u < 0.9) pick(list(-1L, 6L, 7L)) else hostile(),
    model = if (u < 0.8) sample(0:2, 1) else if (u < 0.9) pick(list(-1L, 3L)) else hostile(),
    urn = if (u < 0.8) sample(0:1, 1) else if (u < 0.9) pick(list(-1L, 2L)) else hostile(),
    method = if (u < 0.8) sample(0:1, 1) else if (u < 0.9) pick(list(-1L, 2L)) else hostile(),
    params = if (u < 0.4) sample(0:9, sample(1:6, 1), replace = TRUE)
             else if (u < 0.7) runif(sample(1:6, 1), 0.05, 4)
             else harness_arg("p"),
    ps = if (u < 0.6) runif(sample(0:8, 1)) else if (u < 0.7) log(runif(sample(1:8, 1)))
         else harness_arg("xs"),
    x = if (u < 0.6) round(runif(1, -2, 14), sample(0:1, 1)) else if (u < 0.7) sample(0:12, 1)
        else hostile(),
    flag = if (u < 0.85) pick(list(FALSE, TRUE)) else pick(list(NA, 2, "yes", c(TRUE, FALSE), NULL, 0L)),
    xs = if (u < 0.6) round(runif(sample(0:12, 1), -2, 14), sample(0:1, 1))
         else if (u < 0.85) pick(list(numeric(0), c(NA, 1, NaN), c(Inf, -Inf, 3), 0:5, c(TRUE, FALSE),
                                     c(a = 1, b = 2), matrix(1:4, 2), c(1e10, -1e10, 2^31)))
         else pick(list("a", list(1, 2), NULL, 3 + 0i, as.raw(1:3))),
    p = if (u < 0.5) { k <- sample(1:8, 1); v <- runif(k); v / sum(v) }
        else if (u < 0.6) rep(1 / 3, 3)
        else if (u < 0.9) pick(list(numeric(0), 1, c(-0.5, 1.5), c(NA, 0.5, 0.5), c(0, 0, 0),
                                    c(0.3, 5, 2), c(NaN, NaN), c(Inf, 1), c(1, 0, 0), c(0, 0, 1),
                                    c(1e-310, 1 - 1e-310), rep(1e-3, 1000), 1:3, c(TRUE, TRUE)))
        else pick(list("0.5", list(0.5, 0.5), NULL)),
    vals = if (u < 0.5) sample(0:6, sample(0:4, 1), replace = TRUE)
           else pick(list(numeric(0), c(NA, 2, 1), c(-3, 5), c(1e10, 1), c(Inf, NaN, 2), 1:10,
                          "1", NULL, list(1)))
  )
}

harness_make_calls <- function(calls, seed) {
  set.seed(seed)
  names <- sample(names(harness_routines), calls, replace = TRUE)
  lapply(names, function(r) list(routine = r, args = lapply(harness_routines[[r]], harness_arg)))
}

# What a returned value must look like: scalar kernels give one double, the
# drivers one per query value (or none after an interrupt), the span kernels
# a double vector.
harness_check_value <- function(routine, args, v) {
  if (!is.double(v)) return("not a double vector")
  roles <- harness_routines[[routine]]
  vec <- match(c("xs", "ps"), roles)
  vec <- vec[!is.na(vec)]
  if (routine == "dist_support") {
    if (length(v) != 2) return("support not of length 2")
  } else if (length(vec)) {
    if (!(length(v) %in% c(0, length(args[[vec[1]]])))) return("driver result of the wrong length")
  } else if (!startsWith(routine, "pmf_") && length(v) != 1) {
    return("kernel result not of length 1")
  }
  ""
}

harness_unclear <- function(msg) {
  !nzchar(msg) || grepl("unknown reason|bad_alloc|std::|^vector", msg)
}

# Runs calls[from..] in this process, one line per event in `out`:
#   "<i>\tstart" before the call, "<i>\t<outcome>\t<detail>" after it.
harness_child <- function(calls_file, out_file, from, limit) {
  suppressMessages(library(Tallyrank))
  calls <- readRDS(calls_file)
  ns <- asNamespace("Tallyrank")
  con <- file(out_file, open = "a")
  emit <- function(...) { cat(paste(..., sep = "\t"), "\n", sep = "", file = con); flush(con) }
  for (i in seq.int(from, length(calls))) {
    cl <- calls[[i]]
    emit(i, "start")
    sym <- get(paste0("_Tallyrank_", cl$routine), envir = ns)
    warned <- ""
    res <- withCallingHandlers(
      tryCatch({
        setTimeLimit(elapsed = limit, transient = TRUE)
        v <- do.call(.Call, c(list(sym), cl$args))
        setTimeLimit()
        bad <- harness_check_value(cl$routine, cl$args, v)
        if (nzchar(bad)) c("bad", bad) else c("value", "")
      }, interrupt = function(e) {
        setTimeLimit(); c("limit", "")
      }, error = function(e) {
        setTimeLimit()
        msg <- conditionMessage(e)
        if (grepl("time limit", msg)) c("limit", "")
        else if (harness_unclear(msg)) c("bad", paste("unclear error:", msg))
        else c("error", msg)
      }),
      warning = function(w) { warned <<- conditionMessage(w); invokeRestart("muffleWarning") })
    detail <- gsub("[0-9]+(\\.[0-9]+)?", "#", gsub("[\t\n]", " ", res[2]))
    if (nzchar(warned)) detail <- paste0(detail, if (nzchar(detail)) "; ", "warning: ",
                                         gsub("[0-9]+", "#", warned))
    emit(i, res[1], detail)
  }
  close(con)
}

run_harness <- function(calls = 1000, seed = 1, limit = 1, hang_after = limit + 15,
                        dir = tempfile("harness")) {
  suppressMessages(library(Tallyrank))
  if (length(missing <- harness_missing()))
    stop("the harness has no argument roles for: ", paste(missing, collapse = ", "))
  dir.create(dir, showWarnings = FALSE)
  calls_file <- file.path(dir, "calls.rds")
  saveRDS(harness_make_calls(calls, seed), calls_file)
  this_file <- system.file("harness", "harness.R", package = "Tallyrank")
  outcome <- rep(NA_character_, calls); detail <- rep("", calls)
  from <- 1
  while (from <= calls) {
    out_file <- file.path(dir, sprintf("out-%d.tsv", from))
    pid_file <- file.path(dir, sprintf("pid-%d", from))
    child <- sprintf("source('%s'); cat(Sys.getpid(), file = '%s'); harness_child('%s', '%s', %d, %g)",
                     this_file, pid_file, calls_file, out_file, from, limit)
    system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(child)),
            wait = FALSE, stdout = FALSE, stderr = FALSE)
    waited <- 0
    while (!file.exists(pid_file) || length(readLines(pid_file, warn = FALSE)) == 0) {
      Sys.sleep(0.05); waited <- waited + 0.05
      if (waited > 60) stop("the harness's child R process did not start")
    }
    pid <- as.integer(readLines(pid_file, warn = FALSE))
    killed <- FALSE; seen <- 0; last_change <- Sys.time()
    repeat {
      Sys.sleep(0.1)
      alive <- dir.exists(file.path("/proc", pid)) &&
        !any(grepl("^State:\\s+Z", readLines(file.path("/proc", pid, "status"), warn = FALSE)))
      size <- if (file.exists(out_file)) file.size(out_file) else 0
      if (size != seen) { seen <- size; last_change <- Sys.time() }
      if (!alive) break
      if (difftime(Sys.time(), last_change, units = "secs") > hang_after) {
        tools::pskill(pid, tools::SIGKILL); killed <- TRUE; break
      }
    }
    lines <- if (file.exists(out_file)) readLines(out_file, warn = FALSE) else character(0)
    parts <- strsplit(lines, "\t", fixed = TRUE)
    started <- NA
    for (pt in parts) {
      i <- as.integer(pt[1])
      if (pt[2] == "start") { started <- i; next }
      outcome[i] <- pt[2]; detail[i] <- if (length(pt) > 2) pt[3] else ""; started <- NA
    }
    if (!is.na(started)) {  # the child ended or was ended inside a call
      outcome[started] <- if (killed) "hang" else "crash"
      from <- started + 1
    } else {
      # The child finished, or died between two calls (then go on after the
      # last recorded call; a child that records nothing at all is an error).
      if (!any(is.na(outcome))) break
      nxt <- which(is.na(outcome))[1]
      if (nxt == from && length(lines) == 0) stop("the harness's child R process recorded nothing")
      from <- nxt
    }
  }
  cl <- readRDS(calls_file)
  data.frame(routine = vapply(cl, `[[`, "", "routine"), outcome = outcome, detail = detail,
             stringsAsFactors = FALSE)
}

# Outcomes by routine, and the distinct error messages with their counts.
print_harness <- function(res) {
  cat(sprintf("%d calls: %s\n", nrow(res),
              paste(names(table(res$outcome)), table(res$outcome), sep = " ", collapse = ", ")))
  print(table(res$routine, factor(res$outcome,
                                  levels = c("value", "error", "limit", "bad", "crash", "hang"))))
  msgs <- res$detail[res$outcome %in% c("error", "bad") | grepl("warning", res$detail)]
  cat("\nMessages (digits folded to #):\n")
  counts <- sort(table(msgs), decreasing = TRUE)
  if (length(counts)) cat(sprintf("%7d  %s\n", as.integer(counts), names(counts)), sep = "")
  invisible(res)
}
