// The whole distribution of the range from slice sweeps with a floor.
//
// Accuracy: every point certified within kPruneTolerance (1e-15) relative of
// its sum of terms, the terms left out bounded by min(P(min = a), P(max = b));
// a point that cannot be certified so is summed again in a wider arithmetic
// where the method has one, and else comes from the per-value routine.
#ifndef TALLYRANK_CORE_WHOLE_RANGE_H
#define TALLYRANK_CORE_WHOLE_RANGE_H

#include "extremes.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace tallyrank {

// Whether min = a and max = b can both hold, the cells' supports [lo_i, hi_i]
// over n trials given: one cell takes a, another b (the same one if a = b),
// and the rest fit between their bounds clipped to [a, b].
inline bool range_pair_possible(int n, const std::vector<int>& lo, const std::vector<int>& hi,
                                int a, int b) {
  const int m = static_cast<int>(lo.size());
  // Every cell free over [0, n] (the multinomial with positive cells, the
  // Dirichlet-multinomial): (m - 1) a + b <= n <= a + (m - 1) b, and m a = n
  // when a = b.
  bool free = true;
  for (int i = 0; i < m && free; ++i) free = lo[i] == 0 && hi[i] == n;
  if (free) {
    if (a == b) return static_cast<double>(m) * a == n;
    return m >= 2 && (m - 1.0) * a + b <= n && n <= a + (m - 1.0) * b;
  }
  if (m > 200) return true;  // not decided here: the per-value routine decides
  double SL = 0, SH = 0;
  for (int i = 0; i < m; ++i) {
    const int cl = std::max(lo[i], a), ch = std::min(hi[i], b);
    if (cl > ch) return false;
    SL += cl;
    SH += ch;
  }
  for (int i = 0; i < m; ++i) {
    if (a < lo[i] || a > hi[i]) continue;
    const int cli = std::max(lo[i], a), chi = std::min(hi[i], b);
    if (a == b) {
      if (SL - cli <= n - a && n - a <= SH - chi) return true;
      continue;
    }
    for (int j = 0; j < m; ++j) {
      if (j == i || b < lo[j] || b > hi[j]) continue;
      const int clj = std::max(lo[j], a), chj = std::min(hi[j], b);
      const double rest = static_cast<double>(n) - a - b;
      if (SL - cli - clj <= rest && rest <= SH - chi - chj) return true;
    }
  }
  return false;
}

// The whole distribution of the range, floor by floor:
//   P(range = d) = sum_a P(min = a, max = a + d),
// where one floor a gives P(min = a, max = v) for every v at once.
// `floor(a, top, cut, point, err)` computes them for v in [a, top], each
// aimed at the absolute allowance exp(cut[v]), into point[v] with a bound on
// its error in err[v] (vectors of n + 1 sums, empty when it is called), and
// returns false when the computation met a NaN.  `mins` and `maxs` are the
// whole distributions of the smallest and the largest count; they choose
// the floors and bound the terms left out, P(min = a, max = b) <=
// min(P(min = a), P(max = b)).  Floors are taken in decreasing order of
// P(min = a) while some point's bound on what is left out is above its
// share of the tolerance; a point still uncertified after that comes from
// `per_value(d)`.
//
// A method whose floors can also run in a wider arithmetic gives them as
// `wide(a, top, point, err)`, as `floor` (without cuts): with logarithms
// wanted, the points that the floors leave uncertain (far below the double
// range, where their underflows weigh more than the points) are summed
// again from it, every floor that can add to them taken anew, before any
// goes to `per_value`.  (`wide_reaches` false: no such arithmetic.)
//
// A method may also take the floors below `far_cut` in one pass:
// `far(lo, far_cut, top, rest, logs, sum, err, taken)` adds P(min = a,
// max = v) for v in (a, top] to sum[v - a], with its error bound to err[v -
// a], for the floors a in [lo, far_cut) that it takes (marked in `taken`),
// given rest[d], a bound on the terms of the floors outside [lo, far_cut)
// (logs); it returns false when it met a NaN.
template <typename Law, typename Floor, typename PerValue, typename Far, typename Wide>
WholeDistribution whole_range_by_floors(int n, int m, const std::vector<Law>& marg,
                                        const WholeDistribution& mins,
                                        const WholeDistribution& maxs, Floor floor,
                                        PerValue per_value, bool logs, int far_cut, Far far,
                                        bool wide_reaches, Wide wide) {
  WholeDistribution w;
  const int N = n + 1;
  w.log_point.assign(static_cast<size_t>(N), -INFINITY);
  if (m <= 1) {
    w.log_point[0] = 0.0;
    tails_from_points(w);
    return w;
  }
  std::vector<int> order;
  for (int a = 0; a <= n; ++a)
    if (mins.log_point[a] > -INFINITY) order.push_back(a);
  std::stable_sort(order.begin(), order.end(),
                   [&](int u, int v) { return mins.log_point[u] > mins.log_point[v]; });
  std::vector<int> slo(m), shi(m);
  for (int i = 0; i < m; ++i) law_support(marg[i], n, slo[i], shi[i]);
  std::vector<ScaledSum> sum(static_cast<size_t>(N));
  std::vector<ScaledSum> err(static_cast<size_t>(N));  // certified error of the sums
  std::vector<char> taken(static_cast<size_t>(N), 0);
  int amax = 0;
  for (int a = 0; a <= n; ++a)
    if (mins.log_point[a] > -INFINITY) amax = a;
  // Bound on the terms of the floors a with `out(a)`, per d.
  WorkMeter meter;
  auto bound_of = [&](int d, auto out) {
    meter.add(n - d + 1);
    ScaledSum b;
    for (int a = 0; a + d <= n && a <= amax; ++a) {
      if (!out(a) || mins.log_point[a] == -INFINITY) continue;
      const double t = std::min(mins.log_point[a], maxs.log_point[a + d]);
      if (t > -INFINITY) b.add(1.0, t);
    }
    return b.log();
  };
  // ... of the floors not taken (all of them: `ub`).
  auto left_out = [&](int d) { return bound_of(d, [&](int a) { return !taken[a]; }); };
  std::vector<double> ub(static_cast<size_t>(N)), est(static_cast<size_t>(N));
  for (int d = 0; d <= n; ++d) ub[d] = left_out(d);
  // An estimate of the range's points for the cuts: the extremes taken as
  // independent, sum_a P(min = a) P(max = a + d), and never above the bound.
  for (int d = 0; d <= n; ++d) {
    meter.add(n - d + 1);
    ScaledSum b;
    for (int a = 0; a + d <= n && a <= amax; ++a) {
      const double t = mins.log_point[a] + maxs.log_point[a + d];
      if (t > -INFINITY) b.add(1.0, t);
    }
    est[d] = std::min(ub[d], b.log());
  }
  // Each floor's slices are cut against the bound on the range point they
  // add to (a bound from above, so aimed a little lower).
  const double margin = std::log(kPruneTolerance) - 12.0 - std::log(1e5);
  std::vector<double> cut(static_cast<size_t>(N));
  std::vector<ScaledSum> point(static_cast<size_t>(N)), perr(static_cast<size_t>(N));
  // A floor whose terms are negligible beside every range point they add
  // to (by the estimate) is left out; its bound is counted below.
  auto needed = [&](int a) {
    for (int d = 0; a + d <= n; ++d) {
      const double t = std::min(mins.log_point[a], maxs.log_point[a + d]);
      if (t > -INFINITY && t > est[d] + std::log(kPruneTolerance) - 12.0) return true;
    }
    return false;
  };
  // Slices whose range points are certainly below 1e-300 are not followed:
  // their terms are bounded instead.
  auto top_of = [&](int a) {
    int top = a;
    for (int v = a; v <= n; ++v)
      if (ub[v - a] >= std::log(1e-320)) top = v;
    return top;
  };
  // The floors below far_cut in one pass, up to the highest of their tops.
  far_cut = std::min(far_cut, amax + 1);
  int far_lo = far_cut, far_top = 0;
  for (int a = 0; a < far_cut; ++a)
    if (mins.log_point[a] > -INFINITY && needed(a)) {
      far_lo = std::min(far_lo, a);
      far_top = std::max(far_top, top_of(a));
    }
  if (far_lo < far_cut) {
    // The bound on the other floors' terms, per d.
    std::vector<double> rest(static_cast<size_t>(N), -INFINITY);
    for (int d = 0; d <= n; ++d)
      rest[d] = bound_of(d, [&](int a) { return a >= far_cut || a < far_lo; });
    if (!far(far_lo, far_cut, far_top, rest, logs, sum, err, taken)) {
      for (auto& v : w.log_point) v = NAN;
      tails_from_points(w);
      return w;
    }
    for (int a = far_lo; a < far_cut; ++a) {
      if (!taken[a]) continue;
      for (int v = std::max(far_top, a) + 1; v <= n; ++v)
        err[v - a].add(1.0, std::min(mins.log_point[a], maxs.log_point[v]));
      meter.add(n);
    }
  }
  for (int a : order) {
    if (taken[a] || !needed(a)) continue;
    const int top = top_of(a);
    for (int v = 0; v <= n; ++v)
      cut[v] = (v >= a) ? std::max(est[v - a] + margin, std::log(1e-300) + margin) : 0.0;
    for (int v = a; v <= top; ++v) point[v] = perr[v] = ScaledSum();
    if (!floor(a, top, cut, point, perr)) {
      for (auto& v : w.log_point) v = NAN;
      tails_from_points(w);
      return w;
    }
    taken[a] = 1;
    for (int v = a; v <= top; ++v) {
      sum[v - a].add(point[v]);
      err[v - a].add(perr[v]);
    }
    for (int v = top + 1; v <= n; ++v)
      err[v - a].add(1.0, std::min(mins.log_point[a], maxs.log_point[v]));
    meter.add(n);
  }
  auto certain = [](double lp, double e) {
    return e == -INFINITY || (lp > -INFINITY && e <= std::log(0.5 * kPruneTolerance) + lp);
  };
  std::vector<int> open;  // the points not certified
  for (int d = 0; d <= n; ++d) {
    const double lp = sum[d].log();
    const double e = log_add(err[d].log(), left_out(d));
    bool possible = true;
    if (lp == -INFINITY && e > -INFINITY) {
      // A zero with a positive error bound: zero exactly when no pair
      // (a, a + d) can occur.
      possible = false;
      for (int a = 0; a + d <= n && !possible; ++a)
        if (mins.log_point[a] > -INFINITY && maxs.log_point[a + d] > -INFINITY)
          possible = range_pair_possible(n, slo, shi, a, a + d);
    }
    if (!possible || certain(lp, e)) {
      w.log_point[d] = lp;
    } else if (!logs && std::exp(log_add(lp, e)) < DBL_MIN) {
      w.log_point[d] = lp;  // below the normal range: 0 or a subnormal
    } else {
      open.push_back(d);
    }
  }
  if (logs && wide_reaches && !open.empty()) {
    // The open points again, from every floor whose terms are not negligible
    // beside them (by the estimate), in the wider arithmetic; the others'
    // terms bounded as above.
    const int dmax = open.back();
    std::vector<ScaledSum> sum2(static_cast<size_t>(N)), err2(static_cast<size_t>(N));
    std::vector<char> again(static_cast<size_t>(N), 0);
    for (int a : order) {
      bool wanted = false;
      for (int d : open) {
        if (a + d > n) break;
        const double t = std::min(mins.log_point[a], maxs.log_point[a + d]);
        if (t > -INFINITY && t > est[d] + std::log(kPruneTolerance) - 12.0) {
          wanted = true;
          break;
        }
      }
      meter.add(static_cast<long long>(open.size()));
      if (!wanted) continue;
      const int top = std::min(n, a + dmax);
      for (int v = a; v <= top; ++v) point[v] = perr[v] = ScaledSum();
      if (!wide(a, top, point, perr)) {
        for (auto& v : w.log_point) v = NAN;
        tails_from_points(w);
        return w;
      }
      again[a] = 1;
      for (int d : open) {
        if (a + d > top) break;
        sum2[d].add(point[a + d]);
        err2[d].add(perr[a + d]);
      }
    }
    std::vector<int> still;
    for (int d : open) {
      const double rest = bound_of(d, [&](int a) { return !again[a]; });
      const double lp = sum2[d].log();
      if (certain(lp, log_add(err2[d].log(), rest))) w.log_point[d] = lp;
      else still.push_back(d);
    }
    open.swap(still);
  }
  for (int d : open) {
    w.log_point[d] = per_value(d);
    ++w.fallbacks;
  }
  tails_from_points(w);
  return w;
}

template <typename Law, typename Floor, typename PerValue>
WholeDistribution whole_range_by_floors(int n, int m, const std::vector<Law>& marg,
                                        const WholeDistribution& mins,
                                        const WholeDistribution& maxs, Floor floor,
                                        PerValue per_value, bool logs = true) {
  auto none = [](int, int, int, const std::vector<double>&, bool, std::vector<ScaledSum>&,
                 std::vector<ScaledSum>&, std::vector<char>&) {
    return true;
  };
  auto narrow = [](int, int, std::vector<ScaledSum>&, std::vector<ScaledSum>&) { return true; };
  return whole_range_by_floors(n, m, marg, mins, maxs, floor, per_value, logs, 0, none, false,
                               narrow);
}

// The floors by slice sweeps: the sweep with floor a carries the running
// largest count above a, and its flagged layer (some count equal to a) ends
// in P(min = a, max = v) for every v.
template <typename Model, typename Law, typename PerValue>
WholeDistribution whole_range(int n, const Model& model, const std::vector<Law>& marg,
                              const WholeDistribution& mins, const WholeDistribution& maxs,
                              PerValue per_value, bool logs = true) {
  auto floor = [&](int a, int top, const std::vector<double>& cut,
                   std::vector<ScaledSum>& point, std::vector<ScaledSum>& err) {
    SliceResult r = slice_sweep(n, model, true, a, true, top, cut);
    if (r.nan) return false;
    const std::vector<double> e = slice_errors(r, true, a, top, false);
    const std::vector<double> l = slice_errors(r, true, a, top, true);
    for (int v = a; v <= top; ++v) {
      point[v].add(r.point[1][v], 0.0);
      err[v].add(e[v] + l[v], 0.0);
    }
    return true;
  };
  return whole_range_by_floors(n, model.cells(), marg, mins, maxs, floor, per_value, logs);
}

}  // namespace tallyrank

#endif
