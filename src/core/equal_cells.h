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
// A group's bound travels with it: every group has total mass at most 1 (it
// is a sub-probability in the Poisson world), so if X and Y are short of
// their true values by at most eX and eY in mass, X * Y is short by at most
// eX + eY.  So each combination adds its inputs' bounds to its own trims, and
// a power that is used in several later combinations is counted in each: the
// bound of m cells is about m times that of one cell, not once per trim.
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

#include "points.h"
#include "host.h"
#include "logsum.h"
#include "rows.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tallyrank {

// The distributions over sums are rows (rows.h) over [0, n]: sums above n
// are never formed.  A doubling holds about this many at once (the
// accumulated and the powered pair, the pair being formed and a convolution),
// which share the working memory.
const int kDoublingRows = 8;

// Drops entries at both ends below exp(log_cut) in total, adding what it
// dropped to `dropped`, and brings the largest entry near 1.
inline void tidy(Row& d, double log_cut, ScaledSum& dropped) {
  d.trim(log_cut, [](int) { return 0.0; }, dropped);
  d.normalise();
}

// The convolution of two distributions over sums, limited to sums <= cap.
inline Row convolve(const Row& a, const Row& b, int cap, WorkMeter& meter) {
  Row c(cap, false, kDoublingRows);
  if (a.empty() || b.empty() || a.lo() + b.lo() > cap) return c;
  const int top = std::min(cap, a.hi() + b.hi());
  c.open(a.lo() + b.lo(), top);
  c.scale = a.scale + b.scale;
  const double* av = a.data();
  const double* bv = b.data();
  const int bw = b.width();
  for (int i = 0; i < a.width(); ++i) {
    const double x = av[i];
    if (x == 0) continue;
    const int jmax = std::min(bw - 1, top - c.lo() - i);
    add_scaled(c.data() + i, bv, x, jmax + 1);
    meter.add(jmax + 1);
  }
  return c;
}

// d += e, on the larger of their two scales.
inline void accumulate(Row& d, const Row& e) {
  if (e.empty()) return;
  if (d.empty()) {
    d = e;
    return;
  }
  const double s = std::max(d.scale, e.scale);
  d.rebase(s);
  d.reserve(e.lo(), e.hi());
  const double fe = std::exp(e.scale - s);
  for (int j = e.lo(); j <= e.hi(); ++j) d.put(j, e[j] * fe);
}

struct GroupPair {
  Row all, some;      // "all counts allowed", "some count not allowed"
  ScaledSum dropped;  // bound on the mass the pair is short of, both rows together
};

inline GroupPair combine(const GroupPair& x, const GroupPair& y, int cap, double log_cut,
                         WorkMeter& meter) {
  GroupPair z;
  z.all = convolve(x.all, y.all, cap, meter);
  accumulate(z.some, convolve(x.all, y.some, cap, meter));
  accumulate(z.some, convolve(x.some, y.all, cap, meter));
  accumulate(z.some, convolve(x.some, y.some, cap, meter));
  z.dropped = x.dropped;
  z.dropped.add(y.dropped);
  tidy(z.all, log_cut, z.dropped);
  tidy(z.some, log_cut, z.dropped);
  return z;
}

// sum_t x(t) y(s - t) * exp(-unit), a single entry of a convolution.
inline double convolve_at(const Row& x, const Row& y, int s, double unit) {
  if (x.empty() || y.empty()) return 0.0;
  const int t0 = std::max(x.lo(), s - y.hi()), t1 = std::min(x.hi(), s - y.lo());
  double sum = 0;
  for (int t = t0; t <= t1; ++t) sum += x[t] * y[s - t];
  return sum * std::exp(x.scale + y.scale - unit);
}

// One cell's Poisson(lambda) terms over [a, b] (b <= n), walked from the most
// probable count inside it outwards until the rest is below exp(log_cut)
// (the terms fall at least geometrically beyond the mode).
inline Row poisson_segment(double lambda, int a, int b, int n, double log_cut,
                           ScaledSum& dropped, WorkMeter& meter) {
  Row d(n, false, kDoublingRows);
  if (a > b) return d;
  const int mode = static_cast<int>(std::min<double>(std::floor(lambda), 2147483646.0));
  const int k0 = std::min(std::max(mode, a), b);
  const double anchor = -neg_log_poisson(k0, lambda);  // log P(Poisson = k0)
  const double cut = std::exp(log_cut - anchor);
  std::vector<double> up(1, 1.0), down;
  double t = 1.0;
  for (int k = k0; k < b; ++k) {
    meter.add(1);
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
    meter.add(1);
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
  const int lo = k0 - static_cast<int>(down.size());
  d.open(lo, k0 + static_cast<int>(up.size()) - 1);
  for (size_t i = 0; i < down.size(); ++i) d[k0 - 1 - static_cast<int>(i)] = down[i];
  for (size_t i = 0; i < up.size(); ++i) d[k0 + static_cast<int>(i)] = up[i];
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
  WorkMeter meter;
  GroupPair cell;
  cell.all = poisson_segment(lambda, lo_count, hi_count, n, log_cut, cell.dropped, meter);
  cell.some = poisson_segment(lambda, 0, lo_count - 1, n, log_cut, cell.dropped, meter);
  accumulate(cell.some,
             poisson_segment(lambda, hi_count + 1, n, n, log_cut, cell.dropped, meter));
  GroupPair acc;  // zero cells: the sum is 0 and every count is allowed
  acc.all = Row(n, false, kDoublingRows);
  acc.all.open(0, 0);
  acc.all[0] = 1.0;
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
      ScaledSum dropped = acc.dropped;
      dropped.add(power.dropped);
      dropped_log = dropped.log() - (std::log(total) + unit);
      if (std::isnan(v) || std::isnan(total)) return NAN;
      return (v > 0) ? std::log(v) - std::log(total) : -INFINITY;
    }
    if (bits & 1) acc = combine(acc, power, n, log_cut, meter);
    power = combine(power, power, n, log_cut, meter);
    // Progress: the doublings left are taken to cost what those so far did.
    ++steps;
    meter.expect(meter.done() * total_steps / steps);
  }
  dropped_log = -INFINITY;
  return -INFINITY;  // m = 0 cannot reach here
}

}  // namespace tallyrank

#endif
