// The number of cells holding at least t trials over m cells of equal
// probability, by Poissonisation: a sum of point probabilities, each a
// convolution of two powers of one cell's terms.
//
// With m cells of probability 1/m, the counts are independent Poisson(lambda)
// counts conditioned on their sum being n (lambda = n / m puts the sum's mode
// at n).  Splitting one cell's terms P(k) = P(Poisson(lambda) = k) into
// A(k) = P(k) for k >= t and B(k) = P(k) for k < t, the cells that hold at
// least t can be any c of the m, so
//
//   P(C_t = c) = C(m, c) [A^{*c} * B^{*(m-c)}](n) / P^{*m}(n),
//
// (* a convolution, ^{*c} the c-fold one), every part a sum of positive
// terms.  A tail is the sum of the points on its side.  Walking c upwards,
// A^{*(c+1)} = A^{*c} * A costs one convolution with a single cell's short
// vector; the powers of B, needed in the opposite order, are formed once
// walking downwards and kept.  The first powers come by binary powering.  So
// a tail over K values of c costs about K convolutions of a long vector
// (width w, a few tens of standard deviations of the sum) with a short one
// (a cell's width), where the sweep costs m steps of about w^2 / m each per
// counter state; the denominator is formed from the same one-cell terms, so
// that their common rounding largely cancels.
//
// Pruning and its bound.  Every vector is pruned to the window where its
// entries exceed a cut (tidy); the mass missing from a vector is carried
// beside it: a convolution X * Y misses at most miss(X) + miss(Y) (both are
// sub-probabilities in the Poisson world) plus what its own pruning drops.
// A point's error is then at most
//   C(m, c) [miss(A^c) max B^{m-c} + miss(B^{m-c}) max A^c] / P^{*m}(n)
// (the maxima are at hand: tidy brings each vector's largest entry into
// [1/2, 1), so exp(scale) bounds it),
// and the denominator's missing mass moves every value by at most its
// relative size.  The caller certifies this bound against the result as for
// the sweep.
//
// Range and accuracy.  Entries of a vector more than the double range below
// its largest are dropped, and C(m, c) enters as a logarithm, so results
// below about 1e-280 are left to the sweep.  Each Poisson term has a few
// ulps; each convolution adds a few ulps; the logarithm of C(m, c) (a
// binomial point at 1/2 times 2^m) adds about eps times m log 2, so for
// m = 1000 values are good to a few 1e-13 relative (measured against the
// sweep in tests/core/occupancy_test.cpp).
#ifndef TALLYRANK_CORE_EQUAL_OCCUPANCY_H
#define TALLYRANK_CORE_EQUAL_OCCUPANCY_H

#include "equal_cells.h"
#include "general.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tallyrank {

// A distribution over sums with a bound on the mass pruning took from it.
struct PrunedDist {
  Row d;
  ScaledSum miss;
};

inline PrunedDist convolve_pruned(const PrunedDist& x, const PrunedDist& y, int cap,
                                  double log_cut, WorkMeter& meter) {
  PrunedDist z;
  z.d = convolve(x.d, y.d, cap, meter);
  z.miss.add(x.miss);
  z.miss.add(y.miss);
  tidy(z.d, log_cut, z.miss);
  return z;
}

// x^{*g} (g >= 0) by binary powering, limited to sums <= cap.
inline PrunedDist power_pruned(const PrunedDist& x, int g, int cap, double log_cut,
                               WorkMeter& meter) {
  PrunedDist acc;
  acc.d = Row(cap, false, kDoublingRows);
  acc.d.open(0, 0);
  acc.d[0] = 1.0;  // the empty sum: 0 with certainty
  PrunedDist p = x;
  for (int bits = g; bits > 0; bits >>= 1) {
    if (bits & 1) acc = convolve_pruned(acc, p, cap, log_cut, meter);
    if (bits > 1) p = convolve_pruned(p, p, cap, log_cut, meter);
    poll();
  }
  return acc;
}

// log C(m, c) as the log of the binomial point b(c; m, 1/2) plus m log 2.
inline double log_choose(int m, int c) {
  return log_binom_point(c, m, 0.5, 0.5) + m * kLn2;
}

// A bound on log P(C_t = c) over m equal cells, from the c cells holding at
// least t (together at least c t trials, a Bin(n, c / m) count) or the m - c
// holding fewer (together at most (m - c)(t - 1)), whichever is smaller:
//   P(C_t = c) <= C(m, c) min(P(Bin(n, c/m) >= c t), P(Bin(n, 1 - c/m) <= (m - c)(t - 1))),
// each probability by its Chernoff bound.
inline double log_occupancy_point_bound(int n, int m, int t, int c) {
  const double f = static_cast<double>(c) / m, g = static_cast<double>(m - c) / m;
  const double hi = log_chernoff(n, f, static_cast<int>(std::min<double>(
                                           static_cast<double>(c) * t, n + 1.0)), false);
  const double lo = log_chernoff(n, g, static_cast<int>(std::min<double>(
                                           static_cast<double>(m - c) * (t - 1), n + 1.0)), true);
  return log_choose(m, c) + std::min(hi, lo);
}

// log P(c_lo <= C_t <= c_hi) for n trials over m equal cells, 1 <= t,
// 0 <= c_lo <= c_hi <= m, and through `dropped_log` the log bound on the
// error pruning made, at the cut exp(log_cut) (absolute, in the Poisson
// world).
inline double equal_occupancy_attempt(int n, int m, int t, int c_lo, int c_hi, double log_cut,
                                      double& dropped_log) {
  const double lambda = static_cast<double>(n) / m;
  WorkMeter meter;
  // One cell's terms, split at t from one walk so that A and B carry the
  // same roundings as the whole.
  PrunedDist one;
  one.d = poisson_segment(lambda, 0, n, n, log_cut, one.miss, meter);
  PrunedDist A, B;
  A.miss = one.miss;
  B.miss = one.miss;
  A.d = Row(n, false, kDoublingRows);
  B.d = Row(n, false, kDoublingRows);
  A.d.scale = B.d.scale = one.d.scale;
  if (!one.d.empty()) {
    if (one.d.hi() >= t) A.d.open(std::max(one.d.lo(), t), one.d.hi());
    if (one.d.lo() < t) B.d.open(one.d.lo(), std::min(one.d.hi(), t - 1));
    for (int k = one.d.lo(); k <= one.d.hi(); ++k) ((k >= t) ? A.d : B.d)[k] = one.d[k];
  }
  const PrunedDist total = power_pruned(one, m, n, log_cut, meter);
  const double T = (total.d.lo() <= n && n <= total.d.hi()) ? total.d[n] : 0.0;
  if (!(T > 0)) {
    dropped_log = INFINITY;  // nothing at n survived: cut deeper
    return -INFINITY;
  }
  const double log_T = std::log(T) + total.d.scale;
  // Values of c far out in the range whose points are certainly below the
  // cut (together) are skipped, and their bound joins the error bound.
  ScaledSum err;
  {
    std::vector<double> bound(static_cast<size_t>(c_hi - c_lo) + 1);
    for (int c = c_lo; c <= c_hi; ++c) bound[c - c_lo] = log_occupancy_point_bound(n, m, t, c);
    double skipped = -INFINITY;
    while (c_lo < c_hi && log_add(skipped, bound[0]) < log_cut) {
      skipped = log_add(skipped, bound[0]);
      bound.erase(bound.begin());
      ++c_lo;
    }
    while (c_hi > c_lo && log_add(skipped, bound.back()) < log_cut) {
      skipped = log_add(skipped, bound.back());
      bound.pop_back();
      --c_hi;
    }
    err.add(1.0, skipped);
  }
  // B^{*(m-c)} for c = c_hi down to c_lo.
  std::vector<PrunedDist> bpow(static_cast<size_t>(c_hi - c_lo) + 1);
  bpow.back() = power_pruned(B, m - c_hi, n, log_cut, meter);
  for (int c = c_hi - 1; c >= c_lo; --c)
    bpow[c - c_lo] = convolve_pruned(bpow[c - c_lo + 1], B, n, log_cut, meter);
  PrunedDist apow = power_pruned(A, c_lo, n, log_cut, meter);
  ScaledSum sum;
  for (int c = c_lo; c <= c_hi; ++c) {
    if (c > c_lo) apow = convolve_pruned(apow, A, n, log_cut, meter);
    const PrunedDist& bp = bpow[c - c_lo];
    const double lc = log_choose(m, c) - log_T;
    if (!apow.d.empty() && !bp.d.empty()) {
      const double unit = apow.d.scale + bp.d.scale;
      sum.add(convolve_at(apow.d, bp.d, n, unit), unit + lc);
    }
    // Pruning error of this point: the missing mass of each factor times
    // the other factor's largest entry (at most exp(scale)).
    if (!bp.d.empty()) err.add(apow.miss.v, apow.miss.s + bp.d.scale + lc);
    if (!apow.d.empty()) err.add(bp.miss.v, bp.miss.s + apow.d.scale + lc);
    poll();
  }
  // The denominator is short of P^{*m}(n) by at most total.miss: every value
  // is too large by at most that relative amount.
  if (!sum.zero()) err.add(1.0, sum.log() + total.miss.log() - log_T);
  dropped_log = err.log();
  return sum.log();
}

// log P(c_lo <= C_t <= c_hi) over m equal cells (t >= 1), certified like the
// sweep.  NaN-free inputs assumed; the caller handles t = 0 and empty ranges.
inline double log_equal_occupancy(int n, int m, int t, int c_lo, int c_hi) {
  return certified(
      [&](double log_cut, bool, double& pruned, double& lost) {
        lost = -INFINITY;
        return equal_occupancy_attempt(n, m, t, c_lo, c_hi, log_cut, pruned);
      },
      -92.1);
}

}  // namespace tallyrank

#endif
