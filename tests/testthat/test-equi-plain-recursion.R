# The package evaluates the equiprobable recursions on an explicit stack, with
# memo tables and, for the range, a per-evaluation cache; it skips terms too
# small to change a partial sum, answers infeasible problems without a loop,
# and cuts off top-J branches that can only add +0.0.  None of that may change
# a single bit: the results must be identical() to the plain native
# recursions of fixtures/plain_recursions.cpp (no tables, no cache, no
# cut-offs), compiled here with the same compiler and flags on the package's
# own term formulas, which are read from the source tree (the test is skipped
# where that is not at hand).

core_dir <- function() {
  for (d in c(test_path("..", "..", "src", "core"),
              test_path("..", "..", "00_pkg_src", "Tallyrank", "src", "core")))
    if (file.exists(file.path(d, "equi_terms.h"))) return(d)
  NULL
}

plain_lib <- local({
  lib <- NULL
  function() {
    if (is.null(lib)) {
      core <- core_dir()
      if (is.null(core)) return(NULL)
      dir <- tempfile("plain")
      dir.create(file.path(dir, "core"), recursive = TRUE)
      file.copy(list.files(core, pattern = "[.]h$", full.names = TRUE), file.path(dir, "core"))
      src <- file.path(dir, "plain_recursions.cpp")
      file.copy(test_path("fixtures", "plain_recursions.cpp"), src)
      so <- file.path(dir, paste0("plain_recursions", .Platform$dynlib.ext))
      status <- suppressWarnings(system2(file.path(R.home("bin"), "R"),
                                         c("CMD", "SHLIB", "-o", shQuote(so), shQuote(src)),
                                         stdout = FALSE, stderr = FALSE))
      if (status != 0 || !file.exists(so)) return(NULL)
      lib <<- dyn.load(so)
    }
    lib
  }
})

plain <- function(what, ks, n, m, extra = 0L) {
  .C("plain_eval", as.integer(what), as.integer(ks), length(ks), as.integer(n),
     as.integer(m), as.integer(extra), out = double(length(ks)))$out
}

test_that("kernels are bit-identical to the plain recursions", {
  skip_if(is.null(plain_lib()), "no source tree or C++ compiler to build the reference")
  for (m in 1:5) for (n in c(0:9, 14)) {
    ks <- -1:(n + 1)
    expect_identical(vapply(ks, function(k) routine("max_order_statistic", k, n, m), 0),
                     plain(0, ks, n, m), info = paste("max", n, m))
    expect_identical(vapply(0:n, function(k) routine("range_probability", k, n, m), 0),
                     plain(2, 0:n, n, m), info = paste("range", n, m))
    for (c in 1:2)
      expect_identical(vapply(ks, function(d) routine("max_for_min", d, n, m, c), 0),
                       plain(1, ks, n, m, c), info = paste("between", n, m, c))
    for (J in seq_len(m - 1)) {
      ks <- 0:(n + 3)  # bounds above n exercise the cut-off branches
      expect_identical(vapply(ks, function(s) routine("highest_order_statistics", s, n, m, J), 0),
                       plain(3, ks, n, m, J), info = paste("top", n, m, J))
    }
  }
})

test_that("the uncached range descent agrees with the cached one on each term", {
  skip_if(is.null(plain_lib()), "no source tree or C++ compiler to build the reference")
  # A larger case, where subtrees recur many times within one descent.
  n <- 24L; m <- 6L
  expect_identical(vapply(0:n, function(r) routine("range_probability", r, n, m), 0),
                   plain(2, 0:n, n, m))
})
