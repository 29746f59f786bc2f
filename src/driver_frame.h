// The one loop behind all fourteen vectorised functions.
//
// A driver evaluates one kernel at every query value, in index order, with a
// progress monitor and two interrupt checks per element:
//   * before an element, the monitor's abort check (R's interrupt poll run
//     inside R_ToplevelExec); an interrupt noticed there ends the call quietly
//     with a zero-length result;
//   * after an element, the core's poll, which throws; the stack unwinds,
//     every buffer is released, and the routine wrapper hands the condition
//     (an interrupt, or an error such as a time limit) back to R unchanged,
//     so the caller sees it and no value.
// The core's poll also runs before the monitor's check: R's check inside
// R_ToplevelExec cannot tell an error (a time limit) from an interrupt, and
// would end the call with a zero-length vector as if it had succeeded.
// Logarithms, when asked for, are taken after the loop over the whole result.
#ifndef TALLYRANK_DRIVER_FRAME_H
#define TALLYRANK_DRIVER_FRAME_H

#include <Rcpp.h>
#include <progress.hpp>
#include "core/host.h"
#include <cmath>
#include <utility>
#include <vector>

// `make_kernel` is called once, after the monitor exists, and returns the
// per-element function double(const double&); the returned closure owns the
// driver's working copy of its inputs.
template <typename MakeKernel>
Rcpp::NumericVector run_driver(const Rcpp::NumericVector& x, bool log_scale,
                               bool progress, MakeKernel make_kernel) {
  const int N = static_cast<int>(x.size());
  Progress monitor(N, progress);
  auto kernel = make_kernel();
  Rcpp::NumericVector result(N);  // zero-filled
  for (int i = 0; i < N; ++i) {
    tallyrank::poll();
    if (Progress::check_abort()) return Rcpp::NumericVector(0);
    monitor.increment();
    result[i] = kernel(x[i]);
    tallyrank::poll();
  }
  if (!log_scale) return result;
  Rcpp::NumericVector logged(N);
  for (int i = 0; i < N; ++i) logged[i] = std::log(result[i]);
  return logged;
}

// General-probability family: kernel(n, p, x) on a copy of `prob`.
typedef double (*general_kernel)(int, const std::vector<double>&, double);

inline Rcpp::NumericVector general_driver(const Rcpp::NumericVector& x, int size,
                                          const Rcpp::NumericVector& prob,
                                          bool log_scale, bool progress,
                                          general_kernel kernel) {
  return run_driver(x, log_scale, progress, [&]() {
    std::vector<double> p(prob.begin(), prob.end());
    return [p = std::move(p), size, kernel](const double& xi) {
      return kernel(size, p, xi);
    };
  });
}

// Equiprobable family: only the number of cells, the length of `prob`, is
// read.  `call` maps (n, m, x_i) to the kernel in its own argument order.
template <typename Call>
Rcpp::NumericVector equi_driver(const Rcpp::NumericVector& x, int size,
                                const Rcpp::NumericVector& prob, bool log_scale,
                                bool progress, Call call) {
  return run_driver(x, log_scale, progress, [&]() {
    const int m = static_cast<int>(prob.size());
    return [m, size, call](const double& xi) { return call(size, m, xi); };
  });
}

#endif
