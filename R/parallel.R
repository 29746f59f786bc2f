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

# Results of `job(item)` for every item, each item worth `weights[i]` of the
# share of the bar owned by the caller; in parallel when `parallel` and the
# plan has workers.  `job` should carry only what its items need: it is sent
# to the workers.
map_pieces <- function(items, weights, job, parallel = TRUE) {
  tick <- .bar$tick
  shares <- if (is.null(tick)) numeric(length(items)) else .bar$share * weights / sum(weights)
  run <- piece_runner(tick, job)
  pieces <- Map(function(item, share) list(item = item, share = share), items, shares)
  if (parallel && length(items) > 1L && parallel_workers() > 1) {
    # Workers tick the bar directly (progressr relays their progress); the
    # bar opens now, as their ticks cannot open it.
    if (!is.null(tick)) run <- piece_runner(attr(tick, "remote")(), job)
    future.apply::future_lapply(pieces, run, future.seed = FALSE)
  } else {
    lapply(pieces, run)
  }
}

# The function that a worker (or this process) runs on one piece: it owns
# the piece's share of the bar, and leaves the random-number state as it found
# it (the compiled routines save the generator's state on exit, which would
# create one in a fresh worker).
piece_runner <- function(tick, job) {
  function(piece) {
    seed_before <- get0(".Random.seed", envir = globalenv(), inherits = FALSE)
    on.exit(if (is.null(seed_before) && exists(".Random.seed", envir = globalenv(),
                                                inherits = FALSE))
              rm(".Random.seed", envir = globalenv()))
    in_share(tick, piece$share, function() job(piece$item))
  }
}

# Splits 1..n into at most `k` consecutive runs of near equal length.
split_runs <- function(n, k) {
  k <- max(1, min(n, k))
  unname(split(seq_len(n), ceiling(seq_len(n) * k / n)))
}

# How many pieces to cut `n` items into: several per worker, so that uneven
# pieces balance; one otherwise.  The bar needs no pieces: the core reports
# the progress of each compiled call, and values evaluated together share
# their work (a whole distribution serves them all).  A parallel piece costs
# one future.
piece_count <- function(n, parallel = TRUE) {
  workers <- if (parallel && n > 1L) parallel_workers() else 1
  k <- if (workers > 1) 4 * min(workers, n) else 1
  min(n, k)
}

# f(ctx, values) for a vector of query values at one distribution, by
# pieces (see piece_count); the results in the order of `values`.
run_values <- function(ctx, values, f) {
  n <- length(values)
  k <- piece_count(n)
  if (k <= 1L) {
    if (is.null(.bar$tick)) return(f(ctx, values))
    return(tick_piece(.bar$tick, .bar$share, function() f(ctx, values)))
  }
  runs <- split_runs(n, k)
  job <- value_job(ctx, f)
  out <- map_pieces(lapply(runs, function(i) values[i]), lengths(runs), job)
  unlist(out, use.names = FALSE)
}

value_job <- function(ctx, f) {
  force(ctx)
  force(f)
  function(values) {
    if (is.null(.bar$tick)) return(f(ctx, values))
    tick_piece(.bar$tick, .bar$share, function() f(ctx, values))
  }
}
