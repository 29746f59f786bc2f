# Evaluation by pieces: sequentially, or on whatever future backend the user
# has chosen (plan(multisession) on a laptop, a cluster backend on a
# scheduler), with one progress bar for the whole user call.
#
# Every value is computed by the same compiled call whatever piece it falls
# in (the core evaluates each query value on its own), so the results are the
# same to the last bit sequentially and in parallel, in one piece or many.
# Each worker process has its own memo tables.  Nothing here draws random
# numbers, so the futures need no random seed.

# The state of the bar open in this process: the tick (NULL when progress is
# off) and the steps of the bar that the evaluation under way owns.
.bar <- new.env(parent = emptyenv())
.bar$tick <- NULL
.bar$share <- 0

# Steps of every bar: shares are fractions of the call's work.
bar_steps <- 1000

# Runs `body()`, the whole evaluation of a user call, under one bar.  With
# progress off this costs a few microseconds.
open_bar <- function(progress, body) {
  mode <- progress_mode(progress)
  if (mode == "none" && is.null(.bar$tick)) return(body())
  with_bar(bar_steps, progress, function(tick) in_share(tick, bar_steps, body), mode)
}

# Runs `body()` as the owner of `share` steps of the bar `tick`.
in_share <- function(tick, share, body) {
  old <- list(.bar$tick, .bar$share)
  on.exit({
    .bar$tick <- old[[1L]]
    .bar$share <- old[[2L]]
  })
  .bar$tick <- tick
  .bar$share <- share
  body()
}

# Workers of the user's future plan: more than 1 only when future is loaded
# (a user who set a plan has loaded it), future.apply is installed and the
# plan is not sequential.  Inside a future, future's nested plan is
# sequential, so pieces never split again in a worker.
parallel_workers <- function() {
  if (!isNamespaceLoaded("future") || !requireNamespace("future.apply", quietly = TRUE))
    return(1)
  future::nbrOfWorkers()
}

# Seconds of sequential work below which a batch is not sent to workers.  On
# a local two-worker plan a batch of futures costs about a tenth of a second
# to start and a tenth between a worker's chunks (shipping the work,
# polling, relaying the results), and two workers on two cores that other
# work shares do not quite halve what is left; below about a second the
# workers lose.  (The option is for tests.)
parallel_min_seconds <- function() getOption("Tallyrank.parallel_min_seconds", 1)
# Seconds of units evaluated here to learn their pace (the clock ticks in
# milliseconds; a unit of a light batch takes less than one).
parallel_probe_seconds <- function() min(0.05, parallel_min_seconds() / 10)

# Results of `job(unit)` for every unit (a distinct distribution with its
# query values: units share no computation), each unit worth `weights[i]`
# of the share of the bar owned by the caller; in parallel when the plan has
# workers and the work is worth it.  `job` should carry only what its units
# need: it is sent to the workers.
#
# The work of a unit is not known in advance (it depends on the size, the
# cells and how far out the values lie), so the first units are evaluated
# here, for `parallel_probe_seconds()`, and timed: the others are sent to the
# workers only when, at that pace, they would take more than
# `parallel_min_seconds()`.  They go in two chunks per worker, so that
# workers that finish early take the chunks left.
map_pieces <- function(units, weights, job) {
  n <- length(units)
  tick <- .bar$tick
  shares <- if (is.null(tick)) numeric(n) else .bar$share * weights / sum(weights)
  pieces <- Map(function(unit, share) list(unit = unit, share = share), units, shares)
  here <- piece_runner(tick, job)
  workers <- if (n > 1L) parallel_workers() else 1
  if (workers <= 1) return(lapply(pieces, here))
  out <- vector("list", n)
  start <- proc.time()[["elapsed"]]
  done <- 0L
  repeat {
    done <- done + 1L
    out[[done]] <- here(pieces[[done]])
    spent <- proc.time()[["elapsed"]] - start
    if (done == n) return(out)
    if (spent >= parallel_probe_seconds()) break
  }
  left <- (done + 1L):n
  if (spent / done * length(left) < parallel_min_seconds()) {
    out[left] <- lapply(pieces[left], here)
    return(out)
  }
  # Workers tick the bar directly (progressr relays their progress); the
  # bar opens now, as their ticks cannot open it.  The package's code is
  # loaded in the workers, so the job needs no search for its globals.
  run <- chunk_runner(piece_runner(if (is.null(tick)) NULL else attr(tick, "remote")(), job))
  chunks <- split(pieces[left], ceiling(seq_along(left) * (2 * workers) / length(left)))
  res <- future.apply::future_lapply(unname(chunks), run, future.seed = FALSE,
                                     future.globals = FALSE, future.packages = "Tallyrank",
                                     future.scheduling = Inf)
  out[left] <- unlist(res, recursive = FALSE, use.names = FALSE)
  out
}

# The function that a worker runs on a chunk of units: each unit in turn.
# The units go in chunks, two per worker, rather than one element each, so
# that the handling of each future (about a tenth of a second on a local
# plan) is paid twice per worker, not once per unit, while a worker that
# finishes early still takes a chunk left.
chunk_runner <- function(run) {
  force(run)
  function(chunk) lapply(chunk, run)
}

# The function that a worker (or this process) runs on one unit: it owns the
# unit's share of the bar, and leaves the random-number state as it found it
# (the compiled routines save the generator's state on exit, which would
# create one in a fresh worker).
piece_runner <- function(tick, job) {
  force(tick)
  force(job)
  function(piece) {
    seed_before <- get0(".Random.seed", envir = globalenv(), inherits = FALSE)
    on.exit(if (is.null(seed_before) && exists(".Random.seed", envir = globalenv(),
                                                inherits = FALSE))
              rm(".Random.seed", envir = globalenv()))
    in_share(tick, piece$share, function() job(piece$unit))
  }
}

# f(ctx, values) for a vector of query values at one distribution, under the
# bar.  The values are evaluated together, never split between workers: in
# the core they share their computation (a whole distribution, memo tables,
# the brackets of quantile searches).
run_values <- function(ctx, values, f) {
  if (is.null(.bar$tick)) return(f(ctx, values))
  tick_piece(.bar$tick, .bar$share, function() f(ctx, values))
}
