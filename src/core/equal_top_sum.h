// The sum of the J largest counts over m cells of equal probability, by
// Poissonisation over the J-th largest count: the whole distribution at
// once, for sizes where the sweep (top_sum.h) and the recursions
// (equi_top_sum.h) both cost too much.
//
// The maths.  The counts of n trials over m equal cells are independent
// Poisson(lambda) counts, lambda = n / m, conditioned on their sum being n:
// P(A) = P_pois(A, sum = n) / P(Poisson(n) = n).  With t = N_(J), a cells
// above t (a < J) with excesses adding up to e, b >= J - a cells at t and
// the other k = m - a - b below t,
//
//   P_pois(N_(J) = t, E_t = e, sum = n)
//     = sum_{a < J} C(m, a) X^{*a}(a t + e) Q_a(n - a t - e),
//   Q_a(y) = sum_{b >= J - a} C(m - a, b) pi(t)^b L^{*(m-a-b)}(y - b t),
//
// where pi is the Poisson(lambda) point, L(k) = pi(k) for k < t (a cell below
// t), X(k) = pi(k) for k > t (a cell above t, indexed by its count) and *a a
// convolution power.  T_J = J t + E_t, so each t adds its row over e to the
// point probabilities at J t + e.  Every term is a product of positive
// numbers and every sum adds positive numbers: the point probabilities and
// both tails (sums of points) keep their relative precision.
//
// Pruning.  Every row is trimmed to the window where its entries exceed a
// cut (absolute, in the Poisson world), as for the doubling of the largest
// count (equal_cells.h), and the levels t whose bound on P(N_(J) = t)
// (top_sum.h) is below the cut are skipped.  A bound on everything dropped
// travels with the rows: each row is a sub-probability, so a product of two
// rows short by dX and dY is short by at most dX |Y| + |X| dY, |.| the mass.
// A value is accepted when the bound is at most kPruneTolerance / 2 of it;
// otherwise the caller lowers the cut.  Entries more than the double range
// below a row's largest underflow, so a result below about e^-600 is taken
// from the sweep instead.
//
// Accuracy: each Poisson term has a few ulps (saddle-point form); the powers
// of L add a few ulps per convolution (m of them), so about m eps relative
// in the worst case, plus the certified pruning bound.
//
// Cost: per level t, m - J convolutions of L^{*k} (about 20 sqrt(k) sd wide,
// sd the spread of one cell below t) with L (t wide), and a few shifted sums
// for Q_a: about m^1.5 20 sd t multiply-adds per level, over the levels of
// N_(J) within the cut (a few tens of its standard deviations).
#ifndef TALLYRANK_CORE_EQUAL_TOP_SUM_H
#define TALLYRANK_CORE_EQUAL_TOP_SUM_H

#include "equal_cells.h"
#include "equal_occupancy.h"
#include "general.h"
#include "top_sum.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tallyrank {

// (log C(a, b) is equal_occupancy.h's, a few ulps at any size.)

// The point probabilities of T_J over m equal cells (as logs, index 0..n)
// at one cut, with the log bound on what the pruning dropped (in the same
// units: probabilities of the multinomial) through `dropped_log`.
inline std::vector<double> equal_top_sum_attempt(int n, int m, int J, double log_cut,
                                                 double& dropped_log) {
  const double lambda = static_cast<double>(n) / m;
  const double log_norm = -neg_log_poisson(n, n);  // log P(Poisson(n) = n)
  WorkMeter meter;
  std::vector<ScaledSum> pmf(static_cast<size_t>(n) + 1);
  ScaledSum dropped;  // Poisson world
  const MultinomialModel model = multinomial_model(std::vector<double>(m, 1.0 / m));
  // The levels worth computing, and a bound on the mass of those skipped.
  const int tmax = n / J;
  // The m - J + 1 powers of a cell below the level are kept at once, each
  // about 40 standard deviations of a sum of up to m cells wide.
  check_row_memory(n, m - J + 1, std::min(n + 1.0, 40.0 * std::sqrt(static_cast<double>(n)) + 200));
  const OrderPointBounds bounds(n, model, J);
  // Progress: the levels above the cut cost about alike and the others
  // nothing, so the work still to come is that of the levels done so far,
  // in proportion to the live levels left.
  std::vector<double> level_bound(static_cast<size_t>(tmax) + 1);
  double live = 0, started = 0;
  for (int t = 0; t <= tmax; ++t) {
    meter.add(kLogPointWork * m);
    level_bound[t] = bounds(t) + log_norm;
    if (level_bound[t] >= log_cut) ++live;
  }
  for (int t = 0; t <= tmax; ++t) {
    const double bound = level_bound[t];
    if (bound < log_cut) {
      dropped.add(1.0, bound);
      continue;
    }
    if (started > 0) meter.expect(meter.done() * live / started);
    ++started;
    const double log_pit = -neg_log_poisson(t, lambda);
    // A cell below t, and its powers L^{*k}, k = 0 .. m - J, each with the
    // bound on what it is short of.
    ScaledSum d_L;
    const Row L = poisson_segment(lambda, 0, t - 1, n, log_cut, d_L, meter);
    const int kmax = m - J;
    std::vector<Row> P(static_cast<size_t>(kmax) + 1, Row(n, false, kDoublingRows));
    std::vector<ScaledSum> dP(P.size());
    P[0].open(0, 0);
    P[0][0] = 1.0;
    for (int k = 1; k <= kmax; ++k) {
      // Short by at most dP[k-1] |L| + |P[k-1]| d_L <= dP[k-1] + d_L; a power
      // that is empty (pruned away) is short by its whole mass, so bounded.
      dP[k] = dP[k - 1];
      dP[k].add(d_L);
      if (L.empty() || P[k - 1].empty()) continue;
      P[k] = convolve(P[k - 1], L, n, meter);
      tidy(P[k], log_cut, dP[k]);
    }
    // A cell above t (indexed by its count), and its powers X^{*a}, a < J.
    ScaledSum d_X;
    const Row X = (t < n) ? poisson_segment(lambda, t + 1, n, n, log_cut, d_X, meter)
                          : Row(n, false, kDoublingRows);
    std::vector<Row> XP(static_cast<size_t>(J), Row(n, false, kDoublingRows));
    std::vector<ScaledSum> dXP(XP.size());
    XP[0].open(0, 0);
    XP[0][0] = 1.0;
    for (int a = 1; a < J; ++a) {
      if (X.empty() || XP[a - 1].empty()) break;
      XP[a] = convolve(XP[a - 1], X, n, meter);
      dXP[a] = dXP[a - 1];
      dXP[a].add(d_X);
      tidy(XP[a], log_cut, dXP[a]);
    }
    for (int a = 0; a < J && a <= m; ++a) {
      if (XP[a].empty()) continue;
      // Q_a(y) = sum_b C(m - a, b) pi(t)^b L^{*(m-a-b)}(y - b t), with the
      // bound on what it is short of; c_total = sum of the coefficients
      // taken, which bounds its mass (each power is a sub-probability).
      Row Q(n, false, kDoublingRows);
      ScaledSum dQ, c_total;
      for (int b = J - a; b <= m - a; ++b) {
        const int k = m - a - b;
        const double lc = log_choose(m - a, b) + b * log_pit;
        meter.add(kLogPointWork);
        if (static_cast<int64_t>(b) * t > n) break;
        if (lc < log_cut - 40.0) {
          // A term below the cut: its mass, at most the coefficient, is dropped.
          dropped.add(1.0, lc);
          continue;
        }
        c_total.add(1.0, lc);
        dQ.add(dP[k].v, dP[k].s + lc);
        if (P[k].empty()) continue;
        // The power shifted by b t, times exp(lc), into Q.
        const Row& src = P[k];
        Row shifted(n, false, kDoublingRows);
        const int lo = src.lo() + b * t, hi = std::min(src.hi() + b * t, n);
        if (lo > hi) continue;
        shifted.open(lo, hi);
        for (int y = lo; y <= hi; ++y) shifted[y] = src[y - b * t];
        meter.add(hi - lo + 1);
        shifted.scale = src.scale + lc;
        accumulate(Q, shifted);
      }
      tidy(Q, log_cut, dQ);
      if (Q.empty()) {
        dropped.add(dQ);
        continue;
      }
      // The row over e: C(m, a) X^{*a}(u) Q(n - u), u = a t + e.
      const double lca = log_choose(m, a);
      const double unit = XP[a].scale + Q.scale + lca;
      for (int u = XP[a].lo(); u <= XP[a].hi(); ++u) {
        const int y = n - u;
        if (y < Q.lo() || y > Q.hi()) continue;
        const double v = XP[a][u] * Q[y];
        const int s = J * t + (u - a * t);
        if (v > 0 && s >= 0 && s <= n) pmf[static_cast<size_t>(s)].add(v, unit);
      }
      meter.add(XP[a].width());
      // Short by at most dX |Q| + |X| dQ, with |X| <= 1 and |Q| <= c_total.
      dropped.add(dXP[a].v, dXP[a].s + c_total.log() + lca);
      dropped.add(dQ.v, dQ.s + lca);
    }
  }
  std::vector<double> out(pmf.size());
  for (size_t s = 0; s < pmf.size(); ++s) out[s] = pmf[s].log() - log_norm;
  dropped_log = dropped.log() - log_norm;
  return out;
}

// The point probabilities of T_J over m equal cells as logs, computed at a
// cut that certifies every value at or above exp(floor_log) (and keeps the
// last one computed, so that the values of a call share it).  `dropped_log`
// gives the bound of that computation.
inline const std::vector<double>& equal_top_sum_pmf(int n, int m, int J, double floor_log,
                                                    double& dropped_log) {
  static std::vector<double> pmf;
  static int key_n = -1, key_m = -1, key_J = -1;
  static double key_drop = INFINITY;
  const double allowed = std::log(kPruneTolerance / 2) + floor_log;
  if (n == key_n && m == key_m && J == key_J && key_drop <= allowed) {
    dropped_log = key_drop;
    return pmf;
  }
  // The dropped bound comes out about e^30 above the cut (the coefficients
  // C(m, a) and the many rows it adds up), so the first cut is e^35 below
  // what is allowed; deeper while the bound is too large.
  double log_cut = allowed - 35.0;
  for (int round = 0; round < 6; ++round) {
    double drop;
    std::vector<double> fresh = equal_top_sum_attempt(n, m, J, log_cut, drop);
    key_n = -1;
    pmf.swap(fresh);
    key_n = n, key_m = m, key_J = J, key_drop = drop;
    if (drop <= allowed) break;
    log_cut = std::min(log_cut + (allowed - drop) - std::log(10.0), log_cut - 10.0);
  }
  dropped_log = key_drop;
  return pmf;
}

// log P(T_J <= s) (lower), P(T_J > s) (upper) or P(T_J = s) (point) over m
// equal cells, certified; NaN where the value is below about e^-600 (the
// caller then takes the sweep).
inline double log_equal_top_sum(int n, int m, int J, int s, TopSumQuery q) {
  if (s < 0) return (q == TopSumQuery::upper) ? 0.0 : -INFINITY;
  if (s >= n && q != TopSumQuery::point) return (q == TopSumQuery::lower) ? 0.0 : -INFINITY;
  if (s > n) return -INFINITY;
  // Certify down to e^-12 first (most values asked for are above it); a
  // smaller value recomputes the distribution once at its own depth, and the
  // values after it reuse that.
  double floor_log = -12.0;
  for (int round = 0; round < 3; ++round) {
    double drop;
    const std::vector<double>& pmf = equal_top_sum_pmf(n, m, J, floor_log, drop);
    ScaledSum acc;
    if (q == TopSumQuery::point) acc.add_log(pmf[static_cast<size_t>(s)]);
    else if (q == TopSumQuery::lower) for (int k = 0; k <= s; ++k) acc.add_log(pmf[static_cast<size_t>(k)]);
    else for (int k = s + 1; k <= n; ++k) acc.add_log(pmf[static_cast<size_t>(k)]);
    const double v = acc.log();
    if (v < -600.0) return NAN;
    if (drop <= std::log(kPruneTolerance / 2) + v) return v;
    floor_log = v - 1.0;
  }
  return NAN;
}

}  // namespace tallyrank

#endif
