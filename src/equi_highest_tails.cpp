// Both tails and the point probabilities of T_J, the sum of the J largest
// counts over equal cells, each to full relative precision and, on request,
// on the log scale (finite where the probability is below the double range).
// The computation is core/equi_top_sum.h; this file only reads the query
// values and shapes the results.
#include "tallyrank.h"
#include "core/equi_top_sum.h"

#include <limits>

namespace {

void check_top_arguments(int n, int m, int J) {
  if (J > m) Rcpp::stop("J must be less than or equal to m.");
  if (J < 1) Rcpp::stop("J must be at least 1.");
  if (n < 0) Rcpp::stop("n must be at least 0.");
}

double scaled(double log_value, bool log_scale) {
  return log_scale ? log_value : std::exp(log_value);
}

}  // namespace

// For each x: P(T_J <= floor(x)) (lower_tail) or P(T_J > floor(x)), or their
// logarithms.  NaN gives NaN; thresholds below 0 or at or above n give the
// obvious 0 or 1.  The whole distribution is computed once per call.
Rcpp::NumericVector equi_highest_tail(Rcpp::NumericVector x, int n, int m, int J,
                                      bool lower_tail, bool log_p) {
  check_top_arguments(n, m, J);
  const R_xlen_t len = x.size();
  Rcpp::NumericVector out(len);
  std::vector<double> pmf;
  const double zero = log_p ? -std::numeric_limits<double>::infinity() : 0.0;
  const double one = log_p ? 0.0 : 1.0;
  for (R_xlen_t i = 0; i < len; ++i) {
    const double fx = std::floor(x[i]);
    if (std::isnan(fx)) {
      out[i] = x[i];
      continue;
    }
    if (fx < 0) {
      out[i] = lower_tail ? zero : one;
      continue;
    }
    if (fx >= static_cast<double>(n)) {
      out[i] = lower_tail ? one : zero;
      continue;
    }
    if (pmf.empty()) pmf = tallyrank::equi::log_top_sum_pmf(n, m, J);
    out[i] = scaled(tallyrank::equi::log_top_sum_tail(pmf, static_cast<long long>(fx), lower_tail),
                    log_p);
  }
  return out;
}

// For each x: P(T_J = x), or its logarithm; 0 for anything but a whole number
// in [0, n], NaN for NaN.
Rcpp::NumericVector equi_highest_point(Rcpp::NumericVector x, int n, int m, int J, bool log) {
  check_top_arguments(n, m, J);
  const R_xlen_t len = x.size();
  Rcpp::NumericVector out(len);
  std::vector<double> pmf;
  for (R_xlen_t i = 0; i < len; ++i) {
    if (std::isnan(x[i])) {
      out[i] = x[i];
      continue;
    }
    int d;
    if (!whole_in_support(x[i], n, d)) {
      out[i] = log ? -std::numeric_limits<double>::infinity() : 0.0;
      continue;
    }
    if (pmf.empty()) pmf = tallyrank::equi::log_top_sum_pmf(n, m, J);
    out[i] = scaled(pmf[static_cast<std::size_t>(d)], log);
  }
  return out;
}
