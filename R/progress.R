# Progress, measured in work.  A user call opens at most one bar, whatever
# the number of sizes, rows or query values it evaluates; the bar advances as
# each compiled call ends (one per distribution and tail) and, inside a long
# one, by the core's own report of the fraction of its work done, against
# its estimated total.  The bar opens only after the first progress interval
# and moves at most once per interval, so quick calls show nothing.
#
# Progress is signalled through progressr when it is installed, so that the
# user chooses how it is shown (console, RStudio, a log, or nothing) and
# progress from parallel workers reaches the same bar.  Without progressr,
# `progress = TRUE` draws a plain text bar.

# How this call shows progress:
#   "signal": a progressr handler listens (inside with_progress() or
#             without_progress(), or with global handlers on): signal to it,
#             whatever `progress` says, as progressr's convention asks;
#   "own":    `progress = TRUE` and nobody listens: open progressr's handlers
#             for this call;
#   "text":   `progress = TRUE` without progressr: a text bar on stderr;
#   "none":   nothing, at no cost.
progress_mode <- function(progress) {
  if (isNamespaceLoaded("progressr") && progressr_listening()) return("signal")
  if (!isTRUE(progress)) return("none")
  if (requireNamespace("progressr", quietly = TRUE)) "own" else "text"
}

# Whether progression conditions signalled here reach a progressr handler:
# progressr's global handler, or a frame of one of progressr's functions on
# the call stack (with_progress() and without_progress() catch them, the
# second to silence them).  Environments compare by address, so this costs a
# few microseconds and progress off stays free.
progressr_listening <- function() {
  ns <- asNamespace("progressr")
  for (h in globalCallingHandlers())
    if (is.function(h) && identical(topenv(environment(h)), ns)) return(TRUE)
  for (i in seq_len(sys.nframe()))
    if (identical(environment(sys.function(i)), ns)) return(TRUE)
  FALSE
}

# Runs `body(tick)` with one bar of `total` steps; `tick(amount)` advances it
# (NULL when progress is off).  The bar opens only once the call has run for
# the progress interval (half a second): a quick call shows nothing at all.
# After that the bar is moved at most once per interval, by all the work
# done since the last move, and it ends at 100% when the call returns (or
# where an error left it).
with_bar <- function(total, progress, body, mode = progress_mode(progress)) {
  switch(mode,
         none = body(NULL),
         signal = signal_bar(total, body),
         own = progressr::with_progress(signal_bar(total, body), enable = TRUE),
         text = text_bar(total, body))
}

# The bar's opening, throttling and final move, whatever draws it: `open()`
# creates the drawing object, `move(amount)` moves it, and `remote()` (once
# it is open) gives a tick that parallel workers can carry, or NULL where
# they cannot reach the bar.
lazy_tick <- function(open, move, remote = function() NULL) {
  interval <- progress_interval()
  start <- proc.time()[[3L]]
  last <- -Inf
  pending <- 0
  opened <- FALSE
  tick <- function(amount) {
    pending <<- pending + amount
    now <- proc.time()[[3L]]
    if (!opened) {
      if (now - start < interval) return(invisible())
      open()
      opened <<- TRUE
    }
    if (now - last >= interval) {
      move(pending)
      pending <<- 0
      last <<- now
    }
    invisible()
  }
  # The bar as it must be at the end of the call: the work not yet shown.
  attr(tick, "finish") <- function() if (opened && pending > 0) move(pending)
  # Opens the bar now and gives a tick without state, for parallel workers.
  attr(tick, "remote") <- function() {
    if (!opened) {
      open()
      opened <<- TRUE
    }
    remote()
  }
  tick
}

finish_tick <- function(tick) attr(tick, "finish")()

# The progressor is created in this frame, so that it ends with it.
signal_bar <- function(total, body) {
  frame <- environment()
  p <- NULL
  tick <- lazy_tick(function() p <<- progressr::progressor(steps = total, envir = frame),
                    function(amount) p(amount = amount), function() progressr_tick(p))
  out <- body(tick)
  finish_tick(tick)
  out
}

# The ticks sent to workers are made in a frame of their own, so that they do
# not carry the call's data with them.
progressr_tick <- function(p) function(amount) p(amount = amount)

text_bar <- function(total, body) {
  bar <- NULL
  at <- 0
  on.exit(if (!is.null(bar)) close(bar))
  tick <- lazy_tick(function() {
    bar <<- utils::txtProgressBar(min = 0, max = total, style = 3, file = stderr())
  }, function(amount) {
    at <<- at + amount
    utils::setTxtProgressBar(bar, at)
  })
  out <- body(tick)
  finish_tick(tick)
  out
}

# Evaluates `f()`, one compiled call worth `weight` steps of the bar, and
# ticks the bar by `weight`.  While it runs, the core's progress reports (at
# most once per progress interval, from the binding) move the bar within the
# call by the fraction of its work done, as the core estimates it, and never
# back.
tick_piece <- function(tick, weight, f) {
  moved <- 0
  .Call(`_Tallyrank_progress_connect`, function(fraction) {
    to <- min(fraction * weight, weight)
    if (to > moved) {
      tick(to - moved)
      moved <<- to
    }
  }, progress_interval())
  on.exit(.Call(`_Tallyrank_progress_connect`, NULL, 0))
  out <- f()
  tick(weight - moved)
  out
}

# Seconds between the core's progress reports (the option is for tests).
progress_interval <- function() {
  v <- getOption("Tallyrank.progress_interval", 0.5)
  if (is.numeric(v) && length(v) == 1L && !is.na(v) && v >= 0) as.double(v) else 0.5
}
