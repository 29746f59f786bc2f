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
#include <type_traits>
#include <utility>
#include <vector>

namespace tallyrank {

// What a term asks of the excess E: at most B, at least B, or exactly B.
enum class ExcessEvent { at_most, at_least, exactly };

// The states of one term: (a, c, e) with a cells beyond the level (0 <= a <
// J), c = min(cells at or beyond it, J) (a <= c <= J) and e the excess or
// deficit so far, 0 <= e <= top.  With no cell beyond yet (a = 0) e is 0; and
// with J - 1 cells beyond no more may come, so e no longer changes: whether
// it meets the event is decided when the (J - 1)-th cell goes beyond, and
// those states carry no e.  So only 1 <= a <= J - 2 carry the excess, and for
// J = 2 a term is a sweep of five states.
class TopSumStates {
 public:
  TopSumStates(int J, int top) : J_(J), top_(top) {
    first_.assign(static_cast<size_t>(J) + 1, 0);
    first_[1] = J + 1;  // a = 0: c = 0..J
    for (int a = 1; a < J; ++a)
      first_[a + 1] = first_[a] + (J - a + 1) * (carries(a) ? top + 1 : 1);
  }
  int count() const { return first_[J_]; }
  bool carries(int a) const { return a >= 1 && a <= J_ - 2; }
  int index(int a, int c, int e) const {
    if (!carries(a)) return first_[a] + (c - a);
    return first_[a] + (c - a) * (top_ + 1) + e;
  }
  void decode(int s, int& a, int& c, int& e) const {
    a = 0;
    while (s >= first_[a + 1]) ++a;
    const int off = s - first_[a];
    if (!carries(a)) {
      c = a + off, e = 0;
      return;
    }
    c = a + off / (top_ + 1);
    e = off % (top_ + 1);
  }

 private:
  int J_, top_;
  std::vector<int> first_;
};

// ---- bounds from the cells' shares ---------------------------------------------
// The counts of the multinomial and of draws without replacement are
// negatively associated (Joag-Dev and Proschan 1983), so for cells l in a set
// S, P(N_l <= t for every l in S) <= prod_l P(N_l <= t), and likewise for
// N_l >= t.  Hence, with q_l a bound on each cell's own tail,
//   P(at least k cells of S on that side) <= e_k(q_S),
// the elementary symmetric polynomial (a union bound over the k-subsets).
// Each q_l is the Chernoff bound of the binomial with the cell's share, which
// also bounds the hypergeometric cell (Hoeffding 1963).

// log e_k(exp(lq[0]), ..., exp(lq[len - 1])), by the usual recursion in logs
// (so that no bound underflows to a false 0).
inline double log_elementary_symmetric(const double* lq, int len, int k) {
  if (k <= 0) return 0.0;
  if (k > len) return -INFINITY;
  std::vector<double> e(static_cast<size_t>(k) + 1, -INFINITY);
  e[0] = 0.0;
  for (int l = 0; l < len; ++l)
    for (int kk = std::min(l + 1, k); kk >= 1; --kk) e[kk] = log_add(e[kk], e[kk - 1] + lq[l]);
  return e[k];
}

// Bound, as a log, on P(at most L - 1 of R cells are beyond t): then for any
// g >= 0 at least g + 1 of the L + g cells least likely to be within t are
// within it.  `lq` holds the logs of the bounds on P(a cell is within t),
// smallest first, over those cells (at least L + g of them); g = 0 .. 3.
inline double log_few_beyond_bound(const std::vector<double>& lq, int L) {
  const int R = static_cast<int>(lq.size());
  if (R < L) return 0.0;
  double best = 0.0;
  if (lq.front() == lq.back()) {
    // Equal cells: e_k = C(L + g, k) q^k in closed form, so every g is cheap.
    for (int g = 0; L + g <= R; ++g)
      best = std::min(best, std::lgamma(L + g + 1.0) - std::lgamma(g + 2.0) -
                                std::lgamma(static_cast<double>(L)) + (g + 1) * lq[0]);
    return best;
  }
  for (int g = 0; g <= 3 && L + g <= R; ++g)
    best = std::min(best, log_elementary_symmetric(lq.data(), L + g, g + 1));
  return best;
}

// Bounds, as logs, on P(N_(j) = t), the j-th largest count (j >= 1), for
// every t: N_(j) = t needs at most j - 1 cells above t and at most m - j
// below it.  Each cell's own tails are its marginal law's, exact for the
// multinomial (the binomial Bin(n, p_i), summed once for every t) and the
// Chernoff bound of its share otherwise (which holds for draws without
// replacement); 0 (no bound) for a model without shares.
class OrderPointBounds {
 public:
  template <typename Model>
  OrderPointBounds(int n, const Model& model, int j) : n_(n), j_(j) {
    if (!model.bounded()) return;
    p_ = model.shares();
    exact_ = std::is_same<Model, MultinomialModel>::value;
    if (!exact_) return;
    // Distinct shares only (equal cells share one table).
    std::vector<double> distinct(p_);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    // Tables of every count for every distinct share cost that many points;
    // beyond 2e7 of them the Chernoff bounds serve instead.
    if (static_cast<double>(distinct.size()) * (n + 1.0) > 2e7) {
      exact_ = false;
      return;
    }
    WorkMeter meter;
    for (double q : distinct) {
      std::vector<double> pt(static_cast<size_t>(n) + 1);
      for (int k = 0; k <= n; ++k) pt[k] = log_binom_point(k, n, q, 1 - q);
      meter.add((n + 1.0) * kLogPointWork);
      std::vector<double> le(pt.size()), ge(pt.size());
      double acc = -INFINITY;
      for (int k = 0; k <= n; ++k) le[k] = acc = log_add(acc, pt[k]);
      acc = -INFINITY;
      for (int k = n; k >= 0; --k) ge[k] = acc = log_add(acc, pt[k]);
      meter.add(2 * (n + 1.0) * kLogPointWork);
      // Rounding must not make a bound smaller than the tail it bounds.
      for (int k = 0; k <= n; ++k) le[k] = std::min(0.0, le[k] + 1e-9), ge[k] = std::min(0.0, ge[k] + 1e-9);
      shares_.push_back(q);
      le_.push_back(std::move(le));
      ge_.push_back(std::move(ge));
    }
  }
  double operator()(int t) const {
    if (p_.empty()) return 0.0;
    const int m = static_cast<int>(p_.size());
    std::vector<double> le(static_cast<size_t>(m)), ge(le.size());
    for (int i = 0; i < m; ++i) {
      if (exact_) {
        const size_t d = static_cast<size_t>(
            std::lower_bound(shares_.begin(), shares_.end(), p_[i]) - shares_.begin());
        le[i] = (t < 0) ? -INFINITY : (t >= n_) ? 0.0 : le_[d][static_cast<size_t>(t)];
        ge[i] = (t <= 0) ? 0.0 : (t > n_) ? -INFINITY : ge_[d][static_cast<size_t>(t)];
      } else {
        le[i] = log_chernoff(n_, p_[i], t, true);    // P(N_i <= t)
        ge[i] = log_chernoff(n_, p_[i], t, false);   // P(N_i >= t)
      }
    }
    std::sort(le.begin(), le.end());
    std::sort(ge.begin(), ge.end());
    return std::min(log_few_beyond_bound(le, j_), log_few_beyond_bound(ge, m - j_ + 1));
  }

 private:
  int n_, j_;
  bool exact_ = false;
  std::vector<double> p_, shares_;
  std::vector<std::vector<double>> le_, ge_;
};

// The pruning weight of a term's sweep (see sweep): a unit of mass before
// cell i, with j trials used, reaches the term's exit only if at most L - 1
// of the cells i..m-1 go beyond t (above it from the top, below it from the
// bottom); with r = n - j trials left among those cells, cell l's count is
// Bin(r, p_l / T_i) (T_i their shares' sum) for the multinomial, and bounded
// by it for draws without replacement.  Monotone in j: fewer trials left make
// a count above t less likely and one below t more.  Values are kept per
// (i, j), as the sweep asks for each many times.
class TopSumImportance {
 public:
  template <typename Model>
  TopSumImportance(int n, const Model& model, int L, int t, bool from_top)
      : n_(n), m_(model.cells()), L_(L), t_(t), from_top_(from_top) {
    if (!model.bounded() || L > 28) return;
    p_ = model.shares();
    tail_ = compensated_suffix_sums(p_);
    // For each i, the L + 3 cells among i..m-1 most likely to go beyond t:
    // the largest shares from the top, the smallest from the bottom.
    keep_.resize(static_cast<size_t>(m_));
    for (int i = m_ - 1; i >= 0; --i) {
      std::vector<int> k = (i + 1 < m_) ? keep_[i + 1] : std::vector<int>();
      k.push_back(i);
      std::sort(k.begin(), k.end(), [&](int a, int b) {
        return from_top_ ? p_[a] > p_[b] : p_[a] < p_[b];
      });
      if (static_cast<int>(k.size()) > L_ + 3) k.resize(static_cast<size_t>(L_ + 3));
      keep_[i] = k;
    }
    // Kept per (i, j) up to 4e6 values (32 MB); beyond, each is formed when
    // asked.
    on_ = true;
    if (static_cast<double>(m_) * (n + 1.0) <= 4e6)
      memo_.assign(static_cast<size_t>(m_) * (n + 1), NAN);
  }
  double operator()(int i, int j) const {
    if (!on_ || i >= m_ - 1 || i < 0 || j < 0 || j > n_) return 0.0;
    if (memo_.empty()) return compute(i, n_ - j);
    double& v = memo_[static_cast<size_t>(i) * (n_ + 1) + j];
    if (std::isnan(v)) v = compute(i, n_ - j);
    return v;
  }

 private:
  double compute(int i, int r) const {
    const double T = tail_[i];
    if (!(T > 0)) return 0.0;
    std::vector<double> lq;
    for (int l : keep_[i]) {
      const double pi = std::min(1.0, p_[l] / T);
      // P(cell within t): at most t from the top, at least t from the bottom.
      lq.push_back(from_top_ ? log_chernoff(r, pi, t_, true) : log_chernoff(r, pi, t_, false));
    }
    std::sort(lq.begin(), lq.end());
    return log_few_beyond_bound(lq, L_);
  }
  int n_, m_, L_, t_;
  bool from_top_, on_ = false;
  std::vector<double> p_, tail_;
  std::vector<std::vector<int>> keep_;
  mutable std::vector<double> memo_;
};

// The term P(N_(J) = t, E_t in the event) (from_top), or mirrored,
// P(N_[J] = t, D_t in the event) with N_[J] the J-th smallest count and
// D_t = sum_i (t - N_i)^+ (from the bottom), as exit 0 of a sweep.  J >= 1,
// t >= 0, B >= 0 (B >= 1 for at_least).
template <typename Model>
SweepResult top_sum_term_sweep(int n, const Model& model, int J, int t, bool from_top,
                               ExcessEvent event, int B, double log_cut, bool log_domain) {
  const TopSumImportance importance(n, model, J, t, from_top);
  const int top = B;  // for at_least, B itself stands for "B or more"
  const bool absorb = event == ExcessEvent::at_least;
  const TopSumStates st(J, top);
  // Two rows per state (and their bookkeeping) must fit before any is made:
  // many cells beyond the level with a wide excess make a great many states.
  const double state_bytes = 2.0 * sizeof(Row) + 4 * sizeof(double);
  if (st.count() * state_bytes > memory_limit(MemoryShare::working_rows) ||
      st.count() > 50000000)
    throw resource_error(format("the sum of the %d largest counts at size = %d needs %d states "
                                "per level, more than this machine's memory allows",
                                J, n, st.count()));
  std::vector<int> A(static_cast<size_t>(st.count())), C(A.size()), E(A.size());
  for (int s = 0; s < st.count(); ++s) st.decode(s, A[s], C[s], E[s]);
  // Whether an excess e2 (the last one: no cell beyond may follow) meets the
  // event.
  auto meets = [&](int e2) {
    switch (event) {
      case ExcessEvent::at_most: return e2 <= B;
      case ExcessEvent::at_least: return e2 >= B;
      case ExcessEvent::exactly: return e2 == B;
    }
    return false;
  };
  // The state after a cell with count k, or -1 where the path ends.
  auto step = [&](int s, int k) -> int {
    const int a = A[s], c = C[s], e = E[s];
    const int x = from_top ? k - t : t - k;  // how far beyond the level
    if (x < 0) return s;
    const int c2 = std::min(c + 1, J);
    if (x == 0) return st.index(a, c2, e);
    if (a + 1 >= J) return -1;
    int e2 = e + x;
    if (!st.carries(a + 1)) return meets(e2) ? st.index(a + 1, c2, 0) : -1;
    if (e2 > top) {
      if (!absorb) return -1;
      e2 = top;
    }
    return st.index(a + 1, c2, e2);
  };
  auto accept = [&](int s) {
    if (s < 0 || C[s] < J) return false;
    return !st.carries(A[s]) && A[s] > 0 ? true : meets(E[s]);
  };
  // Counts beyond the level by x in [x1, x2] (x1 >= 1), to one state, or
  // with stride to e + x1 .. e + x2.
  auto beyond = [&](auto& emit, int x1, int x2, int to, bool strided) {
    if (x1 > x2) return;
    if (from_top) {
      if (strided) emit(t + x1, t + x2, to, 1);
      else emit(t + x1, t + x2, to);
    } else {
      if (t - x1 < 0) return;
      // Counts t - x2 .. t - x1 go to e + x2 .. e + x1 (stride -1; the sweep
      // moves the first state along when it clamps the segment at 0).
      if (strided) emit(t - x2, t - x1, to + (x2 - x1), -1);
      else emit(std::max(t - x2, 0), t - x1, to);
    }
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
        const int far = from_top ? n : t;  // no count is further beyond
        if (!st.carries(a + 1)) {
          // The last cell that may go beyond: only the excess that meets the
          // event.
          const int to = st.index(a + 1, c2, 0);
          switch (event) {
            case ExcessEvent::at_most: beyond(emit, 1, B - e, to, false); break;
            case ExcessEvent::exactly: beyond(emit, std::max(B - e, 1), B - e, to, false); break;
            case ExcessEvent::at_least: beyond(emit, std::max(B - e, 1), far, to, false); break;
          }
          return;
        }
        // Beyond by x = 1 .. to the excess states e + x, and (at least) by
        // more to the absorbing top.
        const int room = top - e;  // x <= room keeps e + x <= top
        beyond(emit, 1, absorb ? room - 1 : room, st.index(a + 1, c2, e + 1), true);
        if (absorb) beyond(emit, std::max(room, 1), far, st.index(a + 1, c2, top), false);
      },
      [&](int s, int k) { return accept(step(s, k)) ? 0 : -1; },
      [&importance](int i, int j) { return importance(i, j); });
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
    const OrderPointBounds bounds(n, model, rank);
    for (int t = tlo; t <= thi; ++t) {
      meter.add(2 * kLogPointWork * m);
      ExcessEvent ev;
      int64_t b;
      event_of(ev, b, t);
      // The excess of fewer than L cells beyond the level is at most
      // (L - 1) (n - t) from the top and (L - 1) t from the bottom.
      const int64_t most = static_cast<int64_t>(L - 1) * (from_top ? n - t : t);
      if (ev != ExcessEvent::at_most && b > most) continue;
      order.push_back({bounds(t), t});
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
