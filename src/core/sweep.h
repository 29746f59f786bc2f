// Truncated sequential conditioning: the sweep that adds one cell at a time.
//
// With j trials in the cells added so far, the next cell's count K has the
// law L(r) of its model with r = n - j trials left (binomial for the
// multinomial), and the last cell takes what is left.  An event that bounds
// every count to [a, b] is imposed cell by cell, so the state carried from
// cell to cell is
//   S_i[j] = P(cells 0..i hold j trials together, every count in [a, b]),
// and a step is
//   S_{i+1}[j + k] += S_i[j] P(K = k | r = n - j),  a <= k <= b.
// The mass that leaves the bounds at the step is kept, split by side:
//   above_i = sum_j S_i[j] P(K > b | n - j),  below_i = sum_j S_i[j] P(K < a | n - j).
// These are the probabilities that cell i is the first to leave [a, b], above
// or below.  So P(max > b) = sum_i above_i is a sum of positive terms, as is
// P(min < a), and neither is ever formed as 1 minus something near 1.
//
// Pruning.  Each row is anchored at its most probable count inside the range
// wanted (the anchor from the law's log_point, a few ulps at any size) and
// extended by the ratios of neighbouring terms; a walk stops once the mass
// left beyond it is certainly below a cut (for a log-concave law the terms
// beyond the mode fall at least as fast as a geometric series with the
// current ratio, so the remainder is at most term * ratio / (1 - ratio)).
// State entries at the edges of the state's support are dropped likewise
// while their total stays below the cut.  Every dropped amount is added to a
// running bound `dropped`: since every step is substochastic, the absolute
// error of every result is at most that bound.  The caller chooses the cut
// from an estimate of the result and redoes the sweep with a smaller cut when
// the bound is not small enough relative to the result.
//
// Scale.  Each state row carries its own scale (rows.h), the largest anchor
// among the terms that enter it, and is brought back near 1 by a power of two
// after every step, which is exact.  Results are ScaledSums (logsum.h), so
// probabilities far below the smallest double keep their logarithms.
//
// This file is the engine alone; the events that drive it (every count
// within bounds, the range, the point probabilities) are small automata over
// it, in events.h.
#ifndef TALLYRANK_CORE_SWEEP_H
#define TALLYRANK_CORE_SWEEP_H

#include "host.h"
#include "laws.h"
#include "logsum.h"
#include "rows.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace tallyrank {

// Adds the terms W P(K = k), a <= k <= b (0 <= a <= b <= r), to `sink(k, t)`
// as t = W P(K = k) / exp(unit): log_w = log W and `unit` are absolute logs,
// and `anchor` = log_w + log P(K = k0) at the segment's most probable count
// k0 = clamp(mode, a, b), which the caller has already formed.
//
// The walk starts at k0 and stops on each side once the remainder, weighted
// by that side's importance exp(imp_up) or exp(imp_down) (a bound on how much
// a unit of mass there can still add to the result), is certainly below
// exp(log_cut); the weighted bound is added to `pruned`.  Terms that
// underflow in these units end the walk too, and a bound on them goes to
// `lost`; with `rescale` (a sink that takes logarithms) terms never
// underflow: the walk carries them as t * exp(off) and moves `off` down by
// 2^800 whenever t gets that small.  Each step is charged to `meter`, so a
// walk over billions of counts stays interruptible.  Returns the number of
// terms.
//
// Accuracy: the anchor has the law's accuracy (a few ulps); every other term
// is the anchor times a product of ratios, each adding at most about 2 ulps,
// so a term t steps from the anchor has relative error at most about 2 t eps
// (in practice about sqrt(t) eps, as the roundings are independent).
const double kTiny = 4.9406564584124654e-324;  // the smallest subnormal

// The walks are the sweeps' innermost loops (one term per step, each handed
// to a row) and must be compiled as one piece.  In a compilation unit
// holding the whole catalogue the compiler's inlining budget runs out before
// it reaches them, and the calls left per term cost about a sixth of a
// sweep's instructions.  TALLYRANK_WALK makes a walk a function of its own
// with everything it calls inlined into it.
#if defined(__GNUC__)
#define TALLYRANK_WALK __attribute__((noinline, flatten))
#else
#define TALLYRANK_WALK
#endif

struct Drops {
  ScaledSum pruned, lost;
};

template <typename Law, typename Sink>
TALLYRANK_WALK
long add_segment_walk(const Law& law, int r, int a, int b, int k0, double anchor, double unit,
                      double log_cut, double imp_up, double imp_down, Drops& drops, bool rescale,
                      WorkMeter& meter, Sink sink);

template <typename Law, typename Sink>
TALLYRANK_WALK
long add_segment(const Law& law, int r, int a, int b, int k0, double anchor, double unit,
                 double log_cut, double imp_up, double imp_down, Drops& drops, bool rescale,
                 WorkMeter& meter, Sink sink) {
  if (!law.log_concave())
    return add_segment_walk(law, r, a, b, k0, anchor, unit, log_cut, imp_up, imp_down, drops,
                            rescale, meter, sink);
  const double t0 = std::exp(anchor - unit);
  if (std::isnan(t0)) {
    sink(k0, t0, 0.0);
    return 1;
  }
  if (t0 == 0) {
    // The largest term of a log-concave segment underflowed: the segment
    // holds less than (b - a + 1) subnormals in these units.
    drops.lost.add((b - a + 1) * kTiny, unit + std::max(imp_up, imp_down));
    return 1;
  }
  sink(k0, t0, 0.0);
  long terms = 1;
  const bool concave = law.log_concave();
  const int mode = law.mode(r);
  const double kShift = 800 * kLn2;
  // Upward from k0.
  double cut_up = std::exp(log_cut - unit - imp_up);
  double t = t0, off = 0.0;
  for (int k = k0; k < b; ++k) {
    meter.add(1);
    t *= law.up(r, k);
    if (rescale && t < 0x1p-800) {
      t = std::ldexp(t, 800);
      cut_up = std::ldexp(cut_up, 800);
      off -= kShift;
    }
    if (!(t > 0)) {
      drops.lost.add((b - k) * kTiny, unit + off + imp_up);
      break;
    }
    sink(k + 1, t, off);
    ++terms;
    if (concave && k + 1 >= mode && k + 1 < b) {
      const double rho = law.up(r, k + 1);
      if (rho < 1) {
        const double rest = std::min(t * rho / (1 - rho), t * (b - k - 1));
        if (rest < cut_up) {
          drops.pruned.add(rest, unit + off + imp_up);
          break;
        }
      }
    }
  }
  // Downward from k0.
  double cut_down = std::exp(log_cut - unit - imp_down);
  t = t0;
  off = 0.0;
  for (int k = k0; k > a; --k) {
    meter.add(1);
    t *= law.down(r, k);
    if (rescale && t < 0x1p-800) {
      t = std::ldexp(t, 800);
      cut_down = std::ldexp(cut_down, 800);
      off -= kShift;
    }
    if (!(t > 0)) {
      drops.lost.add((k - a) * kTiny, unit + off + imp_down);
      break;
    }
    sink(k - 1, t, off);
    ++terms;
    if (concave && k - 1 <= mode && k - 1 > a) {
      const double rho = law.down(r, k - 1);
      if (rho < 1) {
        const double rest = std::min(t * rho / (1 - rho), t * (k - 1 - a));
        if (rest < cut_down) {
          drops.pruned.add(rest, unit + off + imp_down);
          break;
        }
      }
    }
  }
  return terms;
}

// add_segment for a law that is not log-concave (the beta-binomial with a
// shape below 1).  Its terms need not fall geometrically beyond the mode, and
// a U-shaped law rises again towards the far end of a segment, so:
//   - k0 is the most probable count of the segment (law.peak), so that no
//     term exceeds the anchor;
//   - a walk stops early only where the law's bound on every ratio still to
//     come, up_bound or down_bound, is below 1 and the geometric remainder it
//     gives is below the cut;
//   - a term far below the anchor does not end the walk (the terms after it
//     may rise again): the walk carries it as t * 2^(-800 s), steps s back up
//     when the term recovers, and without `rescale` hands on the term in the
//     caller's units, adding a bound on its rounding below the double range
//     (one subnormal) to `lost`.
template <typename Law, typename Sink>
TALLYRANK_WALK
long add_segment_walk(const Law& law, int r, int a, int b, int k0, double anchor, double unit,
                      double log_cut, double imp_up, double imp_down, Drops& drops, bool rescale,
                      WorkMeter& meter, Sink sink) {
  const double t0 = std::exp(anchor - unit);
  if (std::isnan(t0)) {
    sink(k0, t0, 0.0);
    return 1;
  }
  if (t0 == 0) {  // k0 is the segment's largest term
    drops.lost.add((b - a + 1) * kTiny, unit + std::max(imp_up, imp_down));
    return 1;
  }
  sink(k0, t0, 0.0);
  long terms = 1;
  const double kShift = 800 * kLn2;
  for (int dir = 0; dir < 2; ++dir) {
    const bool upward = (dir == 0);
    const double imp = upward ? imp_up : imp_down;
    double cut = std::exp(log_cut - unit - imp);
    double t = t0;
    int shifts = 0;
    for (int k = k0; upward ? k < b : k > a; upward ? ++k : --k) {
      meter.add(1);
      const int next = upward ? k + 1 : k - 1;
      t *= upward ? law.up(r, k) : law.down(r, k);
      if (t < 0x1p-800 && t > 0) {
        t = std::ldexp(t, 800);
        cut = std::ldexp(cut, 800);
        ++shifts;
      } else if (shifts > 0 && t > 1) {
        t = std::ldexp(t, -800);
        cut = std::ldexp(cut, -800);
        --shifts;
      }
      if (!(t > 0)) {
        if (std::isnan(t)) {
          sink(next, t, 0.0);
        } else {
          const int left = upward ? b - k : k - a;
          drops.lost.add(left * kTiny, unit - shifts * kShift + imp);
        }
        break;
      }
      if (shifts == 0) {
        sink(next, t, 0.0);
      } else if (rescale) {
        sink(next, t, -shifts * kShift);
      } else {
        const double v = std::ldexp(t, -800 * shifts);
        if (v < DBL_MIN) drops.lost.add(kTiny, unit + imp);
        if (v > 0) sink(next, v, 0.0);
      }
      ++terms;
      const int rest_terms = upward ? b - next : next - a;
      if (rest_terms > 0) {
        const double rho = upward ? law.up_bound(r, next) : law.down_bound(r, next);
        if (rho < 1) {
          const double rest = std::min(t * rho / (1 - rho), t * rest_terms);
          if (rest < cut) {
            drops.pruned.add(rest, unit - shifts * kShift + imp);
            break;
          }
        }
      }
    }
  }
  return terms;
}

// The one sweep behind every statistic.  States are numbered 0..S-1 and
// exits 0..X-1; the caller describes the event by two functions:
//   route(s, r, emit): for a path in state s with r trials left, calls
//     emit(a, b, to) for disjoint segments [a, b] of the next cell's count,
//     `to` = a state (>= 0) or an exit (-1 - x); counts not emitted end the
//     path (they are outside the event); emit(a, b, to, stride) with
//     stride != 0 sends count k to the state to + stride (k - a), for events
//     whose state records how far a count went (the excess of a cell over a
//     level), each k its own state, from one anchor and one walk;
//   finish(s, c): where a path in state s ends when the last cell takes the
//     c trials left: an exit x >= 0, or -1 for none.
// A route may take the index i of the cell being added as a fourth argument,
// route(s, r, emit, i), for events whose bounds differ from cell to cell.
// Each state row keeps its own scale, the largest anchor among the terms
// that enter it, so a state whose every path is far below the others' (or
// below the double range) keeps full relative precision.  Exits are
// ScaledSums.  Returns the exits and the dropped-mass bound.
//
// With `log_domain`, state entries are logarithms, so that paths more than
// the double range apart within one state (a path that puts every trial into
// one cell, beside the bulk) are all kept; this costs a log and an exp per
// term and is used only when the ordinary run reports such losses.
//
// `importance(i, j)` bounds, as a log, how much a unit of mass in a state
// with j trials used, before cell i is added, can still add to the result
// (or `importance(s, i, j)`, the same for mass in state s, where s = -1
// stands for a segment spread over several states and must be weighed as
// any of them would be);
// it must be monotone in j
// (0 when any of it may reach the result; a union bound on the exits still
// to come when the result is a small exit mass).  Pruning weighs what it
// drops by it, so that a far tail is pruned as tightly as a near one.
struct SweepResult {
  std::vector<ScaledSum> exits;
  ScaledSum dropped;  // pruned: a bound that a smaller cut makes smaller
  ScaledSum lost;     // lost below the double range: only the log domain helps
};

inline double no_importance(int, int) { return 0.0; }

// importance(s, i, j) where the importance takes the state the mass is in
// (events whose states differ in what they still need: a path that has not
// yet seen a count it must see), importance(i, j) otherwise (the int 0
// prefers the first overload).
template <typename Importance>
auto call_importance(const Importance& importance, int s, int i, int j, int)
    -> decltype(importance(s, i, j)) {
  return importance(s, i, j);
}
template <typename Importance>
double call_importance(const Importance& importance, int, int i, int j, long) {
  return importance(i, j);
}

// Calls route(s, r, emit, i) where the route takes the cell index (the int
// 0 prefers this overload), route(s, r, emit) otherwise.
template <typename Route, typename Emit>
auto call_route(Route& route, int s, int r, Emit&& emit, int i, int)
    -> decltype(route(s, r, emit, i), void()) {
  route(s, r, emit, i);
}
template <typename Route, typename Emit>
void call_route(Route& route, int s, int r, Emit&& emit, int, long) {
  route(s, r, emit);
}

template <typename Model, typename Route, typename Finish, typename Importance>
SweepResult sweep(int n, const Model& model, int states, int exits, double log_cut,
                  bool log_domain, Route route, Finish finish, Importance importance) {
  SweepResult out;
  out.exits.resize(static_cast<size_t>(exits));
  const int m = model.cells();
  // Two rows per state, the current cell's and the next one's, sharing the
  // working memory.
  const Row blank(n, log_domain, 2 * states);
  std::vector<Row> cur(static_cast<size_t>(states), blank), next(cur.size(), blank);
  cur[0].put(0, log_domain ? 0.0 : 1.0);

  struct Segment {
    int s, j, a, b, to, k0;
    double log_w, anchor;
    int stride;  // 0: every count to `to`; else count k to to + stride (k - a)
  };
  std::vector<Segment> segs;
  std::vector<double> unit(static_cast<size_t>(states));
  WorkMeter meter;
  for (int i = 0; i + 1 < m; ++i) {
    const auto& law = model.law(i);
    if (law.is_nan()) {
      for (auto& x : out.exits) x.add(NAN, 0);
      return out;
    }
    // Pass 1: the segments, their anchors, and each state's new scale.
    segs.clear();
    std::fill(unit.begin(), unit.end(), -INFINITY);
    for (int s = 0; s < states; ++s) {
      const Row& S = cur[s];
      for (int j = S.lo(); j <= S.hi(); ++j) {
        meter.add(1);
        if (!S.nonzero(j)) continue;
        meter.add(kLogPointWork);
        const int r = n - j;
        const double log_w = S.log_at(j);
        call_route(route, s, r, [&](int a, int b, int to, int stride = 0) {
          // Counts outside the law's support carry nothing (draws without
          // replacement cannot take more balls than a colour has).
          const int a0 = a;
          a = std::max(a, law.lowest(r));
          b = std::min(b, law.highest(r));
          if (a > b) return;
          if (law.none() || law.certain()) {
            const int c = law.none() ? 0 : r;
            if (c < a || c > b) return;
            segs.push_back({s, j, c, c, to, c, log_w, log_w, 0});
            if (stride != 0 && to >= 0) segs.back().to = to + stride * (c - a0);
          } else {
            const int k0 = law.log_concave() ? std::min(std::max(law.mode(r), a), b)
                                             : law.peak(r, a, b);
            // A strided segment keeps the state of count a at `to`.
            const int first = (stride != 0 && to >= 0) ? to + stride * (a - a0) : to;
            segs.push_back({s, j, a, b, first, k0, log_w, log_w + law.log_point(r, k0),
                            (to >= 0) ? stride : 0});
          }
          const Segment& g = segs.back();
          if (g.stride != 0) {
            // No term of the segment exceeds its anchor.
            for (int k = g.a; k <= g.b; ++k) {
              double& u = unit[g.to + g.stride * (k - g.a)];
              u = std::max(u, g.anchor);
            }
            meter.add(g.b - g.a + 1);
          } else if (g.to >= 0) {
            unit[g.to] = std::max(unit[g.to], g.anchor);
          }
        }, i, 0);
      }
    }
    // Pass 2: the terms (each walk charges the meter as it goes).
    // The importance of mass in `state` along the two walks of segment g,
    // up and down from k0: importance is monotone in the trials used
    // (falling for exits above, rising for exits below), so its larger
    // value at the two ends of each walk bounds it along the walk.
    auto walk_importance = [&](int state, const Segment& g, double& up, double& down) {
      auto imp = [&](int x) { return call_importance(importance, state, i + 1, g.j + x, 0); };
      const double mid = imp(g.k0);
      up = (g.b > g.k0) ? std::max(mid, imp(g.b)) : mid;
      down = (g.a < g.k0) ? std::max(mid, imp(g.a)) : mid;
    };
    Drops drops;
    for (int t = 0; t < states; ++t)
      next[t].scale = (!log_domain && std::isfinite(unit[t])) ? unit[t] : 0.0;
    for (const Segment& g : segs) {
      const int r = n - g.j;
      if (g.a == g.b && (law.none() || law.certain())) {
        if (g.to < 0) out.exits[-1 - g.to].add(1.0, g.anchor);
        else if (log_domain) next[g.to].put(g.j + g.a, g.anchor);
        else next[g.to].put(g.j + g.a, std::exp(g.anchor - next[g.to].scale));
        continue;
      }
      if (g.to >= 0 && g.stride != 0) {
        // Each count has a state of its own: the walk runs in the units of
        // the anchor, and each term moves onto its state's scale (a factor
        // at most 1, as that scale is at least the anchor); a term that
        // underflows there is bounded by one subnormal of the state's scale.
        const int j = g.j;
        double imp_up, imp_down;
        walk_importance(-1, g, imp_up, imp_down);
        const double base = g.anchor;
        if (log_domain) {
          add_segment(law, r, g.a, g.b, g.k0, g.anchor, base, log_cut, imp_up, imp_down, drops,
                      true, meter, [&](int k, double v, double off) {
                        next[g.to + g.stride * (k - g.a)].put(j + k, base + off + std::log(v));
                      });
        } else {
          add_segment(law, r, g.a, g.b, g.k0, g.anchor, base, log_cut, imp_up, imp_down, drops,
                      false, meter, [&](int k, double v, double) {
                        Row& T = next[g.to + g.stride * (k - g.a)];
                        const double u = v * std::exp(base - T.scale);
                        if (u < DBL_MIN) drops.lost.add(kTiny, T.scale + std::max(imp_up, imp_down));
                        if (u > 0) T.put(j + k, u);
                      });
        }
        continue;
      }
      if (g.to >= 0) {
        Row& T = next[g.to];
        const int j = g.j;
        double imp_up, imp_down;
        walk_importance(g.to, g, imp_up, imp_down);
        if (log_domain) {
          const double base = g.anchor;
          add_segment(law, r, g.a, g.b, g.k0, g.anchor, base, log_cut, imp_up, imp_down, drops,
                      true, meter, [&](int k, double v, double off) {
                                T.put(j + k, base + off + std::log(v));
                              });
        } else {
          add_segment(law, r, g.a, g.b, g.k0, g.anchor, T.scale, log_cut, imp_up, imp_down,
                      drops, false, meter, [&](int k, double v, double) { T.put(j + k, v); });
        }
      } else {
        double sum = 0;
        add_segment(law, r, g.a, g.b, g.k0, g.anchor, g.anchor, log_cut, 0.0, 0.0, drops, false,
                    meter, [&](int, double v, double) { sum += v; });
        out.exits[-1 - g.to].add(sum, g.anchor);
      }
    }
    out.dropped.add(drops.pruned);
    out.lost.add(drops.lost);
    cur.swap(next);
    bool any = false;
    for (int s = 0; s < states; ++s) {
      next[s].clear();
      cur[s].trim(log_cut, [&](int j) { return call_importance(importance, s, i + 1, j, 0); },
                  out.dropped);
      cur[s].normalise();
      any = any || !cur[s].empty();
    }
    meter.add(1);
    // Progress: the cells left are taken to cost what the cells so far did.
    meter.expect(meter.done() * (m - 1) / (i + 1));
    if (!any) return out;
  }
  // The last cell takes what is left.
  for (int s = 0; s < states; ++s) {
    const Row& S = cur[s];
    for (int j = S.lo(); j <= S.hi(); ++j) {
      if (!S.nonzero(j)) continue;
      const int x = finish(s, n - j);
      if (x >= 0) out.exits[x].add(1.0, S.log_at(j));
    }
  }
  return out;
}

}  // namespace tallyrank

#endif
