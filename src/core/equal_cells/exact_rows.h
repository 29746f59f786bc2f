// Rows with exact binary exponents, for the base levels of
// whole_extremes.h: a row over sums lo, lo + 1, ... holds doubles v and one
// integer exponent e, its value v 2^e.  Products add the exponents and
// normalisation shifts by powers of two, both exact, so rows computed apart
// (under different Poisson means) stay comparable to the last bit, which a
// scale kept as a double logarithm (rows.h) would not allow; the long
// double helpers (logsum.h) avoid the C library's long double functions.
//
// Accuracy: a convolution rounds each entry once per product added (a sum of
// positive terms: a few ulps of it); alignment and normalisation are exact
// except for entries more than the double range below a row's largest.
#ifndef TALLYRANK_CORE_EQUAL_CELLS_EXACT_ROWS_H
#define TALLYRANK_CORE_EQUAL_CELLS_EXACT_ROWS_H

#include "../host.h"
#include "../logsum.h"
#include "../rows.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tallyrank {
namespace equi_whole {

// A row over sums lo, lo + 1, ...: value = v * 2^e, the exponent kept
// exactly so that rows of different bases stay comparable to the last bit.
struct BRow {
  int lo = 0;
  std::vector<double> v;
  long long e = 0;
  bool empty() const { return v.empty(); }
  int hi() const { return lo + static_cast<int>(v.size()) - 1; }
  double at(int s) const { return (s < lo || s > hi()) ? 0.0 : v[static_cast<size_t>(s - lo)]; }
};

// A sum of positive terms v * 2^e with exact exponents.
struct BinSum {
  long double v = 0;
  long long e = 0;
  void add(long double x, long long ex) {
    if (!(x > 0)) return;
    if (v == 0) {
      v = x;
      e = ex;
    } else if (ex > e) {
      v = ld_ldexp(v, std::max<long long>(e - ex, -20000)) + x;
      e = ex;
    } else {
      v += ld_ldexp(x, std::max<long long>(ex - e, -20000));
    }
    long long k;
    v = ld_frexp(v, k);
    e += k;
  }
};

// Brings the largest entry into [1/2, 1) and drops exact zeros at the ends.
inline void normalise(BRow& r) {
  size_t a = 0, b = r.v.size();
  while (a < b && r.v[a] == 0) ++a;
  while (b > a && r.v[b - 1] == 0) --b;
  if (a == b) {
    r.v.clear();
    return;
  }
  if (a > 0 || b < r.v.size()) {
    r.v = std::vector<double>(r.v.begin() + static_cast<long>(a), r.v.begin() + static_cast<long>(b));
    r.lo += static_cast<int>(a);
  }
  const double big = *std::max_element(r.v.begin(), r.v.end());
  int k;
  std::frexp(big, &k);
  if (k == 0) return;
  for (double& x : r.v) x = std::ldexp(x, -k);
  r.e += k;
}

// Keeps the entries of r in [lo, hi].
inline void clip(BRow& r, int lo, int hi) {
  if (r.empty()) return;
  const int a = std::max(lo, r.lo), b = std::min(hi, r.hi());
  if (a > b) {
    r.v.clear();
    return;
  }
  if (a == r.lo && b == r.hi()) return;
  r.v = std::vector<double>(r.v.begin() + (a - r.lo), r.v.begin() + (b - r.lo + 1));
  r.lo = a;
}

// The convolution of a and b over the sums in [lo, hi].
inline BRow convolve(const BRow& a, const BRow& b, int lo, int hi, int n, int rows,
                     WorkMeter& meter) {
  BRow c;
  if (a.empty() || b.empty()) return c;
  const int clo = std::max(lo, a.lo + b.lo), chi = std::min(hi, a.hi() + b.hi());
  if (clo > chi) return c;
  check_row_memory(n, rows, chi - clo + 1.0);
  c.lo = clo;
  c.e = a.e + b.e;
  c.v.assign(static_cast<size_t>(chi - clo + 1), 0.0);
  const int bw = static_cast<int>(b.v.size());
  for (int i = 0; i < static_cast<int>(a.v.size()); ++i) {
    const double x = a.v[static_cast<size_t>(i)];
    if (x == 0) continue;
    const int s0 = a.lo + i + b.lo;  // sum of the first product
    const int j0 = std::max(0, clo - s0), j1 = std::min(bw - 1, chi - s0);
    if (j0 > j1) continue;
    add_scaled(c.v.data() + (s0 + j0 - clo), b.v.data() + j0, x, j1 - j0 + 1);
    meter.add(j1 - j0 + 1);
  }
  normalise(c);
  return c;
}

// d += x, exactly aligned (entries more than the double range below d's
// largest underflow, a relative loss below 2^-1000).
inline void accumulate(BRow& d, const BRow& x) {
  if (x.empty()) return;
  if (d.empty()) {
    d = x;
    return;
  }
  const long long e = std::max(d.e, x.e);
  const int lo = std::min(d.lo, x.lo), hi = std::max(d.hi(), x.hi());
  std::vector<double> w(static_cast<size_t>(hi - lo + 1), 0.0);
  const int fd = static_cast<int>(std::max<long long>(d.e - e, -2000));
  const int fx = static_cast<int>(std::max<long long>(x.e - e, -2000));
  for (int s = d.lo; s <= d.hi(); ++s) w[static_cast<size_t>(s - lo)] = std::ldexp(d.at(s), fd);
  for (int s = x.lo; s <= x.hi(); ++s) w[static_cast<size_t>(s - lo)] += std::ldexp(x.at(s), fx);
  d.v.swap(w);
  d.lo = lo;
  d.e = e;
  normalise(d);
}

// Drops entries at both ends while their total stays below exp(log_cut) in
// the Poisson world, where an entry is worth v 2^e exp(log_unit); adds what
// it dropped to `dropped` (as the sweep's rows do, rows.h).
inline void trim(BRow& r, double log_cut, double log_unit, ScaledSum& dropped) {
  if (r.empty()) return;
  const double base = r.e * kLn2 + log_unit - log_cut;
  CutTally tally;
  size_t a = 0, b = r.v.size();
  auto drop = [&](double x) { return tally.take(std::log(x) + base); };  // log 0 = -Inf: dropped
  while (a < b && drop(r.v[a])) ++a;
  while (b > a && drop(r.v[b - 1])) --b;
  tally.add_to(dropped, log_cut);
  if (a == 0 && b == r.v.size()) return;
  r.v = std::vector<double>(r.v.begin() + static_cast<long>(a), r.v.begin() + static_cast<long>(b));
  r.lo += static_cast<int>(a);
  normalise(r);
}

}  // namespace equi_whole
}  // namespace tallyrank

#endif
