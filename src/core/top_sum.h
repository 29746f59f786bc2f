// The sum of the J largest counts, T_J = N_(1) + ... + N_(J), for any model
// of sequential laws (the multinomial with any cell probabilities, draws
// without replacement, the Dirichlet-multinomial), in both tails and points,
// each a sum of positive terms.
//
// The maths.  Let t = N_(J), the J-th largest count.  The J largest counts
// are the a < J cells above t and J - a cells at t, so
//
//   T_J = J t + E_t,   E_t = sum_i (N_i - t)^+  (the excess over t),
//
// and splitting by the value of t,
//
//   P(T_J <= s) = sum_{t <= s/J} P(N_(J) = t, E_t <= s - J t),
//   P(T_J >  s) = P(N_(J) > floor(s/J)) + sum_{t <= s/J} P(N_(J) = t, E_t > s - J t),
//   P(T_J =  s) = sum_{t <= s/J} P(N_(J) = t, E_t = s - J t).
//
// Each term is an event of the sweep (sweep.h) for a fixed t: beside the
// trials used, the state carries a = the cells above t so far (a path that
// reaches J ends: then N_(J) > t), c = the cells at or above t so far, capped
// at J (the event needs c = J at the end: then N_(J) >= t), and e = the
// excess so far, which a cell above t raises by its count minus t.  For
// E <= B and E = B a path whose excess passes B ends; for E > B the value
// B + 1 stands for "more than B" and absorbs.  A count above t moves e by
// its own amount, so the cell's counts above t form one strided segment of
// the sweep (each count to its own excess), from one anchor and one walk.
//
// From the other end.  With K = m - J, T_J = n - S_K, S_K the sum of the K
// smallest counts; with u = N_(J+1), the K-th smallest count, S_K = K u - D_u,
// D_u = sum_i (u - N_i)^+ (the deficit under u), so
//
//   T_J <= s  <=>  D_u <= K u - (n - s),
//
// the same events mirrored (cells below u, deficits), and the terms with
// K u < n - s, where every deficit qualifies for T_J > s, are together
// P(N_(J+1) < ceil((n - s) / K)), one order-statistic tail (occupancy.h).
// The state needs about min(J, K)^2 / 2 rows per value of the excess, so
// each question is asked from the end with the smaller count.
//
// Summing over t.  The terms are taken in decreasing order of a bound on
// P(N_(J) = t), the smaller of two union bounds of the cells' Chernoff
// bounds (at least J cells at or above t: one of any m - J + 1 cells is; at
// most J - 1 above: one of any J cells is at or below t), and once the
// bounds of the terms left add up to less than 1e-16 of the sum so far, they
// count as dropped mass (general.h, log_sum_in_order).  A model without such
// bounds (the Dirichlet-multinomial) takes every t.
//
// Accuracy.  Every term is a product of positive numbers and every sum adds
// positive numbers: a few ulps per operation along the longest chain (the
// law's anchor, a few hundred ratio steps, m sweep steps, the sum over t).
// The pruned and skipped mass is certified below 1e-15 of the result, the
// sweeps moving into the log domain for results below the double range, so
// both tails and the points keep full relative precision; an impossible
// value has no path and is exactly 0.  Measured against exhaustive
// enumeration in long double (tests/core/top_sum_test.cpp) and exact
// rational arithmetic (tests/testthat/test-Jlarge-general.R): within 1e-12
// relative in both tails and points, far below the double range included.
//
// Cost.  A term has about (J + 1) + (J^2 + J) / 2 (B + 1) states for an
// excess bound B (J the smaller of J and m - J), each a row of the
// sweep's width, and a strided segment per row walks the counts above t; so
// a term costs about J^2 B / 2 bounded sweeps at worst, far less where the
// rows are empty (the excess of a state rarely spreads over all of [0, B]).
// The terms that matter are the values of N_(J) within the pruning
// tolerance, a few tens of standard deviations.
#ifndef TALLYRANK_CORE_TOP_SUM_H
#define TALLYRANK_CORE_TOP_SUM_H

#include "general.h"
#include "occupancy.h"
#include "sweep.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace tallyrank {

// What a term asks of the excess E: at most B, at least B, or exactly B.
enum class ExcessEvent { at_most, at_least, exactly };

// The states of one term: (a, c, e) with a cells beyond the level (0 <= a <
// J), c = min(cells at or beyond it, J) (a <= c <= J) and e the excess or
// deficit so far, 0 <= e <= top (e = 0 when a = 0: no cell beyond yet).
class TopSumStates {
 public:
  TopSumStates(int J, int top) : J_(J), top_(top) {
    first_.assign(static_cast<size_t>(J) + 1, 0);
    first_[1] = J + 1;  // a = 0: c = 0..J, e = 0
    for (int a = 1; a < J; ++a) first_[a + 1] = first_[a] + (J - a + 1) * (top + 1);
  }
  int count() const { return first_[J_]; }
  int index(int a, int c, int e) const {
    if (a == 0) return c;
    return first_[a] + (c - a) * (top_ + 1) + e;
  }
  void decode(int s, int& a, int& c, int& e) const {
    if (s <= J_) {
      a = 0, c = s, e = 0;
      return;
    }
    a = 1;
    while (s >= first_[a + 1]) ++a;
    const int off = s - first_[a];
    c = a + off / (top_ + 1);
    e = off % (top_ + 1);
  }

 private:
  int J_, top_;
  std::vector<int> first_;
};

// The term P(N_(J) = t, E_t in the event) (from_top), or mirrored,
// P(N_[J] = t, D_t in the event) with N_[J] the J-th smallest count and
// D_t = sum_i (t - N_i)^+ (from the bottom), as exit 0 of a sweep.  J >= 1,
// t >= 0, B >= 0 (B >= 1 for at_least).
template <typename Model>
SweepResult top_sum_term_sweep(int n, const Model& model, int J, int t, bool from_top,
                               ExcessEvent event, int B, double log_cut, bool log_domain) {
  const int top = B;  // for at_least, B itself stands for "B or more"
  const TopSumStates st(J, top);
  std::vector<int> A(static_cast<size_t>(st.count())), C(A.size()), E(A.size());
  for (int s = 0; s < st.count(); ++s) st.decode(s, A[s], C[s], E[s]);
  // The excess a count k adds beyond the level (0 for a count not beyond).
  auto beyond = [&](int k) { return from_top ? k - t : t - k; };
  // The state after a cell with count k, or -1 where the path ends.
  auto step = [&](int s, int k) -> int {
    const int a = A[s], c = C[s], e = E[s];
    const int x = beyond(k);
    if (x < 0) return s;
    const int c2 = std::min(c + 1, J);
    if (x == 0) return st.index(a, c2, e);
    if (a + 1 >= J) return -1;
    int e2 = e + x;
    if (e2 > top) {
      if (event != ExcessEvent::at_least) return -1;
      e2 = top;
    }
    return st.index(a + 1, c2, e2);
  };
  auto accept = [&](int s) {
    if (s < 0 || C[s] < J) return false;
    switch (event) {
      case ExcessEvent::at_most: return E[s] <= B;
      case ExcessEvent::at_least: return E[s] >= B;
      case ExcessEvent::exactly: return E[s] == B;
    }
    return false;
  };
  return sweep(
      n, model, st.count(), 1, log_cut, log_domain,
      [&](int s, int, auto emit) {
        const int a = A[s], c = C[s], e = E[s];
        const int c2 = std::min(c + 1, J);
        // Not beyond the level, and at it.
        if (from_top) {
          if (t > 0) emit(0, t - 1, s);
        } else {
          emit(t + 1, n, s);
        }
        emit(t, t, st.index(a, c2, e));
        if (a + 1 >= J) return;
        // Beyond it by x = 1 .. room to the excess states e + x, and (at
        // least) by more to the absorbing top.
        const int room = top - e;  // x <= room keeps e + x <= top
        const bool absorb = event == ExcessEvent::at_least;
        const int xmax = absorb ? room - 1 : room;  // strided part: e + x < top when absorbing
        if (xmax >= 1) {
          // (From the bottom the counts t - xmax .. t - 1 go to e + xmax
          // .. e + 1, stride -1; the sweep moves the first state along when
          // it clamps the segment to the law's support.)
          if (from_top) emit(t + 1, t + xmax, st.index(a + 1, c2, e + 1), 1);
          else if (t >= 1) emit(t - xmax, t - 1, st.index(a + 1, c2, e + xmax), -1);
        }
        if (absorb) {
          const int xa = std::max(room, 1);  // from here on, the top
          if (from_top) emit(t + xa, n, st.index(a + 1, c2, top));
          else if (t - xa >= 0) emit(0, t - xa, st.index(a + 1, c2, top));
        }
      },
      [&](int s, int k) { return accept(step(s, k)) ? 0 : -1; }, no_importance);
}

// Chernoff bound, as a log, on P(N_(j) = t), the j-th largest count (j >= 1),
// from the model's shares; 0 (no bound) for a model without them.
template <typename Model>
double log_order_point_bound(int n, const Model& model, int j, int t) {
  if (!model.bounded()) return 0.0;
  std::vector<double> p = model.shares();
  const int m = static_cast<int>(p.size());
  std::sort(p.begin(), p.end());
  // At least j cells hold t or more: one of the m - j + 1 smallest shares does.
  double ge = 0;
  for (int i = 0; i < m - j + 1; ++i) ge += std::exp(log_chernoff(n, p[i], t, false));
  // At most j - 1 cells hold more than t: one of the j largest holds t or less.
  double le = 0;
  for (int i = m - j; i < m; ++i) le += std::exp(log_chernoff(n, p[i], t, true));
  return std::min(0.0, std::log(std::min(ge, le)));
}

enum class TopSumQuery { lower, upper, point };

// log P(T_J <= s) (lower), log P(T_J > s) (upper) or log P(T_J = s) (point),
// T_J the sum of the J largest of the m counts, 1 <= J < m, s whole.  NaN for
// arguments out of range.  Values outside [0, n] need no sweep.
template <typename Model>
double log_top_sum(int n, const Model& model, int J, int s, TopSumQuery q) {
  const int m = model.cells();
  if (m < 1 || J < 1 || J >= m || n < 0) return NAN;
  const double zero = -INFINITY;
  if (s < 0) return (q == TopSumQuery::upper) ? 0.0 : zero;
  if (s >= n) {
    if (q == TopSumQuery::point && s > n) return zero;
    if (q == TopSumQuery::lower) return 0.0;
    if (q == TopSumQuery::upper) return zero;
  }
  const int K = m - J;
  const bool from_top = J <= K;
  const int L = from_top ? J : K;  // the count the event's counters reach
  // The level's rank among the largest counts: N_(J) from the top, N_(J+1)
  // (the K-th smallest) from the bottom.
  const int rank = from_top ? J : J + 1;
  // The levels, the budget at each and the event on the excess:
  //   from the top:    t <= s / J,  budget s - J t;
  //   from the bottom: K u >= n - s, budget K u - (n - s) on the deficit.
  int tlo, thi;
  double extra_log = -INFINITY;
  if (from_top) {
    tlo = 0;
    thi = std::min(s / J, n / J);
    if (q == TopSumQuery::upper) extra_log = log_order_tail(n, model, J, s / J, true);
  } else {
    const int need = n - s;  // > 0
    tlo = (need + K - 1) / K;
    thi = n / (J + 1);
    if (q == TopSumQuery::upper && tlo > 0)
      extra_log = log_order_tail(n, model, J + 1, tlo - 1, false);
  }
  auto budget = [&](int t) -> int64_t {
    return from_top ? static_cast<int64_t>(s) - static_cast<int64_t>(J) * t
                    : static_cast<int64_t>(K) * t - (n - s);
  };
  // At either end T_J <= s is "the excess (deficit) at most B"; T_J > s is
  // "at least B + 1".
  auto event_of = [&](ExcessEvent& ev, int64_t& b, int t) {
    b = budget(t);
    if (q == TopSumQuery::point) {
      ev = ExcessEvent::exactly;
    } else if (q == TopSumQuery::lower) {
      ev = ExcessEvent::at_most;
    } else {
      ev = ExcessEvent::at_least;
      b += 1;
    }
  };
  double sum = -INFINITY;
  if (tlo <= thi) {
    std::vector<std::pair<double, int>> order;
    WorkMeter meter;
    for (int t = tlo; t <= thi; ++t) {
      meter.add(2 * kLogPointWork * m);
      ExcessEvent ev;
      int64_t b;
      event_of(ev, b, t);
      // The excess of fewer than L cells beyond the level is at most
      // (L - 1) (n - t) from the top and (L - 1) t from the bottom.
      const int64_t most = static_cast<int64_t>(L - 1) * (from_top ? n - t : t);
      if (ev != ExcessEvent::at_most && b > most) continue;
      order.push_back({log_order_point_bound(n, model, rank, t), t});
    }
    if (!order.empty()) {
      sum = log_sum_in_order(order, [&](int t, double log_cut, bool log_domain) {
        ExcessEvent ev;
        int64_t b;
        event_of(ev, b, t);
        const int64_t most = static_cast<int64_t>(L - 1) * (from_top ? n - t : t);
        // A bound beyond every excess: the term is P(N_(rank) = t) alone,
        // the order statistic's point event (occupancy.h).
        if (ev == ExcessEvent::at_most && b >= most)
          return from_top ? rank_point_sweep(n, model, CountedSet{t, n}, t, L, log_cut, log_domain)
                          : rank_point_sweep(n, model, CountedSet{0, t}, t, L, log_cut, log_domain);
        return top_sum_term_sweep(n, model, L, t, from_top, ev, static_cast<int>(b), log_cut,
                                  log_domain);
      });
    }
  }
  return log_add(sum, extra_log);
}

}  // namespace tallyrank

#endif
