// The events of the statistics, as small automata over the sweep (sweep.h).
//
// An event is a handful of states (inside the bounds, some count equal to a
// value seen, some count beyond a bound ...) and, for a path in a state with
// r trials left, the segments of the next cell's count that keep it in a
// state or end it in an exit; the last cell, which takes what is left, ends
// every path.  Each exit mass is a sum of positive terms, so a tail read from
// exits is never 1 minus something near 1, and a point probability is the
// mass of an event that hits the point.
#ifndef TALLYRANK_CORE_EVENTS_H
#define TALLYRANK_CORE_EVENTS_H

#include "sweep.h"

#include <algorithm>
#include <climits>

namespace tallyrank {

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
//
// With `last_free` the last cell stands for several cells taken together
// (range_merged.h) and its count is no cell's: the event is read from the
// other cells alone, the last one taking whatever is left.
template <typename Model>
SweepResult range_sweep(int n, const Model& model, int k, int d, bool want_upper,
                        double log_cut, bool log_domain, bool last_free = false) {
  enum { A0, A1, E0, E1 };
  const int top = k + d;
  // A path that has not yet seen a count of k needs a later cell to take
  // exactly k: its mass weighs at most the chance that one of them takes k
  // or fewer.  With the smaller cells first, that chance soon becomes
  // negligible, and the states that still wait for the floor are pruned
  // away instead of being carried, at full width, to the last cell.
  const ExitImportance later_floor = model.exit_importance(n, k + 1, false);
  auto importance = [&](int s, int i, int j) {
    return (s == A0 || s == E0) ? later_floor(i, j) : 0.0;
  };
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
        if (!last_free && c < k) return -1;
        const int t = last_free ? s : dest(s, c);
        return (t == A1) ? 0 : (t == E1) ? 1 : -1;
      },
      importance);
}

// P(every count in [a, b], some count equal to a (if need_a) and some equal
// to b (if need_b)) as exit 0: the point probabilities P(max = b) (a = 0,
// need_b), P(min = a) (b = n, need_a) and P(min = a, max = b).  Each is a sum
// of positive terms, exactly 0 where the event is impossible.  The states are
// the two flags "a seen" (bit 0) and "b seen" (bit 1).  `last_free` as for
// range_sweep.
template <typename Model>
SweepResult point_sweep(int n, const Model& model, int a, int b, bool need_a, bool need_b,
                        double log_cut, bool log_domain, bool last_free = false) {
  const int fa = need_a ? 1 : 0, fb = need_b ? 2 : 0;
  auto flags = [&](int c) { return (c == a ? fa : 0) | (c == b ? fb : 0); };
  // A path still waiting for a count of a needs a later cell to take a or
  // fewer; one waiting only for b, a later cell to take b or more.  (One
  // waiting for both is weighed by the first alone: a bound still, and
  // monotone in the trials used, as the sweep needs.)
  const bool wait_a = need_a && a < INT_MAX;  // (every count is at most INT_MAX)
  const ExitImportance later_a = model.exit_importance(n, wait_a ? a + 1 : a, false);
  const ExitImportance later_b = model.exit_importance(n, b - 1, true);
  auto importance = [&](int s, int i, int j) {
    if (wait_a && !(s & 1)) return later_a(i, j);
    if (need_b && !(s & 2)) return later_b(i, j);
    return 0.0;
  };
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
        if (last_free) return (s == (fa | fb)) ? 0 : -1;
        if (c < a || c > b) return -1;
        return ((s | flags(c)) == (fa | fb)) ? 0 : -1;
      },
      importance);
}

}  // namespace tallyrank

#endif
