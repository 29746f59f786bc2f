// General-probability engine: the largest count, the smallest count and the
// range of a multinomial vector with arbitrary cell probabilities, by
// truncated sequential conditioning.
//
// The conditioning itself lives in the R-free core (core/sweep.h); this file
// turns query values into the bounds of the event and combines the results.
#include "tallyrank.h"
#include "core/general.h"

#include <algorithm>
#include <cmath>
#include <cfloat>
#include <cstdint>

namespace {

// P(every count in [lo, hi]), 0 <= lo <= hi, by the core's bounded sweep, its
// pruning certified to 1e-15 of the result.  A sum that is not below 1
// (rounding, or a NaN from NaN weights) is returned as 1.
double condition_all(int n, const std::vector<double>& p, int lo, int hi) {
  const int m = static_cast<int>(p.size());
  if (m == 0) return (n == 0) ? 1.0 : 0.0;  // no cells: only zero trials fit
  if (m == 1) return (lo <= n && n <= hi) ? 1.0 : 0.0;
  // m counts in [lo, hi] hold between m lo and m hi trials: outside that the
  // event is impossible, exactly 0 (a sweep would find nothing, and step its
  // cut down round after round to certify that).
  if (static_cast<int64_t>(hi) * m < n || static_cast<int64_t>(lo) * m > n) return 0.0;
  const tallyrank::MultinomialModel model = tallyrank::multinomial_model(p);
  const double v = std::exp(tallyrank::certified([&](double log_cut, bool log_domain,
                                                       double& pruned, double& lost) {
    tallyrank::SweepResult r = tallyrank::bounded_sweep(n, model, lo, hi, log_cut, log_domain,
                                                        tallyrank::no_importance);
    pruned = r.dropped.log();
    lost = r.lost.log();
    return r.exits[tallyrank::kInside].log();
  }));
  return (v < 1.0) ? v : 1.0;
}

inline int64_t wide(int a) { return static_cast<int64_t>(a); }
// For a double already known to lie within the int range.
inline int64_t wide(double a) { return static_cast<int64_t>(a); }

}  // namespace

// P(max <= floor(x)).
double prob_max_leq(int n, const std::vector<double>& p, double x) {
  if (std::isnan(x)) return 0.0;
  if (x < 0) return (n >= 0) ? 0.0 : 1.0;
  if (x >= static_cast<double>(n)) return 1.0;
  const int a = static_cast<int>(std::floor(x));
  const int m = static_cast<int>(p.size());
  if (wide(a) * m < n) return 0.0;  // m cells of at most a trials cannot hold n
  return condition_all(n, p, 0, a);
}

// P(min >= ceil(x)).
double prob_min_geq(int n, const std::vector<double>& p, double x) {
  if (std::isnan(x)) return 1.0;
  if (x <= 0) return 1.0;
  // In 64 bits: n + 1 must not overflow when n is the largest int.
  const int64_t c = (x > static_cast<double>(n)) ? wide(n) + 1 : wide(std::ceil(x));
  if (c <= 0) return 1.0;
  const int m = static_cast<int>(p.size());
  if (n < c * m) return 0.0;  // m cells of at least c trials need more than n
  if (m == 0) return (n == 0) ? 1.0 : 0.0;  // no cells: only zero trials fit
  const int lo = static_cast<int>(c);  // c <= n here
  return condition_all(n, p, lo, n);
}

// P(max <= floor(x) and min >= ceil(y)).
double prob_joint(int n, const std::vector<double>& p, double x, double y) {
  if (std::isnan(x)) return 0.0;
  int f;
  if (x < 0) {
    if (std::isnan(y)) return 0.0;
    if (y <= 0) return (n < 0) ? 1.0 : 0.0;
    f = -1;
  } else if (x >= static_cast<double>(n)) {
    if (std::isnan(y)) return 0.0;
    if (y <= 0) return 1.0;
    f = n;
  } else {
    if (std::isnan(y)) return 0.0;
    f = static_cast<int>(std::floor(x));
    if (y <= 0) return condition_all(n, p, 0, f);
  }
  const int64_t e64 = (y > static_cast<double>(n)) ? wide(n) + 1 : wide(std::ceil(y));
  if (e64 <= 0 && f >= n) return 1.0;
  if (f < std::max<int64_t>(e64, 0)) return 0.0;
  const int m = static_cast<int>(p.size());
  if (n < e64 * m) return 0.0;
  const int e = static_cast<int>(e64);  // e <= f <= n here
  return condition_all(n, p, std::max(e, 0), std::min(f, n));
}

// ---------------------------------------------------------------------------
// Complements and differences of the primary kernels.  A complement or
// difference that is not above 0 (NaN included) is returned as 0.

double prob_max_gt(int n, const std::vector<double>& p, double x) {
  return positive_part(1.0 - prob_max_leq(n, p, x));
}

double prob_min_lt(int n, const std::vector<double>& p, double x) {
  return positive_part(1.0 - prob_min_geq(n, p, x));
}

// P(min <= floor(x)) = 1 - P(min >= floor(x) + 1).
double prob_min_leq(int n, const std::vector<double>& p, double x) {
  if (std::isnan(x) || x < 0) return 0.0;
  if (x >= static_cast<double>(n)) return 1.0;
  return positive_part(1.0 - prob_min_geq(n, p, std::floor(x) + 1.0));
}

double prob_max_eq(int n, const std::vector<double>& p, double x) {
  return point_from_cumulative(
      x, n, [&](int d) { return prob_max_leq(n, p, static_cast<double>(d)); });
}

double prob_min_eq(int n, const std::vector<double>& p, double x) {
  int d;
  if (!whole_in_support(x, n, d)) return 0.0;
  return positive_part(prob_min_geq(n, p, static_cast<double>(d)) -
                       prob_min_geq(n, p, static_cast<double>(d) + 1.0));
}

// ---------------------------------------------------------------------------
// Range.  The range is below b exactly when, for the value k of the minimum,
// the maximum is at most k + b - 1.  Writing J(t, y) = P(max <= t, min >= y),
//   P(range < b) = sum_{k=0}^{n-b} [J(k+b-1, k) - J(k+b-1, k+1)] + J(n, n-b+1),
// the last term covering every minimum above n - b at once.  All additions are
// made before the subtractions, each series in increasing k.
double prob_range_below(int n, const std::vector<double>& p, int b) {
  if (b <= 0) return 0.0;
  if (b > n) return 1.0;
  if (p.size() <= 1) return 1.0;  // a single cell has range 0
  double s = 0.0;
  for (int k = 0; k <= n - b + 1; ++k) {
    poll_interrupt();
    s = s + prob_joint(n, p, static_cast<double>(b - 1 + k), static_cast<double>(k));
  }
  for (int k = 0; k <= n - b; ++k) {
    poll_interrupt();
    s = s - prob_joint(n, p, static_cast<double>(b - 1 + k), static_cast<double>(k + 1));
  }
  return (s > 0) ? std::min(s, 1.0) : 0.0;
}

double prob_range_lt(int n, const std::vector<double>& p, double x) {
  if (std::isnan(x) || x <= 0) return 0.0;
  if (x > static_cast<double>(n)) return 1.0;
  return prob_range_below(n, p, static_cast<int>(std::ceil(x)));
}

double prob_range_leq(int n, const std::vector<double>& p, double x) {
  if (std::isnan(x) || x < 0) return 0.0;
  if (x >= static_cast<double>(n)) return 1.0;
  return prob_range_below(n, p, static_cast<int>(std::floor(x)) + 1);
}

double prob_range_geq(int n, const std::vector<double>& p, double x) {
  if (std::isnan(x) || x <= 0) return 1.0;
  if (x > static_cast<double>(n)) return 0.0;
  return positive_part(1.0 - prob_range_below(n, p, static_cast<int>(std::ceil(x))));
}

double prob_range_gt(int n, const std::vector<double>& p, double x) {
  if (std::isnan(x) || x < 0) return 1.0;
  if (x >= static_cast<double>(n)) return 0.0;
  return positive_part(1.0 - prob_range_below(n, p, static_cast<int>(std::floor(x)) + 1));
}

// P(range <= d) = P(range < d + 1); P(range <= n) = 1 needs no evaluation
// (and d + 1 must not overflow).
double prob_range_eq(int n, const std::vector<double>& p, double x) {
  return point_from_cumulative(
      x, n, [&](int d) { return (d < n) ? prob_range_below(n, p, d + 1) : 1.0; });
}

// ---------------------------------------------------------------------------
// Point probabilities over a span [a, b] of whole values, each cumulative value
// computed once and used for two neighbouring entries.

namespace {

// lo = max(0, ceil(a)), hi = min(n, floor(b)); false for an empty span or a
// bound that is not finite.  The clamps are taken in double, so bounds beyond
// the int range clamp instead of overflowing.
bool span_bounds(int n, double a, double b, int& lo, int& hi) {
  if (!std::isfinite(a) || !std::isfinite(b)) return false;
  const double l = std::max(0.0, std::ceil(a));
  const double h = std::min(static_cast<double>(n), std::floor(b));
  if (l > h) return false;
  // The result (and, for the minimum, one scratch value per entry) must fit:
  // refuse a span that would take more than half the machine's memory.
  const double need = 2.0 * (h - l + 2.0) * sizeof(double);
  if (need > physical_memory_bytes() / 2) {
    Rcpp::stop("the span [%.0f, %.0f] has too many values (%.0f) to hold in this machine's "
               "memory", l, h, h - l + 1.0);
  }
  lo = static_cast<int>(l);
  hi = static_cast<int>(h);
  return true;
}

// result[i] = positive part of F(lo + i) - F(lo + i - 1), F(lo - 1) = `prev`.
template <typename Cumulative>
Rcpp::NumericVector span_differences(int lo, int hi, double prev, Cumulative F) {
  Rcpp::NumericVector result(hi - lo + 1);
  for (int i = 0; i <= hi - lo; ++i) {
    poll_interrupt();
    const double cur = F(lo + i);
    result(i) = positive_part(cur - prev);
    prev = cur;
  }
  return result;
}

}  // namespace

Rcpp::NumericVector pmf_min_range(int n, const std::vector<double>& p, double a, double b) {
  int lo, hi;
  if (!span_bounds(n, a, b, lo, hi)) return Rcpp::NumericVector(0);
  const int K = hi - lo;
  // P(min = k) = G(k) - G(k + 1), G(k) = P(min >= k); all K + 2 values first.
  std::vector<double> survival(static_cast<size_t>(K) + 2);
  for (int j = 0; j <= K + 1; ++j) {
    poll_interrupt();
    survival[j] = prob_min_geq(n, p, static_cast<double>(lo) + j);
  }
  Rcpp::NumericVector result(K + 1);
  for (int i = 0; i <= K; ++i) result(i) = positive_part(survival[i] - survival[i + 1]);
  return result;
}

Rcpp::NumericVector pmf_max_range(int n, const std::vector<double>& p, double a, double b) {
  int lo, hi;
  if (!span_bounds(n, a, b, lo, hi)) return Rcpp::NumericVector(0);
  const double prev = (lo > 0) ? prob_max_leq(n, p, static_cast<double>(lo - 1)) : 0.0;
  return span_differences(lo, hi, prev,
                          [&](int k) { return prob_max_leq(n, p, static_cast<double>(k)); });
}

Rcpp::NumericVector pmf_range_range(int n, const std::vector<double>& p, double a, double b) {
  int lo, hi;
  if (!span_bounds(n, a, b, lo, hi)) return Rcpp::NumericVector(0);
  const double prev = (lo > 0) ? prob_range_below(n, p, lo) : 0.0;
  return span_differences(lo, hi, prev, [&](int k) {
    return (k < n) ? prob_range_below(n, p, k + 1) : 1.0;
  });
}

// ---------------------------------------------------------------------------
// Both tails and point probabilities of the largest count, the smallest count
// and the range as logarithms, each a sum of positive terms, from the core's
// catalogue.  `stat` is 0 (max), 1 (min) or 2 (range); `x` a threshold that
// is rounded down.  The d/p/q functions call these with probabilities
// already scaled to sum 1.
//   upper = false: log P(S <= x);  upper = true: log P(S > x).
namespace {
bool multinomial_statistic(int stat, int n, const std::vector<double>& p,
                           tallyrank::Distribution& d) {
  if (stat < 0 || stat > 2) return false;
  d.statistic = static_cast<tallyrank::Statistic>(stat);
  d.n = n;
  d.params = p;
  return true;
}
}  // namespace

double general_log_tail(int stat, double x, int n, const std::vector<double>& p, bool upper) {
  tallyrank::Distribution d;
  if (!multinomial_statistic(stat, n, p, d)) return NAN;
  return catalogue_log_tail(d, x, upper);
}

// log P(S = x) for a whole x in [0, n] (-Inf otherwise), a sum of positive
// terms (exactly -Inf where the value is impossible).
double general_log_point(int stat, double x, int n, const std::vector<double>& p) {
  tallyrank::Distribution d;
  if (!multinomial_statistic(stat, n, p, d)) return NAN;
  return catalogue_log_point(d, x);
}
