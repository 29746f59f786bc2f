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
// Scale.  All state vectors of a sweep share one scale exponent E (true value
// = stored value * exp(E)); when the largest entry leaves [2^-500, 2^500] the
// entries are multiplied by a power of two, which is exact.  Results are
// ScaledSums, so probabilities far below the smallest double keep their
// logarithms.
#ifndef TALLYRANK_CORE_SWEEP_H
#define TALLYRANK_CORE_SWEEP_H

#include "host.h"
#include "laws.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace tallyrank {

const double kLn2 = 0.693147180559945309417232121458;

// A sum of positive terms, held as v * exp(s).  Terms arrive as (value,
// scale) pairs meaning value * exp(scale).  NaN terms make the sum NaN.
struct ScaledSum {
  double v = 0.0, s = 0.0;
  void add(double value, double scale) {
    if (std::isnan(value)) {
      v = NAN;
      return;
    }
    if (!(value > 0) || std::isnan(v)) return;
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
  double log() const { return std::log(v) + s; }  // -Inf for an empty sum
  double value() const { return v * std::exp(s); }
  bool zero() const { return v == 0; }
};

// log(exp(a) - exp(b)) for a >= b; -Inf when the difference is not positive.
inline double log_diff(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return NAN;
  if (!(a > b)) return -INFINITY;
  if (b == -INFINITY) return a;
  return a + std::log1p(-std::exp(b - a));
}

// The working rows of one evaluation are `rows` vectors of n + 1 doubles.
// Refuse, before allocating, a size whose rows would take more than their
// share of the machine's memory: the system would otherwise end the host.
inline void check_row_memory(int n, int rows) {
  const double need = rows * (static_cast<double>(n) + 1.0) * sizeof(double);
  const double have = physical_memory_bytes();
  if (have > 0 && need > memory_limit(MemoryShare::working_rows)) {
    throw resource_error(format("size = %d needs %.1f GB of working memory for this method, "
                                "more than half of this machine's %.1f GB",
                                n, need / 1073741824.0, have / 1073741824.0));
  }
}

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
// 2^800 whenever t gets that small.  Returns the number of terms.
//
// Accuracy: the anchor has the law's accuracy (a few ulps); every other term
// is the anchor times a product of ratios, each adding at most about 2 ulps,
// so a term t steps from the anchor has relative error at most about 2 t eps
// (in practice about sqrt(t) eps, as the roundings are independent).
const double kTiny = 4.9406564584124654e-324;  // the smallest subnormal

struct Drops {
  ScaledSum pruned, lost;
};

template <typename Law, typename Sink>
long add_segment_walk(const Law& law, int r, int a, int b, int k0, double anchor, double unit,
                      double log_cut, double imp_up, double imp_down, Drops& drops, bool rescale,
                      Sink sink);

template <typename Law, typename Sink>
long add_segment(const Law& law, int r, int a, int b, int k0, double anchor, double unit,
                 double log_cut, double imp_up, double imp_down, Drops& drops, bool rescale,
                 Sink sink) {
  if (!law.log_concave())
    return add_segment_walk(law, r, a, b, k0, anchor, unit, log_cut, imp_up, imp_down, drops,
                            rescale, sink);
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
long add_segment_walk(const Law& law, int r, int a, int b, int k0, double anchor, double unit,
                      double log_cut, double imp_up, double imp_down, Drops& drops, bool rescale,
                      Sink sink) {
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

// One state vector of a sweep: entries v[j] with true value v[j] * exp(scale)
// (or, in the log domain, exp(v[j])), zero outside the window [lo, hi].
inline double log_add(double a, double b) {
  if (a == -INFINITY) return b;
  if (b == -INFINITY) return a;
  return std::max(a, b) + std::log1p(std::exp(-std::fabs(a - b)));
}

struct StateRow {
  std::vector<double> v;
  int lo = 1, hi = 0;  // empty
  double scale = 0.0;
  bool logs = false;  // entries are natural logs
  double zero() const { return logs ? -INFINITY : 0.0; }
  void reset(int n) {
    if (v.empty()) v.assign(static_cast<size_t>(n) + 1, zero());
    for (int j = lo; j <= hi; ++j) v[j] = zero();
    lo = n + 1;
    hi = -1;
  }
  void put(int j, double t) {
    v[j] = logs ? log_add(v[j], t) : v[j] + t;
    if (j < lo) lo = j;
    if (j > hi) hi = j;
  }
  bool empty() const { return lo > hi; }
  bool nonzero(int j) const { return logs ? v[j] > -INFINITY : v[j] != 0; }
  double log_at(int j) const { return logs ? v[j] : std::log(v[j]) + scale; }
  // Drops entries at both ends of the window while their total, each weighted
  // by its importance exp(imp(j)), stays below exp(log_cut) (absolute); adds
  // the weighted total to `dropped`.
  template <typename Importance>
  void trim(double log_cut, Importance imp, ScaledSum& dropped) {
    const double unit = log_cut;
    auto val = [&](int j) {
      return std::exp((logs ? v[j] : std::log(v[j]) + scale) + imp(j) - log_cut);
    };
    const double cut = 1.0;
    double gone = 0;
    while (lo <= hi && gone + val(lo) < cut) {
      gone += val(lo);
      v[lo++] = zero();
    }
    while (lo <= hi && gone + val(hi) < cut) {
      gone += val(hi);
      v[hi--] = zero();
    }
    if (lo > hi) {  // nothing left: restore an empty window
      lo = static_cast<int>(v.size());
      hi = -1;
    }
    dropped.add(gone, unit);
  }
  // Brings the largest entry into [1/2, 1) by a power of two (exact).
  void normalise() {
    if (logs) return;
    double big = 0;
    for (int j = lo; j <= hi; ++j) big = std::max(big, v[j]);
    if (!(big > 0) || std::isinf(big)) return;
    int e;
    std::frexp(big, &e);
    if (e == 0) return;
    for (int j = lo; j <= hi; ++j) v[j] = std::ldexp(v[j], -e);
    scale += e * kLn2;
  }
};

// The one sweep behind every statistic.  States are numbered 0..S-1 and
// exits 0..X-1; the caller describes the event by two functions:
//   route(s, r, emit): for a path in state s with r trials left, calls
//     emit(a, b, to) for disjoint segments [a, b] of the next cell's count,
//     `to` = a state (>= 0) or an exit (-1 - x); counts not emitted end the
//     path (they are outside the event);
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
// with j trials used, before cell i is added, can still add to the result;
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
  check_row_memory(n, 2 * states);
  std::vector<StateRow> cur(static_cast<size_t>(states)), next(cur.size());
  for (auto& s : cur) s.logs = log_domain, s.reset(n);
  for (auto& s : next) s.logs = log_domain, s.reset(n);
  cur[0].put(0, log_domain ? 0.0 : 1.0);

  struct Segment {
    int s, j, a, b, to, k0;
    double log_w, anchor;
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
      const StateRow& S = cur[s];
      for (int j = S.lo; j <= S.hi; ++j) {
        if (!S.nonzero(j)) continue;
        const int r = n - j;
        const double log_w = S.log_at(j);
        call_route(route, s, r, [&](int a, int b, int to) {
          // Counts outside the law's support carry nothing (draws without
          // replacement cannot take more balls than a colour has).
          a = std::max(a, law.lowest(r));
          b = std::min(b, law.highest(r));
          if (a > b) return;
          if (law.none() || law.certain()) {
            const int c = law.none() ? 0 : r;
            if (c < a || c > b) return;
            segs.push_back({s, j, c, c, to, c, log_w, log_w});
          } else {
            const int k0 = law.log_concave() ? std::min(std::max(law.mode(r), a), b)
                                             : law.peak(r, a, b);
            segs.push_back({s, j, a, b, to, k0, log_w, log_w + law.log_point(r, k0)});
          }
          if (to >= 0) unit[to] = std::max(unit[to], segs.back().anchor);
        }, i, 0);
      }
    }
    // Pass 2: the terms.
    long work = 0;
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
      if (g.to >= 0) {
        // Importance is monotone in the trials used (falling for exits
        // above, rising for exits below), so its larger value at the two
        // ends of each walk bounds it along the walk.
        StateRow& T = next[g.to];
        const int j = g.j;
        const double imp_mid = importance(i + 1, j + g.k0);
        const double imp_up = (g.b > g.k0) ? std::max(imp_mid, importance(i + 1, j + g.b)) : imp_mid;
        const double imp_down =
            (g.a < g.k0) ? std::max(imp_mid, importance(i + 1, j + g.a)) : imp_mid;
        if (log_domain) {
          const double base = g.anchor;
          work += add_segment(law, r, g.a, g.b, g.k0, g.anchor, base, log_cut, imp_up, imp_down,
                              drops, true, [&](int k, double v, double off) {
                                T.put(j + k, base + off + std::log(v));
                              });
        } else {
          work += add_segment(law, r, g.a, g.b, g.k0, g.anchor, T.scale, log_cut, imp_up,
                              imp_down, drops, false,
                              [&](int k, double v, double) { T.put(j + k, v); });
        }
      } else {
        double sum = 0;
        work += add_segment(law, r, g.a, g.b, g.k0, g.anchor, g.anchor, log_cut, 0.0, 0.0,
                            drops, false, [&](int, double v, double) { sum += v; });
        out.exits[-1 - g.to].add(sum, g.anchor);
      }
    }
    out.dropped.add(drops.pruned);
    out.lost.add(drops.lost);
    cur.swap(next);
    bool any = false;
    for (int s = 0; s < states; ++s) {
      next[s].reset(n);
      cur[s].trim(log_cut, [&](int j) { return importance(i + 1, j); }, out.dropped);
      cur[s].normalise();
      any = any || !cur[s].empty();
    }
    meter.add(work + 1);
    if (!any) return out;
  }
  // The last cell takes what is left.
  for (int s = 0; s < states; ++s) {
    const StateRow& S = cur[s];
    for (int j = S.lo; j <= S.hi; ++j) {
      if (!S.nonzero(j)) continue;
      const int x = finish(s, n - j);
      if (x >= 0) out.exits[x].add(1.0, S.log_at(j));
    }
  }
  return out;
}

// Masses of the event "every count in [a, b]" (0 <= a <= b): exit 0 is the
// probability that every count lies in [a, b], exit 1 that the first count
// to leave the bounds leaves above, exit 2 below.
enum BoundedExit { kInside = 0, kAbove = 1, kBelow = 2 };

template <typename Model, typename Importance>
SweepResult bounded_sweep(int n, const Model& model, int a, int b, double log_cut,
                          bool log_domain, Importance importance) {
  return sweep(
      n, model, 1, 3, log_cut, log_domain,
      [&](int, int r, auto emit) {
        emit(a, std::min(b, r), 0);
        if (b < r) emit(b + 1, r, -1 - kAbove);
        if (a > 0) emit(0, std::min(a - 1, r), -1 - kBelow);
      },
      [&](int, int c) { return (c > b) ? kAbove : (c < a) ? kBelow : kInside; }, importance);
}

// P(min = k and range <= d) (exit 0) and, when `want_upper`, P(min = k and
// range > d) (exit 1).  The states remember whether some count equals k
// (A1, E1) or not (A0, E0), and whether some count has exceeded k + d (E0,
// E1) or not (A0, A1); a count below k ends the path.
template <typename Model>
SweepResult range_sweep(int n, const Model& model, int k, int d, bool want_upper,
                        double log_cut, bool log_domain) {
  enum { A0, A1, E0, E1 };
  const int top = k + d;
  // The state a path in state s moves to when a cell takes c >= k trials.
  auto dest = [&](int s, int c) -> int {
    const bool hit = (s == A1 || s == E1 || c == k);
    const bool over = (s == E0 || s == E1 || c > top);
    return over ? (hit ? E1 : E0) : (hit ? A1 : A0);
  };
  return sweep(
      n, model, want_upper ? 4 : 2, 2, log_cut, log_domain,
      [&](int s, int r, auto emit) {
        auto go = [&](int a, int b) {
          const int t = dest(s, a);
          if (want_upper || t == A0 || t == A1) emit(a, b, t);
        };
        if (k > r) return;
        go(k, k);
        if (s == A0 || s == A1) {
          if (d > 0) go(k + 1, std::min(top, r));
          if (want_upper && top < r) go(top + 1, r);
        } else {
          go(k + 1, r);
        }
      },
      [&](int s, int c) {
        if (c < k) return -1;
        const int t = dest(s, c);
        return (t == A1) ? 0 : (t == E1) ? 1 : -1;
      },
      no_importance);
}

// P(every count in [a, b], some count equal to a (if need_a) and some equal
// to b (if need_b)) as exit 0: the point probabilities P(max = b) (a = 0,
// need_b), P(min = a) (b = n, need_a) and P(min = a, max = b).  Each is a sum
// of positive terms, exactly 0 where the event is impossible.  The states are
// the two flags "a seen" (bit 0) and "b seen" (bit 1).
template <typename Model>
SweepResult point_sweep(int n, const Model& model, int a, int b, bool need_a, bool need_b,
                        double log_cut, bool log_domain) {
  const int fa = need_a ? 1 : 0, fb = need_b ? 2 : 0;
  auto flags = [&](int c) { return (c == a ? fa : 0) | (c == b ? fb : 0); };
  return sweep(
      n, model, 4, 1, log_cut, log_domain,
      [&](int s, int r, auto emit) {
        if (a > r) return;
        emit(a, a, s | flags(a));
        if (b > a) {
          if (b - 1 > a) emit(a + 1, std::min(b - 1, r), s);
          if (b <= r) emit(b, b, s | flags(b));
        }
      },
      [&](int s, int c) {
        if (c < a || c > b) return -1;
        return ((s | flags(c)) == (fa | fb)) ? 0 : -1;
      },
      no_importance);
}

}  // namespace tallyrank

#endif
