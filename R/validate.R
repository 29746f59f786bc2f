# Argument checks shared by the d/p/q/r families.  Every check runs before any
# computation and stops with a message that starts with the argument's name.

# The call through which the user entered the package: the outermost frame
# whose function belongs to this namespace.  Errors raised deep inside the
# shared machinery name it, as base R's errors name dbinom() and not a helper.
user_call <- function() {
  ns <- topenv(environment(user_call))
  frames <- sys.nframe() - 1L
  for (i in seq_len(frames))
    if (identical(topenv(environment(sys.function(i))), ns)) return(sys.call(i))
  NULL
}

package_error <- function(message) {
  stop(simpleError(message, user_call()))
}

arg_error <- function(name, what) {
  package_error(sprintf("'%s' must be %s", name, what))
}

# A single whole number in [lower, upper]; returned as an integer.
check_count <- function(value, name, lower = 0, upper = .Machine$integer.max) {
  what <- if (is.finite(upper) && upper < .Machine$integer.max) {
    sprintf("a single whole number from %d to %d", as.integer(lower), as.integer(upper))
  } else {
    sprintf("a single whole number from %d to %d (integer range)", as.integer(lower),
            .Machine$integer.max)
  }
  if (!(is.numeric(value) || is.logical(value)) || length(value) != 1L ||
      is.na(value) || !is.finite(value) || value != floor(value) ||
      value < lower || value > upper)
    arg_error(name, what)
  as.integer(value)
}

check_size <- function(size) check_count(size, "size")

# Sizes of the d/p/q functions: a non-empty vector of whole numbers, recycled
# with the query values as dbinom() recycles; returned as integers.
check_sizes <- function(size, name = "size") {
  if (length(size) == 1L) return(check_count(size, name))
  if (!(is.numeric(size) || is.logical(size)) || length(size) == 0L ||
      anyNA(size) || any(!is.finite(size)) || any(size != floor(size)) ||
      any(size < 0) || any(size > .Machine$integer.max))
    arg_error(name, sprintf("a vector of whole numbers from 0 to %d (integer range)",
                              .Machine$integer.max))
  as.vector(size, "integer")
}

# Cell probabilities: finite, non-negative, not all zero; scaled to sum 1 as
# dmultinom does.
check_prob <- function(prob) {
  if (!is.numeric(prob) || length(prob) == 0L)
    arg_error("prob", "a non-empty numeric vector")
  # A matrix would be flattened into one distribution over all its entries;
  # a single row or column is unambiguous and is read as a vector.
  if (sum(dim(prob) > 1L) > 1L)
    arg_error("prob", sprintf(paste("one vector of cell probabilities, not a %s array:",
                                    "call the function once per distribution"),
                              paste(dim(prob), collapse = " x ")))
  if (length(prob) > .Machine$integer.max)
    arg_error("prob", "a vector of at most 2147483647 cells")
  if (anyNA(prob) || any(!is.finite(prob)))
    arg_error("prob", "finite (no NA, NaN or Inf)")
  if (any(prob < 0))
    arg_error("prob", "non-negative")
  s <- sum(prob)
  if (s <= 0)
    arg_error("prob", "positive in at least one cell")
  as.vector(prob / s, "double")
}

check_J <- function(J, m) check_count(J, "J", lower = 1, upper = m)

check_flag <- function(value, name) {
  if (!is.logical(value) || length(value) != 1L || is.na(value))
    arg_error(name, "a single TRUE or FALSE")
  value
}

# Query values (x, q or p): numeric or logical, any length.
check_query <- function(value, name) {
  if (!(is.numeric(value) || is.logical(value)))
    arg_error(name, "a numeric vector")
  as.vector(value, "double")
}

# Number of draws, read as rbinom reads it: a vector longer than 1 stands for
# its length.
check_nn <- function(nn) {
  if (length(nn) > 1L) return(length(nn))
  check_count(nn, "nn")
}

# Relative spread below which cell probabilities count as equal.
equal_cells_tolerance <- 1e-12

equal_cells <- function(prob) {
  r <- range(prob)
  r[2L] - r[1L] <= equal_cells_tolerance * r[2L]
}

# Chooses the method.  "auto" takes the general method wherever the statistic
# has it: its pruned sweep gives both tails to full relative precision and is
# the faster of the two at every size measured (bench/methods.R).  (For the
# sum of the J largest over equal cells, dist_at() then takes the cheaper of
# the two per size.)  `methods` lists the methods
# available for the statistic.
choose_method <- function(method, prob, methods) {
  if (!is.character(method) || length(method) < 1L || anyNA(method))
    arg_error("method", sprintf("one of %s", paste0('"', c("auto", methods), '"', collapse = ", ")))
  if (length(method) > 1L) {
    if (identical(method, c("auto", "corrado", "bonetti")) ||
        identical(method, c("auto", methods)))
      method <- "auto"
    else
      arg_error("method", "a single string")
  }
  if (nzchar(method)) {
    # Unique abbreviations are accepted, as match.arg() does.
    hit <- pmatch(method, c("auto", "corrado", "bonetti"))
    if (!is.na(hit)) method <- c("auto", "corrado", "bonetti")[hit]
  }
  if (!method %in% c("auto", methods)) {
    if (method == "corrado")
      package_error(paste0("'method' \"corrado\" is not available for this statistic: ",
                           "use \"bonetti\" (equal cell probabilities)"))
    arg_error("method", sprintf("one of %s", paste0('"', c("auto", methods), '"', collapse = ", ")))
  }
  equal <- equal_cells(prob)
  if (method == "auto")
    method <- if ("corrado" %in% methods) "corrado" else "bonetti"
  if (method == "bonetti" && !equal) {
    if ("corrado" %in% methods)
      package_error(paste0("'prob' must have equal entries for method \"bonetti\" ",
                           "(the equal-cell method); use method = \"corrado\" for unequal cells"))
    package_error(paste0("'prob' must have equal entries: this statistic is computed exactly ",
                         "for equal cell probabilities only; for unequal cells only ",
                         "simulation exists (rJlargemultinom())"))
  }
  method
}

# Balls of each colour: whole numbers, finite, non-negative, not all zero.
check_balls <- function(n) {
  if (!(is.numeric(n) || is.logical(n)) || length(n) == 0L)
    arg_error("n", "a non-empty numeric vector of numbers of balls")
  if (length(n) > .Machine$integer.max)
    arg_error("n", "a vector of at most 2147483647 colours")
  if (anyNA(n) || any(!is.finite(n)))
    arg_error("n", "finite (no NA, NaN or Inf)")
  if (any(n < 0) || any(n != floor(n)))
    arg_error("n", "whole numbers of balls, each at least 0")
  if (sum(n) <= 0)
    arg_error("n", "positive for at least one colour")
  if (sum(n) > 2^53)
    arg_error("n", "an urn of at most 2^53 balls")
  as.vector(n, "double")
}

# Number of balls drawn: a whole number from 0 to the balls in the urn.
# A vector of several is recycled by the d/p/q functions.
check_drawn <- function(k, balls) {
  k <- if (length(k) == 1L) check_count(k, "k") else check_sizes(k, "k")
  if (any(k > sum(balls)))
    arg_error("k", sprintf("at most the number of balls in the urn (sum(n) = %.0f)", sum(balls)))
  k
}

# Concentration parameters: finite and positive.
check_alpha <- function(alpha) {
  if (!is.numeric(alpha) || length(alpha) == 0L)
    arg_error("alpha", "a non-empty numeric vector")
  if (length(alpha) > .Machine$integer.max)
    arg_error("alpha", "a vector of at most 2147483647 cells")
  if (anyNA(alpha) || any(!is.finite(alpha)))
    arg_error("alpha", "finite (no NA, NaN or Inf)")
  if (any(alpha <= 0))
    arg_error("alpha", "positive")
  if (!is.finite(sum(alpha)))
    arg_error("alpha", "of a finite sum")
  as.vector(alpha, "double")
}
