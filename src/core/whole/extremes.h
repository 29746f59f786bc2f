// The whole distribution of the largest or the smallest count: the far end
// from the marginals (marginals.h), the rest from slice sweeps (slices.h)
// whose points are certified one by one against the drops on their near side,
// with rounds of smaller cuts for the points that fail and the per-value
// routine for those that need the log domain; both tails from the points
// (tails.h).
//
// Accuracy: every point within kPruneTolerance (1e-15) relative of its sum of
// terms plus the rounding of the terms (a few ulps each, see sweep.h), each tail
// the same as a sum of positive terms.
#ifndef TALLYRANK_CORE_WHOLE_EXTREMES_H
#define TALLYRANK_CORE_WHOLE_EXTREMES_H

#include "../equal_cells/whole_extremes.h"
#include "marginals.h"
#include "slices.h"
#include "tails.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <type_traits>
#include <vector>

namespace tallyrank {

// Bounds on the error of each final slice x in [lo, hi]: the mass dropped
// from the slices on its near side, and (largest count) from the paths that
// could still reach x, whichever is smaller; both are sums of positive terms.
inline std::vector<double> slice_errors(const SliceResult& r, bool largest, int lo, int hi,
                                        bool lost) {
  const std::vector<double>& by_slice = lost ? r.lost : r.dropped;
  const std::vector<double>& by_reach = lost ? r.reach_lost : r.reach_dropped;
  std::vector<double> err(by_slice.size(), 0.0);
  double acc = 0;
  for (int s = 0; s <= hi - lo; ++s) {
    const int x = largest ? lo + s : hi - s;
    acc += by_slice[x];
    err[x] = acc;
  }
  if (r.weighed && !lost) {
    // Already each point's bound, from the drops weighed by how much they
    // can add to it (exit_weights.h).
    for (int x = lo; x <= hi; ++x) err[x] = std::min(err[x], by_reach[x]);
  } else if (largest) {
    acc = 0;
    for (int x = static_cast<int>(by_reach.size()) - 1; x >= lo; --x) {
      acc += by_reach[x];
      if (x <= hi) err[x] = std::min(err[x], acc);
    }
  }
  return err;
}

// Certifies the points of a slice sweep: a point passes when the drops on
// its near side are within half the tolerance of it.  Returns, per value, 0
// for passed, 1 for a failure that a smaller cut cures, 2 for one that needs
// the log domain (mass lost below the double range).
inline std::vector<char> certify_slices(const SliceResult& r, const std::vector<double>& pts,
                                        bool largest, int lo, int hi,
                                        const std::vector<char>& possible,
                                        std::vector<double>& log_err) {
  const int N = static_cast<int>(pts.size());
  std::vector<char> state(static_cast<size_t>(N), 0);
  log_err.assign(static_cast<size_t>(N), -INFINITY);
  const std::vector<double> err = slice_errors(r, largest, lo, hi, false);
  const std::vector<double> lost = slice_errors(r, largest, lo, hi, true);
  for (int x = lo; x <= hi; ++x) {
    if (!possible[x]) continue;
    const double allowed = 0.5 * kPruneTolerance * pts[x];
    log_err[x] = std::log(err[x]);
    if (lost[x] > allowed) state[x] = 2;
    else if (err[x] > allowed) state[x] = 1;
  }
  return state;
}

// The whole distribution of the largest (largest = true) or the smallest
// count of `model`, whose cells have the marginal laws `marg` over n trials.
// `per_value(x)` gives log P(S = x) by the certified per-value routine; it
// is used for the points a slice sweep cannot certify cheaply.  With `logs`
// false only the plain probabilities are wanted: a point whose bound (sum
// found plus error) is below the smallest normal double needs no more work
// (it is 0, or a subnormal with no relative precision to keep).
//
// Over m equal cells of the multinomial (equal_cells > 0, the number of
// cells) the body is first taken from the base levels of
// equal_cells/whole_extremes.h; the slices serve what they do not certify.
template <typename Model, typename Law, typename PerValue>
WholeDistribution whole_extreme(int n, const Model& model, const std::vector<Law>& marg,
                                bool largest, PerValue per_value, bool logs = true,
                                int equal_cells = 0) {
  WholeDistribution w;
  const int N = n + 1;
  w.log_point.assign(static_cast<size_t>(N), -INFINITY);
  const std::vector<char> possible = extreme_possible(n, marg, largest);
  // Far end: T1 and V.
  const std::vector<ScaledSum> T = marginal_point_sums(n, marg, largest);
  const double kFar = std::log(1e-17);
  int edge = largest ? N : -1;  // first value of the far region
  {
    ScaledSum V;
    for (int s = 0; s < N; ++s) {
      const int x = largest ? n - s : s;
      V.add(T[x]);
      if (std::isnan(V.v)) {
        for (auto& v : w.log_point) v = NAN;
        tails_from_points(w);
        return w;
      }
      if (V.log() > kFar) break;
      edge = x;
    }
  }
  for (int x = 0; x < N; ++x) {
    const bool far = largest ? x >= edge : x <= edge;
    if (far && possible[x]) w.log_point[x] = T[x].log();
  }
  // Values before the far region: slice sweeps, with rounds of smaller cuts
  // for the points that fail, and the per-value routine for the rest.
  int lo = largest ? 0 : edge + 1, hi = largest ? edge - 1 : n;
  std::vector<char> by_bases(static_cast<size_t>(N), 0);
  if (lo <= hi) {
    std::vector<char> todo(static_cast<size_t>(N), 0);
    if (equal_cells > 0) {  // the first 90% of the progress
      const ProgressScope part(0, 0.9);
      equal_cells_whole_body(n, equal_cells, largest, lo, hi, w.log_point, by_bases);
    }
    for (int x = lo; x <= hi; ++x) todo[x] = possible[x] && !by_bases[x];
    std::vector<double> log_err, bound(static_cast<size_t>(N), INFINITY);
    bool any = false;
    for (int x = lo; x <= hi; ++x) any = any || todo[x];
    // The near side's bounds: the cells' product and, for the multinomial,
    // the Poissonised one, computed when first asked.
    std::vector<double> near;
    std::vector<double> near_sharp(static_cast<size_t>(N), NAN);
    WorkMeter near_meter;
    if (any) near = marginal_near_bounds(n, marg, largest, equal_cells > 0);
    auto near_bound = [&](int x) {
      if (std::isnan(near_sharp[x])) {
        double b = near[x];
        if constexpr (std::is_same<Law, BinomialLaw>::value) {
          near_meter.add(84.0 * kLogPointWork * model.cells());  // the search's evaluations
          b = std::min(b, log_poisson_near_bound(n, model.shares(), x, largest));
        }
        near_sharp[x] = b;
      }
      return near_sharp[x];
    };
    // Without logs, the points on the body's near side whose bound is below
    // the normal range need no slices: walked from the near end inwards
    // while the bounds (which grow inwards) stay below it.
    if (!logs && any) {
      const double floor_log = std::log(DBL_MIN);
      for (int s = 0; s <= hi - lo; ++s) {
        const int x = largest ? lo + s : hi - s;
        if (!todo[x]) continue;
        if (!(near[x] < floor_log || near_bound(x) < floor_log)) break;
        todo[x] = 0;
        w.log_point[x] = -INFINITY;
      }
    }
    // Each point's aim: every state is pruned against the least allowance
    // among the points its mass can still reach, each weighed by how much of
    // it can get there (slices.h), so that a state near the median is not
    // kept at the precision of a point e^-700 below it.  A point's allowance
    // is half the tolerance times a bound on it: the smaller of the cells'
    // marginal points' sum (which bounds the point) and the near side's
    // bound (which bounds its tail, and which for the multinomial lies
    // within about e^10 of it: the aim goes e^10 lower there).  A point's
    // error sums many drops, so the aim lies e^12 below its allowance and a
    // further factor of the number of points to do below that (at n = 1e4
    // over 100 equal cells the drops up to the far region came to e^15
    // cuts over 203 values).  A point that is not to do takes no aim: what
    // can only reach such points is cut at once.  Aims stay within the
    // double range (a cut of 0 would keep everything); a point that fails
    // at the lowest aim needs the log domain.
    const double kLowestAim = std::log(DBL_MIN) - 30.0;
    double count = 0;
    for (int x = lo; x <= hi; ++x) count += todo[x];
    std::vector<double> cut(static_cast<size_t>(N), 700.0);
    for (int x = lo; x <= hi; ++x) {
      if (!todo[x]) continue;
      double b = std::min(T[x].log(), near[x]);
      if (near[x] < T[x].log()) b = std::min(b, near_bound(x)) - 10.0;
      cut[x] = std::max(b + std::log(0.5 * kPruneTolerance) - 12.0 - std::log(count), kLowestAim);
    }
    // Progress: how many rounds and fallbacks there will be is not known
    // ahead, so each round takes half of the part still unreported (the
    // first usually settles nearly every point) and the fallbacks share the
    // rest.
    double reported = (equal_cells > 0) ? 0.9 : 0.0;
    for (int round = 0; round < 6; ++round) {
      // The tracked range: up to the farthest point still to do.
      int a = N, b = -1;
      for (int x = lo; x <= hi; ++x)
        if (todo[x] == 1) a = std::min(a, x), b = std::max(b, x);
      if (b < 0) break;
      const int slo = largest ? 0 : a, shi = largest ? b : n;
      const double width = (1 - reported) / 2;
      SliceResult r;
      {
        const ProgressScope part(reported, width);
        r = slice_sweep(n, model, largest, 0, false, largest ? shi : slo, cut, true);
      }
      reported += width;
      if (r.nan) {
        for (auto& v : w.log_point) v = NAN;
        tails_from_points(w);
        return w;
      }
      const std::vector<char> st =
          certify_slices(r, r.point[0], largest, slo, shi, possible, log_err);
      bool again = false;
      for (int x = slo; x <= shi; ++x) {
        if (todo[x] != 1) continue;
        // Nothing found for a possible point: with logs it is wanted however
        // small, and a bound weighed far below 1 may have underflowed, so it
        // does not pass; at the lowest aim it needs the log domain.
        const bool lost_below = logs && !(r.point[0][x] > 0);
        if (st[x] == 0 && !lost_below) {
          todo[x] = 0;
          w.log_point[x] = std::log(r.point[0][x]);
          continue;
        }
        bound[x] = r.point[0][x] + std::exp(log_err[x]) + r.lost[x] + r.reach_lost[x];
        if (st[x] == 2 || cut[x] <= kLowestAim) {
          todo[x] = 2;
          continue;
        }
        // Aim 10x below what this point allows (or, with nothing found, far
        // lower, and for a log table at once the lowest); the states that can
        // reach it follow.
        const double allowed = std::log(0.5 * kPruneTolerance) + std::log(r.point[0][x]);
        const double step = lost_below ? -INFINITY
                            : (r.point[0][x] > 0)
                                ? std::min(allowed - log_err[x] - std::log(10.0), -2.3)
                                : -120.0;
        cut[x] = std::max(cut[x] + step, kLowestAim);
        again = true;
      }
      for (int x = lo; x <= hi; ++x)
        if (todo[x] != 1) cut[x] = 700.0;
      if (!again) break;
    }
    // Without logs, the points left whose slices' bound is not below the
    // normal range may still be far below it on the body's near side, where
    // the drops of the slices beyond them swamp their own: the cells' near
    // tails bound those, and for the multinomial the Poissonised bound,
    // which also knows the counts' sum.
    if (!logs && any) {
      for (int x = lo; x <= hi; ++x) {
        if (!todo[x]) continue;
        bound[x] = std::min(bound[x], std::exp(near[x]));
        if (!(bound[x] < DBL_MIN)) bound[x] = std::min(bound[x], std::exp(near_bound(x)));
      }
    }
    auto needs_fallback = [&](int x) { return todo[x] && (logs || !(bound[x] < DBL_MIN)); };
    double fallbacks = 0;
    for (int x = lo; x <= hi; ++x) fallbacks += needs_fallback(x);
    for (int x = lo; x <= hi; ++x) {
      if (!todo[x]) continue;
      if (!needs_fallback(x)) {  // below the normal range: 0 or a subnormal
        if (std::isfinite(bound[x])) w.log_point[x] = -INFINITY;
        continue;
      }
      const ProgressScope part(reported, (1 - reported) / fallbacks);
      w.log_point[x] = per_value(x);
      reported += (1 - reported) / fallbacks;
      fallbacks -= 1;
      ++w.fallbacks;
    }
  }
  // The base levels' points share one constant factor, known to a few ulps
  // times m: they are scaled so that with the other points (the far region,
  // the slices, the fallbacks, each exact in its own right) the distribution
  // sums to 1.  A larger shift than 1e-10 would be a mass missed, not a
  // rounding, and is not applied.
  if (equal_cells > 0) {
    ScaledSum bases, others;
    for (int x = 0; x < N; ++x) (by_bases[x] ? bases : others).add_log(w.log_point[x]);
    const double other = others.value();
    if (!bases.zero() && other < 0.5) {
      const double shift = std::log1p(-other) - bases.log();
      if (std::fabs(shift) < 1e-10)
        for (int x = 0; x < N; ++x)
          if (by_bases[x] && w.log_point[x] > -INFINITY) w.log_point[x] += shift;
    }
  }
  tails_from_points(w);
  return w;
}

}  // namespace tallyrank

#endif
