// Sums of positive numbers far beyond the double range, and the small
// log-domain helpers beside them.
//
// A probability of the core may lie far below the smallest double (all n
// trials in one cell of many is m p^n), so a sum of such terms is held as
// v * exp(s): a double v beside a scale s, both finite while the sum is.
// Terms arrive either as (value, scale) pairs meaning value * exp(scale), or
// as logarithms.  Adding a term brings the two onto the larger scale, so the
// stored v stays within a factor (1 + number of terms) of 1 and neither
// overflows nor underflows.
//
// Accuracy: each addition rounds v once and takes one exp of a scale
// difference (a few ulps); a sum of N positive terms has relative error at
// most about N eps, and the logarithm of the sum an absolute error of about
// eps |log| besides, which is the error of representing it.
#ifndef TALLYRANK_CORE_LOGSUM_H
#define TALLYRANK_CORE_LOGSUM_H

#include <algorithm>
#include <cmath>
#include <vector>

namespace tallyrank {

const double kLn2 = 0.693147180559945309417232121458;

// A sum of positive terms, held as v * exp(s).  NaN terms make the sum NaN;
// terms that are zero (value 0, or scale -Inf) leave it alone, so that two
// zero terms on the scale -Inf never meet in exp(-Inf - (-Inf)).
struct ScaledSum {
  double v = 0.0, s = 0.0;
  // Adds value * exp(scale), value >= 0.
  void add(double value, double scale) {
    if (std::isnan(value) || std::isnan(scale)) {
      v = NAN;
      return;
    }
    if (!(value > 0) || scale == -INFINITY || std::isnan(v)) return;
    if (v == 0) {
      v = value;
      s = scale;
    } else if (scale > s) {
      v = v * std::exp(s - scale) + value;
      s = scale;
    } else {
      v = v + value * std::exp(scale - s);
    }
  }
  void add(const ScaledSum& other) { add(other.v, other.s); }
  // Adds exp(l): the term 1 on the scale l.
  void add_log(double l) {
    if (l == -INFINITY) return;
    add(1.0, l);
  }
  double log() const { return std::log(v) + s; }  // -Inf for an empty sum
  double value() const { return v * std::exp(s); }
  bool zero() const { return v == 0; }
};

// Long double arithmetic without the C library's long double functions,
// whose calling convention differs where a compiler option makes long
// double a double: powers of two by exact multiplications, the logarithm
// through the exponent.
inline long double ld_ldexp(long double v, long long e) {
  for (; e > 960; e -= 960) v *= static_cast<long double>(0x1p960);
  for (; e < -960; e += 960) v *= static_cast<long double>(0x1p-960);
  return v * static_cast<long double>(std::ldexp(1.0, static_cast<int>(e)));
}
// v = f 2^e with f in [1/4, 1) (v > 0).
inline long double ld_frexp(long double v, long long& e) {
  e = 0;
  if (!(v > 0)) return v;
  for (; v >= static_cast<long double>(0x1p960); e += 960) v *= static_cast<long double>(0x1p-960);
  for (; v < static_cast<long double>(0x1p-960); e -= 960) v *= static_cast<long double>(0x1p960);
  int k;
  std::frexp(static_cast<double>(v), &k);
  e += k;
  return ld_ldexp(v, -k);
}
inline double ld_log(long double v) {
  long long e;
  const long double f = ld_frexp(v, e);
  return std::log(static_cast<double>(f)) + e * kLn2;
}

// log(exp(a) + exp(b)), exact at -Inf on either side.
inline double log_add(double a, double b) {
  if (a == -INFINITY) return b;
  if (b == -INFINITY) return a;
  return std::max(a, b) + std::log1p(std::exp(-std::fabs(a - b)));
}

// log(exp(a) - exp(b)) for a >= b; -Inf when the difference is not positive.
inline double log_diff(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return NAN;
  if (!(a > b)) return -INFINITY;
  if (b == -INFINITY) return a;
  return a + std::log1p(-std::exp(b - a));
}

// Compensated suffix sums: tail[i] = x_i + ... + x_{m-1}, tail[m] = 0, each
// summed from the end with Kahan's correction.  A sequential model's
// conditional parameter of cell i is a ratio of two such sums; with many
// cells plain summation would put an error of about m eps into every one of
// them, compensated summation an error of a few ulps.
inline std::vector<double> compensated_suffix_sums(const std::vector<double>& x) {
  const int m = static_cast<int>(x.size());
  std::vector<double> tail(static_cast<size_t>(m) + 1, 0.0);
  double carry = 0.0;
  for (int i = m - 1; i >= 0; --i) {
    const double y = x[i] - carry;
    const double t = tail[i + 1] + y;
    carry = (t - tail[i + 1]) - y;
    tail[i] = t;
  }
  return tail;
}

}  // namespace tallyrank

#endif
