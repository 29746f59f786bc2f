# The numerical core is plain C++: it builds with the C++ compiler alone, with
# no R header on the include path, and passes its own tests.  Runs from a
# source tree (the core's sources are not installed with the package).

core_dir <- normalizePath(file.path(test_path(), "..", "..", "src", "core"), mustWork = FALSE)
test_srcs <- normalizePath(file.path(test_path(), "..", "core", c("core_test.cpp", "occupancy_test.cpp")),
                           mustWork = FALSE)

test_that("no file of the core includes an R or Rcpp header", {
  skip_if_not(dir.exists(core_dir), "no source tree")
  for (f in list.files(core_dir, full.names = TRUE)) {
    inc <- grep("^\\s*#\\s*include", readLines(f), value = TRUE)
    expect_false(any(grepl("<R[.]h>|<Rcpp|<Rinternals|<R_ext|Rmath", inc)), label = basename(f))
  }
})

test_that("the core builds without R and passes its own tests", {
  skip_if_not(dir.exists(core_dir) && all(file.exists(test_srcs)), "no source tree")
  cxx <- strsplit(trimws(system2(file.path(R.home("bin"), "R"), c("CMD", "config", "CXX"),
                                 stdout = TRUE)), " +")[[1]]
  skip_if(!nzchar(Sys.which(cxx[1])), "no C++ compiler")
  for (test_src in test_srcs) {
    exe <- tempfile("core_test")
    on.exit(unlink(exe), add = TRUE)
    out <- system2(cxx[1], c(cxx[-1], "-std=gnu++17", "-O2", "-I", shQuote(core_dir),
                             shQuote(test_src), "-o", shQuote(exe)), stdout = TRUE, stderr = TRUE)
    expect_true(file.exists(exe), label = paste(out, collapse = "\n"))
    res <- system2(exe, stdout = TRUE, stderr = TRUE)
    expect_null(attr(res, "status"), label = paste(res, collapse = "\n"))
    expect_match(res[length(res)], "tests: [0-9]+ passed, 0 failed")
  }
})
