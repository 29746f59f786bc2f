// Order statistics between the largest and the smallest count, occupancy
// numbers, and boxes with a bound per cell, for any model of sequential laws
// (the multinomial with any cell probabilities, draws without replacement,
// the Dirichlet-multinomial), each as events over the one sweep (sweep.h).
//
// The j-th largest count N_(j) and the number of cells holding at least t
// trials, C_t = #{i : N_i >= t}, are two views of one event:
//
//   N_(j) > x   exactly when   C_{x+1} >= j,
//
// so both rest on a sweep whose state is a counter of the cells counted so
// far (capped where the event is decided).  The counter leaves through an
// exit the first time it reaches the cap: that exit mass is a sum of positive
// terms (the probability that cell i is the cell that brings the count to j),
// and the mass still inside at the end is the other tail.  No tail is formed
// as 1 minus the other.
//
// Counting from the nearer end.  N_(j) is also the (m - j + 1)-th smallest
// count, and N_(j) <= x exactly when at least m - j + 1 cells hold at most x.
// The counter needs as many states as its cap, so each question is asked of
// the end where the cap is smaller: cells above x for j <= (m + 1) / 2,
// cells at or below x beyond.  The tail that is an exit mass at one end is
// the inside mass at the other; both are sums of positive terms.
//
// Point probabilities come from their own events, never from a difference
// of tails:
//   P(N_(j) = x) = P(#{N_i > x} < j  and  #{N_i >= x} >= j),
// a pair of counters (cells above x, cells at or above x); and
//   P(C_t = c)   = P(exactly c cells hold at least t),
// one counter that ends the path when it passes c.  An impossible value
// has no path, so its probability is exactly 0.
//
// Results are natural logarithms (-Inf for 0), certified like the largest
// count's (general.h): the bound on the mass dropped by pruning and lost
// below the double range is at most 1e-15 of the result, the run moving into
// the log domain when a result lies below the double range.
//
// Accuracy.  As for the bounded sweep: every term a product of positive
// numbers, every sum a sum of positive numbers, so a few ulps per operation
// along the longest chain (the anchor, a few hundred ratio steps, m sweep
// steps), plus the certified pruning bound.  Measured against exhaustive
// enumeration in long double (tests/core/occupancy_test.cpp): within 1e-13
// relative in both tails and points, exact zeros where impossible.
//
// Cost.  A sweep with S states costs about S times a bounded sweep (one
// P(max <= x)), less where states are empty: the tails of N_(j) and C_t take
// min(j, m - j + 1) states; the point of C_t = c takes min(c, m - c) + 1;
// the point of N_(j) about J (J + 3) / 2 with J = min(j, m - j + 1).
#ifndef TALLYRANK_CORE_OCCUPANCY_H
#define TALLYRANK_CORE_OCCUPANCY_H

#include "general.h"
#include "sweep.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tallyrank {

// ---- bounds on the exits still to come ----------------------------------------
// A tail that is an exit mass may be far below 1; pruning then weighs a unit
// of mass by the model's bound on how much of it can still leave (see sweep):
// for "some cell still to come holds more than b" it is the bound on exits
// above b, for "some cell still to come holds fewer than c" that on exits
// below c.  A unit of mass in a state that needs more than one such cell is
// bounded by the same.
//
// Where no exit can come any more the bound is 0, whose logarithm -Inf the
// sweep's scaled sums cannot take as a scale twice (exp(-Inf - -Inf) is NaN):
// it is given as exp(-1e4) instead, which weighs the mass as nothing all the
// same.
struct FiniteImportance {
  ExitImportance imp;
  double operator()(int i, int j) const { return std::max(imp(i, j), -1e4); }
};

// ---- the events -----------------------------------------------------------------
// Cells counted: those whose count lies in [lo, hi].
struct CountedSet {
  int lo, hi;
  bool has(int c) const { return lo <= c && c <= hi; }
};

// Exits of a counter event.
enum CounterExit { kBelowCap = 0, kCapReached = 1 };

// The number of cells whose count lies in `set`, capped at `cap` >= 1: exit 0
// is the probability that fewer than `cap` cells are counted, exit 1 that
// `cap` are, as the sum over i of the probability that cell i is the one that
// reaches the cap.  States 0..cap-1 are the count so far.
template <typename Model, typename Importance>
SweepResult counter_sweep(int n, const Model& model, CountedSet set, int cap, double log_cut,
                          bool log_domain, Importance importance) {
  return sweep(
      n, model, cap, 2, log_cut, log_domain,
      [&](int s, int, auto emit) {
        const int up = (s + 1 == cap) ? -1 - kCapReached : s + 1;
        emit(set.lo, set.hi, up);
        if (set.lo > 0) emit(0, set.lo - 1, s);
        if (set.hi < n) emit(set.hi + 1, n, s);
      },
      [&](int s, int c) { return (s + (set.has(c) ? 1 : 0) >= cap) ? kCapReached : kBelowCap; },
      importance);
}

// P(exactly c cells have their count in `set`) as exit 0: states 0..c are the
// count so far, and a path whose count passes c ends.
template <typename Model>
SweepResult exact_count_sweep(int n, const Model& model, CountedSet set, int c, double log_cut,
                              bool log_domain) {
  return sweep(
      n, model, c + 1, 1, log_cut, log_domain,
      [&](int s, int, auto emit) {
        if (s < c) emit(set.lo, set.hi, s + 1);
        if (set.lo > 0) emit(0, set.lo - 1, s);
        if (set.hi < n) emit(set.hi + 1, n, s);
      },
      [&](int s, int k) { return (s + (set.has(k) ? 1 : 0) == c) ? 0 : -1; }, no_importance);
}

// Two nested counters: `outer` counts the cells whose count lies in the
// interval `outer`, `inner` those in `outer` without its end point `edge`
// (so inner is outer minus one value).  Exit 0 is
//   P(inner count < cap and outer count >= cap),
// the probability that the cap-th value from the end of `outer` is `edge`.
// The states are (b, a): b = inner count (0..cap-1; a path that reaches cap
// ends), a = outer count capped at cap (b <= a).
template <typename Model>
SweepResult rank_point_sweep(int n, const Model& model, CountedSet outer, int edge, int cap,
                             double log_cut, bool log_domain) {
  // Index of state (b, a): rows b = 0..cap-1 of cap - b + 1 entries each.
  std::vector<int> first(static_cast<size_t>(cap) + 1, 0);
  for (int b = 0; b < cap; ++b) first[b + 1] = first[b] + (cap - b + 1);
  const int states = first[cap];
  std::vector<int> row(static_cast<size_t>(states));
  for (int b = 0; b < cap; ++b)
    for (int s = first[b]; s < first[b + 1]; ++s) row[s] = b;
  // Where a path in state s goes when a cell's count is in the inner set
  // (both counters move), at the edge (only the outer one) or outside.
  auto move = [&](int s, bool in_outer, bool at_edge) -> int {
    const int b = row[s], a = b + (s - first[b]);
    const int nb = b + ((in_outer && !at_edge) ? 1 : 0);
    const int na = std::min(cap, a + (in_outer ? 1 : 0));
    if (nb >= cap) return -1;
    return first[nb] + (na - nb);
  };
  // The three segments of counts: outside `outer` (at most two pieces), its
  // edge, and the rest of it.
  const int in_lo = (edge == outer.lo) ? outer.lo + 1 : outer.lo;
  const int in_hi = (edge == outer.hi) ? outer.hi - 1 : outer.hi;
  return sweep(
      n, model, states, 1, log_cut, log_domain,
      [&](int s, int, auto emit) {
        if (outer.lo > 0) emit(0, outer.lo - 1, s);
        if (outer.hi < n) emit(outer.hi + 1, n, s);
        const int e = move(s, true, true);
        if (e >= 0) emit(edge, edge, e);
        const int t = move(s, true, false);
        if (t >= 0 && in_lo <= in_hi) emit(in_lo, in_hi, t);
      },
      [&](int s, int c) {
        const int t = move(s, outer.has(c), c == edge);
        if (t < 0) return -1;
        const int b = row[t], a = b + (t - first[b]);
        return (a >= cap) ? 0 : -1;
      },
      no_importance);
}

// Exits of a box event: inside every cell's bounds, or the first cell out of
// its bounds leaves above its upper bound, or below its lower bound.
enum BoxExit { kInBox = 0, kAboveBox = 1, kBelowBox = 2 };

// P(lower_i <= N_i <= upper_i for every cell i) as exit 0, and the masses of
// the first exit above (1) and below (2); a cell whose lower bound exceeds
// its upper one has every count outside, the counts below its lower bound
// and at most its upper one counted below.  One state; the route reads the
// cell's own bounds.
template <typename Model>
SweepResult box_sweep(int n, const Model& model, const std::vector<int>& lower,
                      const std::vector<int>& upper, double log_cut, bool log_domain) {
  const int m = model.cells();
  auto exit_of = [&](int i, int c) {
    return (c > upper[i]) ? kAboveBox : (c < lower[i]) ? kBelowBox : kInBox;
  };
  return sweep(
      n, model, 1, 3, log_cut, log_domain,
      [&](int, int r, auto emit, int i) {
        const int lo = std::max(lower[i], 0), hi = std::min(upper[i], r);
        if (lo <= hi) emit(lo, hi, 0);
        if (upper[i] < r) emit(std::max(upper[i] + 1, 0), r, -1 - kAboveBox);
        if (lower[i] > 0) emit(0, std::min(std::min(lower[i] - 1, upper[i]), r), -1 - kBelowBox);
      },
      [&](int, int c) { return exit_of(m - 1, c); }, no_importance);
}

// ---- certified results ------------------------------------------------------------
// log of exit `x` of the sweeps `run(log_cut, log_domain)` gives, certified.
template <typename Run>
double certified_exit(Run run, int x) {
  return certified([&](double log_cut, bool log_domain, double& pruned, double& lost) {
    SweepResult r = run(log_cut, log_domain);
    pruned = r.dropped.log();
    lost = r.lost.log();
    return r.exits[x].log();
  });
}

// log P(N_(j) <= x) (upper = false) or log P(N_(j) > x) (upper = true), N_(j)
// the j-th largest of the m counts (j = 1 the largest, j = m the smallest),
// 1 <= j <= m, x any whole number.  NaN for a model without cells or j out
// of range.
template <typename Model>
double log_order_tail(int n, const Model& model, int j, int x, bool upper) {
  const int m = model.cells();
  if (m < 1 || j < 1 || j > m || n < 0) return NAN;
  const double one = 0.0, zero = -INFINITY;
  if (x < 0) return upper ? one : zero;
  if (x >= n) return upper ? zero : one;
  // Impossible events end here rather than in a sweep that finds nothing:
  // j cells above x need j (x + 1) trials, and m cells at most x hold m x.
  if (static_cast<int64_t>(j) * (x + 1) > n) return upper ? zero : one;
  if (j == 1 && static_cast<int64_t>(m) * x < n) return upper ? one : zero;
  const int from_bottom = m - j + 1;
  if (j <= from_bottom) {
    // N_(j) > x  <=>  at least j cells hold more than x.
    const CountedSet set{x + 1, n};
    if (upper)
      return certified_exit([&](double c, bool l) {
        return counter_sweep(n, model, set, j, c, l, FiniteImportance{model.exit_importance(n, x, true)});
      }, kCapReached);
    return certified_exit([&](double c, bool l) {
      return counter_sweep(n, model, set, j, c, l, no_importance);
    }, kBelowCap);
  }
  // N_(j) <= x  <=>  at least m - j + 1 cells hold at most x.
  const CountedSet set{0, x};
  if (upper)
    return certified_exit([&](double c, bool l) {
      return counter_sweep(n, model, set, from_bottom, c, l, no_importance);
    }, kBelowCap);
  return certified_exit([&](double c, bool l) {
    return counter_sweep(n, model, set, from_bottom, c, l, FiniteImportance{model.exit_importance(n, x + 1, false)});
  }, kCapReached);
}

// log P(N_(j) = x), a sum of positive terms, exactly -Inf where impossible.
template <typename Model>
double log_order_point(int n, const Model& model, int j, int x) {
  const int m = model.cells();
  if (m < 1 || j < 1 || j > m || n < 0) return NAN;
  if (x < 0 || x > n) return -INFINITY;
  if (static_cast<int64_t>(j) * x > n) return -INFINITY;          // j cells of at least x
  if (j == 1 && static_cast<int64_t>(m) * x < n) return -INFINITY;  // m cells of at most x
  const int from_bottom = m - j + 1;
  if (j <= from_bottom)  // fewer than j cells above x, at least j at or above it
    return certified_exit([&](double c, bool l) {
      return rank_point_sweep(n, model, CountedSet{x, n}, x, j, c, l);
    }, 0);
  // fewer than m - j + 1 cells below x, at least m - j + 1 at or below it
  return certified_exit([&](double c, bool l) {
    return rank_point_sweep(n, model, CountedSet{0, x}, x, from_bottom, c, l);
  }, 0);
}

// The number of cells holding at least t trials, C_t (t >= 0 whole):
// log P(C_t <= c) (upper = false) or log P(C_t > c) (upper = true), from
// C_t > c  <=>  N_(c+1) > t - 1.
template <typename Model>
double log_occupancy_tail(int n, const Model& model, int t, int c, bool upper) {
  const int m = model.cells();
  if (m < 1 || t < 0 || n < 0) return NAN;
  if (c < 0) return upper ? 0.0 : -INFINITY;
  if (c >= m) return upper ? -INFINITY : 0.0;
  return log_order_tail(n, model, c + 1, t - 1, upper);
}

// log P(C_t = c): one counter of the cells holding at least t trials, or of
// those holding fewer (m - c of them), whichever needs fewer states.
template <typename Model>
double log_occupancy_point(int n, const Model& model, int t, int c) {
  const int m = model.cells();
  if (m < 1 || t < 0 || n < 0) return NAN;
  if (c < 0 || c > m) return -INFINITY;
  if (static_cast<int64_t>(c) * t > n) return -INFINITY;  // c cells of at least t
  if (t == 0) return (c == m) ? 0.0 : -INFINITY;          // every cell holds at least 0
  if (c <= m - c)
    return certified_exit([&](double cut, bool l) {
      return exact_count_sweep(n, model, CountedSet{t, n}, c, cut, l);
    }, 0);
  return certified_exit([&](double cut, bool l) {
    return exact_count_sweep(n, model, CountedSet{0, t - 1}, m - c, cut, l);
  }, 0);
}

// log P(lower_i <= N_i <= upper_i for every i) (outside = false) or log P(some
// count outside its bounds) (outside = true), the latter the sum of the first
// exits above and below.  Bounds are whole numbers, one per cell (any value:
// those beyond [0, n] are clamped).
template <typename Model>
double log_box(int n, const Model& model, std::vector<int> lower, std::vector<int> upper,
               bool outside) {
  const int m = model.cells();
  if (m < 1 || n < 0 || static_cast<int>(lower.size()) != m ||
      static_cast<int>(upper.size()) != m)
    return NAN;
  int64_t lo_sum = 0, hi_sum = 0;
  bool empty = false;
  for (int i = 0; i < m; ++i) {
    lower[i] = std::max(lower[i], 0);
    upper[i] = std::min(upper[i], n);
    if (lower[i] > upper[i]) empty = true;
    lo_sum += lower[i];
    hi_sum += upper[i];
  }
  // No count vector inside: the event is impossible.  Every count inside
  // (each interval the whole [0, n]): certain.
  if (empty || lo_sum > n || hi_sum < n) return outside ? 0.0 : -INFINITY;
  bool whole = true;
  for (int i = 0; i < m; ++i) whole = whole && lower[i] == 0 && upper[i] == n;
  if (whole) return outside ? -INFINITY : 0.0;
  return certified([&](double log_cut, bool log_domain, double& pruned, double& lost) {
    SweepResult r = box_sweep(n, model, lower, upper, log_cut, log_domain);
    pruned = r.dropped.log();
    lost = r.lost.log();
    if (!outside) return r.exits[kInBox].log();
    ScaledSum out = r.exits[kAboveBox];
    out.add(r.exits[kBelowBox]);
    return out.log();
  });
}

}  // namespace tallyrank

#endif
