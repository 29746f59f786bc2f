# Progress, measured in work.  A user call opens at most one bar, whatever
# the number of sizes, rows or query values it evaluates; the bar advances by
# pieces of work (a piece is a chunk of query values or of rows, see
# parallel.R) and, inside a long evaluation, by the core's own report of work
# done against its estimated total.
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
# (NULL when progress is off).
with_bar <- function(total, progress, body, mode = progress_mode(progress)) {
  switch(mode,
         none = body(NULL),
         signal = signal_bar(total, body),
         own = progressr::with_progress(signal_bar(total, body), enable = TRUE),
         text = {
           bar <- utils::txtProgressBar(min = 0, max = total, style = 3, file = stderr())
           on.exit(close(bar))
           body(text_tick(bar))
         })
}

# The progressor ends with this frame, so the bar ends at 100% (or where an
# error left it).
signal_bar <- function(total, body) {
  p <- progressr::progressor(steps = total)
  body(progressr_tick(p))
}

# The ticks are made in frames of their own: a tick may be sent to parallel
# workers, and must not carry the call's data with it.
progressr_tick <- function(p) function(amount) p(amount = amount)

text_tick <- function(bar) {
  at <- 0
  function(amount) {
    at <<- at + amount
    utils::setTxtProgressBar(bar, at)
  }
}

# Evaluates `f()`, a piece of work worth `weight` steps of the bar, and ticks
# the bar by `weight`.  While it runs, the core's progress reports (at most
# every half second, from the binding) move the bar within the piece by the
# fraction done of the evaluation under way: at most `unit` steps (the worth
# of one query value or row), and never back.
tick_piece <- function(tick, weight, unit, f) {
  moved <- 0
  .Call(`_Tallyrank_progress_connect`, function(fraction) {
    to <- min(fraction * unit, weight)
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
