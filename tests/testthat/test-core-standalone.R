# The numerical core is plain C++: it builds with the C++ compiler alone, with
# no R header on the include path, and passes its own tests.  Runs from a
# source tree (the core's sources are not installed with the package).

core_dir <- normalizePath(file.path(test_path(), "..", "..", "src", "core"), mustWork = FALSE)
test_src <- normalizePath(file.path(test_path(), "..", "core", "core_test.cpp"), mustWork = FALSE)

test_that("no file of the core, in any subfolder, includes an R or Rcpp header", {
  skip_if_not(dir.exists(core_dir), "no source tree")
  files <- list.files(core_dir, recursive = TRUE)
  for (f in files) {
    inc <- grep("^\\s*#\\s*include", readLines(file.path(core_dir, f)), value = TRUE)
    expect_false(any(grepl("<R[.]h>|<Rcpp|<Rinternals|<R_ext|Rmath|tallyrank[.]h", inc)), label = f)
  }
})

test_that("the core builds without R and passes its own tests", {
  skip_if_not(dir.exists(core_dir) && file.exists(test_src), "no source tree")
  cxx <- strsplit(trimws(system2(file.path(R.home("bin"), "R"), c("CMD", "config", "CXX"),
                                 stdout = TRUE)), " +")[[1]]
  skip_if(!nzchar(Sys.which(cxx[1])), "no C++ compiler")
  exe <- tempfile("core_test")
  on.exit(unlink(exe))
  out <- system2(cxx[1], c(cxx[-1], "-std=gnu++17", "-O2", "-I", shQuote(core_dir),
                           shQuote(test_src), "-o", shQuote(exe)), stdout = TRUE, stderr = TRUE)
  expect_true(file.exists(exe), label = paste(out, collapse = "\n"))
  res <- system2(exe, stdout = TRUE, stderr = TRUE)
  expect_null(attr(res, "status"), label = paste(res, collapse = "\n"))
  expect_match(res[length(res)], "core tests: [0-9]+ passed, 0 failed")
})
