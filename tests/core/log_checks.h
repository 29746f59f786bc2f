// Pass/fail counting for the core tests of log-probability routines.  Each
// test program is one file, so the counters are its own.
#ifndef TALLYRANK_TESTS_LOG_CHECKS_H
#define TALLYRANK_TESTS_LOG_CHECKS_H

#include <cmath>
#include <cstdio>

static int passed = 0, failed = 0;

static void check(bool ok, const char* what, double got, double want, const char* where) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    if (failed < 40) std::printf("FAIL %s [%s]: got %.17g, want %.17g\n", what, where, got, want);
  }
}

// got is a log; want the probability.  Exact zeros must be -Inf.
static void check_log(double got, long double want, double tol, const char* what,
                      const char* where) {
  const double w = static_cast<double>(want);
  bool ok;
  if (w == 0) ok = got == -INFINITY;
  else ok = std::fabs(std::exp(got) - w) <= tol * w;
  check(ok, what, std::exp(got), w, where);
}

#endif
