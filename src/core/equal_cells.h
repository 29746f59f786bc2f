// The largest and the smallest count over many cells of equal probability,
// by Poissonisation and repeated doubling.
//
// With m cells of probability 1/m, the counts of a multinomial with n trials
// are independent Poisson(lambda) counts conditioned on their sum being n
// (any lambda; lambda = n / m puts the sum's mode at n).  So, writing
// A1(k) = P(Poisson = k) for the counts a cell may take (k <= x for the
// largest count, k >= c for the smallest) and B1(k) for the others,
//   P(every count allowed) = A_m(n) / P(Poisson(n) = n),
//   P(some count not allowed) = B_m(n) / P(Poisson(n) = n),
// where (A_g, B_g) are the distributions of the sum of g cells restricted to
// "all allowed" and "some not allowed" (and P(Poisson(n) = n) is taken as
// A_m(n) + B_m(n), computed from the same terms).  Two groups combine as
//   A = A' * A'',   B = A' * B'' + B' * A'' + B' * B''   (* a convolution),
// so both are sums of positive terms, and m cells need about 2 log2(m)
// combinations by binary powering, instead of m sweep steps.  Every vector
// is pruned to the window where its entries exceed a cut (absolute, in the
// Poisson world), and what is dropped is bounded as in the sweep.
//
// Range: entries of a group's distribution more than the double range below
// its largest underflow to 0 and are lost, so results below about 1e-260 may
// be short; callers take such results from the sweep instead.
//
// Accuracy: each Poisson term has a few ulps (saddle-point form); each level
// of doubling adds a few ulps to every entry; pruning adds an absolute error
// certified below 1e-15 of the result by the caller.
#ifndef TALLYRANK_CORE_EQUAL_CELLS_H
#define TALLYRANK_CORE_EQUAL_CELLS_H

#include "binomial.h"
#include "host.h"
#include "sweep.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tallyrank {

// log P(Poisson(lambda) = k), Loader's form: a few ulps at any size.
inline double log_poisson_point(double k, double lambda) {
  if (k < 0) return -INFINITY;
  if (lambda == 0) return (k == 0) ? 0.0 : -INFINITY;
  if (k == 0) return -lambda;
  return -stirlerr(k) - bd0(k, lambda) - 0.5 * (kLog2Pi + std::log(k));
}

// A distribution over sums s in [lo, lo + v.size()), true value v * exp(scale).
struct SumDist {
  std::vector<double> v;
  int lo = 0;
  double scale = 0.0;
  bool empty() const { return v.empty(); }
  int hi() const { return lo + static_cast<int>(v.size()) - 1; }
};

// Drops entries at both ends below exp(log_cut) in total, bringing the
// largest entry to 1; adds what it dropped to `dropped`.
inline void tidy(SumDist& d, double log_cut, ScaledSum& dropped) {
  if (d.v.empty()) return;
  double big = 0;
  for (double x : d.v) big = std::max(big, x);
  if (!(big > 0)) {
    d.v.clear();
    return;
  }
  if (!std::isfinite(big)) return;
  int e;
  std::frexp(big, &e);
  for (double& x : d.v) x = std::ldexp(x, -e);
  d.scale += e * kLn2;
  const double cut = std::exp(log_cut - d.scale);
  size_t a = 0, b = d.v.size();
  double gone = 0;
  while (a < b && gone + d.v[a] < cut) gone += d.v[a++];
  while (b > a && gone + d.v[b - 1] < cut) gone += d.v[--b];
  dropped.add(gone, d.scale);
  d.v = std::vector<double>(d.v.begin() + a, d.v.begin() + b);
  d.lo += static_cast<int>(a);
}

// The convolution of two distributions over sums, limited to sums <= cap.
inline SumDist convolve(const SumDist& a, const SumDist& b, int cap, WorkMeter& meter) {
  SumDist c;
  if (a.empty() || b.empty() || a.lo + b.lo > cap) return c;
  c.lo = a.lo + b.lo;
  const int top = std::min(cap, a.hi() + b.hi());
  c.v.assign(static_cast<size_t>(top - c.lo + 1), 0.0);
  c.scale = a.scale + b.scale;
  for (size_t i = 0; i < a.v.size(); ++i) {
    const double x = a.v[i];
    if (x == 0) continue;
    const int base = static_cast<int>(i);
    const int jmax = std::min(static_cast<int>(b.v.size()) - 1, top - c.lo - base);
    double* out = c.v.data() + base;
    for (int j = 0; j <= jmax; ++j) out[j] += x * b.v[j];
    meter.add(jmax + 1);
  }
  return c;
}

// d += e (both on a common scale, the larger one's).
inline void accumulate(SumDist& d, const SumDist& e) {
  if (e.empty()) return;
  if (d.empty()) {
    d = e;
    return;
  }
  const double s = std::max(d.scale, e.scale);
  const int lo = std::min(d.lo, e.lo), hi = std::max(d.hi(), e.hi());
  std::vector<double> v(static_cast<size_t>(hi - lo + 1), 0.0);
  const double fd = std::exp(d.scale - s), fe = std::exp(e.scale - s);
  for (size_t i = 0; i < d.v.size(); ++i) v[d.lo - lo + i] += d.v[i] * fd;
  for (size_t i = 0; i < e.v.size(); ++i) v[e.lo - lo + i] += e.v[i] * fe;
  d.v.swap(v);
  d.lo = lo;
  d.scale = s;
}

struct GroupPair {
  SumDist all, some;  // "all counts allowed", "some count not allowed"
};

inline GroupPair combine(const GroupPair& x, const GroupPair& y, int cap, double log_cut,
                         ScaledSum& dropped, WorkMeter& meter) {
  GroupPair z;
  z.all = convolve(x.all, y.all, cap, meter);
  accumulate(z.some, convolve(x.all, y.some, cap, meter));
  accumulate(z.some, convolve(x.some, y.all, cap, meter));
  accumulate(z.some, convolve(x.some, y.some, cap, meter));
  tidy(z.all, log_cut, dropped);
  tidy(z.some, log_cut, dropped);
  poll();
  return z;
}

// sum_t x(t) y(s - t) * exp(-unit), a single entry of a convolution.
inline double convolve_at(const SumDist& x, const SumDist& y, int s, double unit) {
  if (x.empty() || y.empty()) return 0.0;
  const int t0 = std::max(x.lo, s - y.hi()), t1 = std::min(x.hi(), s - y.lo);
  double sum = 0;
  for (int t = t0; t <= t1; ++t) sum += x.v[t - x.lo] * y.v[s - t - y.lo];
  return sum * std::exp(x.scale + y.scale - unit);
}

// One cell's Poisson(lambda) terms over [a, b], walked from the most probable
// count inside it outwards until the rest is below exp(log_cut) (the terms
// fall at least geometrically beyond the mode).
inline SumDist poisson_segment(double lambda, int a, int b, double log_cut, ScaledSum& dropped) {
  SumDist d;
  if (a > b) return d;
  const int mode = static_cast<int>(std::min<double>(std::floor(lambda), 2147483646.0));
  const int k0 = std::min(std::max(mode, a), b);
  const double anchor = log_poisson_point(k0, lambda);
  const double cut = std::exp(log_cut - anchor);
  std::vector<double> up(1, 1.0), down;
  double t = 1.0;
  for (int k = k0; k < b; ++k) {
    const double rho = lambda / (k + 1.0);
    t *= rho;
    if (!(t > 0)) break;
    up.push_back(t);
    const double rn = lambda / (k + 2.0);
    if (rn < 1 && t * rn / (1 - rn) < cut) {
      dropped.add(t * rn / (1 - rn), anchor);
      break;
    }
  }
  t = 1.0;
  for (int k = k0; k > a; --k) {
    const double rho = k / lambda;
    t *= rho;
    if (!(t > 0)) break;
    down.push_back(t);
    const double rn = (k - 1.0) / lambda;
    if (rn < 1 && t * rn / (1 - rn) < cut) {
      dropped.add(t * rn / (1 - rn), anchor);
      break;
    }
  }
  d.lo = k0 - static_cast<int>(down.size());
  d.v.assign(down.rbegin(), down.rend());
  d.v.insert(d.v.end(), up.begin(), up.end());
  d.scale = anchor;
  return d;
}

// log P(every count in [lo_count, hi_count]) (upper = false) or log P(some
// count outside it) (upper = true) for n trials over m equal cells, with
// hi_count = n for the smallest count and lo_count = 0 for the largest.
// Returns the log result and the log bound on the dropped mass, relative to
// the same scale, through `dropped_log`.
inline double equal_cells_attempt(int n, int m, int lo_count, int hi_count, bool upper,
                                  double log_cut, double& dropped_log) {
  const double lambda = static_cast<double>(n) / m;
  ScaledSum dropped;
  WorkMeter meter;
  GroupPair cell;
  cell.all = poisson_segment(lambda, lo_count, hi_count, log_cut, dropped);
  cell.some = poisson_segment(lambda, 0, lo_count - 1, log_cut, dropped);
  accumulate(cell.some, poisson_segment(lambda, hi_count + 1, n, log_cut, dropped));
  GroupPair acc;  // zero cells: the sum is 0 and every count is allowed
  acc.all.v.assign(1, 1.0);
  GroupPair power = cell;
  int steps = 0, total_steps = 0;
  for (int bits = m; bits > 1; bits >>= 1) ++total_steps;
  for (int bits = m; bits > 0; bits >>= 1) {
    if (bits == 1) {
      // The last combination: only the entries at n are wanted.  The result
      // is divided by their total, P(sum of all m cells = n) as computed
      // from the same terms, rather than by its exact value: the powering
      // multiplies a common relative error of the one-cell terms by m, and
      // in the quotient it cancels.
      const double unit = acc.all.scale + power.all.scale;
      const double all = convolve_at(acc.all, power.all, n, unit);
      const double some = convolve_at(acc.all, power.some, n, unit) +
                          convolve_at(acc.some, power.all, n, unit) +
                          convolve_at(acc.some, power.some, n, unit);
      const double total = all + some;
      const double v = upper ? some : all;
      dropped_log = dropped.log() - (std::log(total) + unit);
      if (std::isnan(v) || std::isnan(total)) return NAN;
      return (v > 0) ? std::log(v) - std::log(total) : -INFINITY;
    }
    if (bits & 1) acc = combine(acc, power, n, log_cut, dropped, meter);
    power = combine(power, power, n, log_cut, dropped, meter);
    // Progress: the doublings left are taken to cost what those so far did.
    ++steps;
    meter.expect(meter.done() * total_steps / steps);
  }
  dropped_log = -INFINITY;
  return -INFINITY;  // m = 0 cannot reach here
}

}  // namespace tallyrank

#endif
