# The numerical core is plain C++: it builds with the C++ compiler alone, with
# no R header on the include path and no header of one operating system, and
# passes its own tests, also with long double as double (-mlong-double-64, as
# on platforms whose long double is a double), since its results must not
# depend on long double.  Runs from a source tree (the core's sources are not
# installed with the package).

core_dir <- normalizePath(file.path(test_path(), "..", "..", "src", "core"), mustWork = FALSE)
# Every program tests/core/*_test.cpp, each of which ends by printing
# "<what> tests: N passed, N failed".
test_srcs <- list.files(normalizePath(file.path(test_path(), "..", "core"), mustWork = FALSE),
                        pattern = "_test[.]cpp$", full.names = TRUE)

test_that("no file of the core includes an R, Rcpp or operating-system header", {
  skip_if_not(dir.exists(core_dir), "no source tree")
  files <- list.files(core_dir, recursive = TRUE, full.names = TRUE)
  expect_gt(length(files), 0)
  forbidden <- paste0("<R[.]h>|<Rcpp|<Rinternals|<R_ext|Rmath|",          # R
                      "<unistd[.]h>|<sys/|<pthread[.]h>|<dlfcn[.]h>|<fcntl[.]h>|",  # POSIX
                      "<windows[.]h>|tallyrank[.]h")                       # Windows; the binding
  for (f in files) {
    inc <- grep("^\\s*#\\s*include", readLines(f), value = TRUE)
    expect_false(any(grepl(forbidden, inc)), label = sub(paste0(core_dir, "/"), "", f, fixed = TRUE))
  }
})

test_that("the core builds without R and passes its own tests, also with long double as double", {
  skip_if_not(dir.exists(core_dir) && length(test_srcs) > 0, "no source tree")
  cxx <- strsplit(trimws(system2(file.path(R.home("bin"), "R"), c("CMD", "config", "CXX"),
                                 stdout = TRUE)), " +")[[1]]
  skip_if(!nzchar(Sys.which(cxx[1])), "no C++ compiler")
  build_and_run <- function(flags) {
    for (test_src in test_srcs) {
      exe <- tempfile("core_test")
      on.exit(unlink(exe), add = TRUE)
      label <- paste(c(basename(test_src), flags), collapse = " ")
      out <- system2(cxx[1], c(cxx[-1], "-std=gnu++17", "-O2", flags, "-I", shQuote(core_dir),
                               shQuote(test_src), "-o", shQuote(exe)), stdout = TRUE, stderr = TRUE)
      expect_true(file.exists(exe), label = paste(c(label, out), collapse = "\n"))
      res <- system2(exe, stdout = TRUE, stderr = TRUE)
      expect_null(attr(res, "status"), label = paste(c(label, res), collapse = "\n"))
      expect_match(res[length(res)], "tests: [0-9]+ passed, 0 failed", label = label)
    }
  }
  build_and_run(character(0))
  # The option exists on x86 only: probe it on an empty program first.
  probe <- tempfile(fileext = ".cpp")
  writeLines("int main() { return 0; }", probe)
  probe_exe <- tempfile("probe")
  on.exit(unlink(c(probe, probe_exe)), add = TRUE)
  ok <- suppressWarnings(system2(cxx[1], c(cxx[-1], "-mlong-double-64", shQuote(probe), "-o",
                                           shQuote(probe_exe)), stdout = FALSE, stderr = FALSE))
  skip_if(ok != 0, "the compiler has no -mlong-double-64")
  build_and_run("-mlong-double-64")
})
