// The whole distribution of the sum of the J largest counts (J = 2 or 3) of
// the multinomial over a few cells of any probabilities, from one pass over
// the count values in increasing order.
//
// The maths.  Poissonised, the multinomial is m independent cells N_l ~
// Poisson(mu_l), mu_l = n p_l, conditioned on their total being n:
//   P(N = c) = K prod_l w_l(c_l),  w_l(c) = P(Poisson(mu_l) = c),
//   K = 1 / P(Poisson(n) = n).
// Take the values v = 0, 1, 2, ... in turn and decide, at each, which of the
// cells not yet placed hold exactly v.  Before value v the placed cells are
// the set X of cells with counts below v, and
//   G_v[X][r] = sum over their counts, each below v, of total r, of prod_{l in X} w_l(c_l).
// Placing cell l at v moves G_v[X][r] w_l(v) to (X + l, r + v), one cell at a
// time, so that any number of cells may share the value.  Once fewer than J
// cells are left unplaced after value v, the J-th largest count is v: the k
// < J cells left are the ones above it, and together they hold the d = n - r
// trials the placed cells do not.  So the sum of the J largest is
//   T_J = (J - k) v + d,
// and the configurations of that state add
//   K G[X][r] U_S(d),  U_S(d) = sum of prod_{l in S} w_l(c_l) over counts each
//                               above v with total d,
// to P(T_J = (J - k) v + d), S the k cells left.  With k <= 2: U_{} is [d =
// 0], U_{i}(d) = w_i(d) for d > v, and for a pair
//   U_{ij}(d) = sum_{c = v + 1}^{d - v - 1} w_i(c) w_j(d - c),
// for which the Poisson terms give the recursion in d (from (d + 1) w_i(c)
// w_j(d + 1 - c) = mu_i w_i(c - 1) w_j(d + 1 - c) + mu_j w_i(c) w_j(d - c))
//   (d + 1) U_{ij}(d + 1) = (mu_i + mu_j) U_{ij}(d) + mu_i w_i(v) w_j(d - v)
//                           + mu_j w_i(d - v) w_j(v),
// positive terms only.  A state leaves the pass when it is read off.  So one
// pass gives every point of T_J, and both tails are sums of the points from
// each end: no difference anywhere.
//
// Pruning.  A unit at (X, r) after value v completes to at most K prod_{l not
// in X} P(N_l > v) of probability (the cells left must all exceed v, and they
// are independent).  After each value every row loses the entries at its two
// edges while their weighed total stays below the cut, and the weighed
// amounts are summed into a bound on the error of every point and tail.
// Entries that no completion can reach (r + k (v + 1) > n with k cells left)
// are exactly 0 and go without a bound.
//
// Accuracy.  The terms are walked in long double from each cell's mode; a
// point is a sum of products of at most m + 2 of them, each reached by a
// chain of a few roundings per value passed, and of U, whose recursion adds
// at most a few ulps a step and is started afresh from the direct sum every
// 128 steps: a few hundred ulps at worst, about 1e-14 in practice, plus the
// certified pruned mass.  An operation whose result falls below the range of
// the arithmetic loses at most its smallest normal number of an entry, which
// completes to at most K: the bound `log_lost` counts them.  Values below
// about e^-600 take the pass in long double where that type reaches further
// (x86's, to about e^-11355); elsewhere the caller takes the sweep, whose
// rows go to the log domain.  Measured (tests/core/top_sum_test.cpp):
// within 1e-12 of enumeration in long double in every tail and point, within
// 1e-13 of the sweep at sizes beyond enumeration, and within 1e-15 of the
// closed form of a value about e^-839.
//
// Cost.  A row per set of placed cells that carries mass, a few standard
// deviations of the placed cells' total wide, and a multiply-add per entry
// for each cell not yet placed at each value: about 2e7 at n = 1000 over 10
// cells of shares 1:10, with about 1.3e6 entries read off as pairs.  The
// number of such sets grows with the number of cells whose counts overlap,
// so the route is for a few cells (at most 16) and is not taken where a
// rough count of those sets says the sweep is cheaper (estimated_work); a
// pass that would hold more entries than its memory share gives up, and the
// caller takes the sweep.
#ifndef TALLYRANK_CORE_TOP_SUM_ASCENDING_H
#define TALLYRANK_CORE_TOP_SUM_ASCENDING_H

#include "general.h"
#include "host.h"
#include "logsum.h"
#include "points.h"
#include "top_sum.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace tallyrank {

const int kAscendingMaxCells = 16;
const double kAscendingLowestCut = -600.0;       // log of the finest cut in double
const double kAscendingWideLowestCut = -11000.0; // and in x86's long double
const double kAscendingWorkBudget = 3e8;    // of estimated_work, beyond which the sweep serves

// The result of one pass: the points P(T_J = s), s = 0..n, with the bounds on
// what pruning dropped and underflow lost (as logs, absolute).
struct AscendingTable {
  std::vector<long double> point;
  double log_dropped = -INFINITY, log_lost = -INFINITY;
  bool done = false;  // false: the pass gave up (too many entries)
};

// The pass in arithmetic of type Real: double, or long double where its
// exponent reaches further (x86's extended type, to about e^-11355), for
// values below the double range.
template <typename Real>
class AscendingTopSum {
 public:
  // p: the cells' probabilities (summing to 1 up to rounding); 2 <= J <= 3,
  // J < m <= kAscendingMaxCells.
  AscendingTopSum(int n, const std::vector<double>& p, int J) : n_(n), J_(J), m_(int(p.size())) {
    double total = 0;
    for (double q : p) total += q;
    mu_.resize(p.size());
    w_.assign(p.size(), std::vector<Real>(static_cast<size_t>(n) + 1, 0));
    above_.assign(p.size(), std::vector<Real>(static_cast<size_t>(n) + 2, 0));
    WorkMeter meter;
    for (int l = 0; l < m_; ++l) {
      const double mu = n * (p[l] / total);
      mu_[l] = mu;
      std::vector<Real>& w = w_[l];
      if (!(mu > 0)) {
        w[0] = 1.0;
      } else {
        // Walked from the mode k0 by the ratios mu / (c + 1) and c / mu.
        const int k0 = std::min(n, static_cast<int>(std::floor(mu)));
        const long double t0 = std::exp(-neg_log_poisson(k0, mu));
        long double t = t0;
        w[k0] = static_cast<Real>(t0);
        for (int c = k0; c < n; ++c) w[c + 1] = static_cast<Real>(t *= mu / (c + 1.0L));
        t = t0;
        for (int c = k0; c > 0; --c) w[c - 1] = static_cast<Real>(t *= c / static_cast<long double>(mu));
      }
      // above_[l][c] = P(N_l >= c) over the counts up to n, rounded up so
      // that it bounds (and never below the smallest normal number where
      // the tail is positive).
      long double acc = 0;
      for (int c = n; c >= 0; --c) {
        acc += w[c];
        Real b = std::min(Real(1), static_cast<Real>(acc * (1 + 1e-12L)));
        if (mu > 0 && !(b >= std::numeric_limits<Real>::min())) b = std::numeric_limits<Real>::min();
        above_[l][c] = b;
      }
      meter.add(4LL * (n + 1));
    }
    log_k_ = neg_log_poisson(n, n);
  }

  // A rough measure of a pass's work, to tell beforehand whether it beats
  // the sweep: the sets of placed cells at each value v whose probability,
  // as if the cells were placed independently with P(N_l < v), is above
  // 1e-18, times m sqrt(n) (a row's width and the cells to place).  Counting
  // stops once the measure passes `budget`.  At n = 1000 it is 5.5e6 over 10
  // cells of shares 1:10 (a pass 0.06 s, the sweep 19 s), 1.2e8 over 16 of
  // shares 1:16 (2.7 s against 6.5 s), 1.7e9 over 16 of shares 1 to 1.2
  // (the pass gives up after 5 s, the sweep 0.3 s).
  double estimated_work(double budget) const {
    const double per_set = m_ * std::sqrt(n_ + 1.0);
    double sets = 0;
    std::vector<double> in(static_cast<size_t>(m_)), out(in.size());
    const double floor_log = std::log(1e-18);
    // The sets of cells l >= i, given the log-probability acc of those before.
    auto count = [&](auto&& self, int i, double acc) -> double {
      if (acc < floor_log) return 0.0;
      if (i == m_) return 1.0;
      return self(self, i + 1, acc + in[i]) + self(self, i + 1, acc + out[i]);
    };
    WorkMeter meter;
    for (int v = 0; v <= n_ / J_ && sets * per_set <= budget; ++v) {
      for (int l = 0; l < m_; ++l) {
        const double up = static_cast<double>(above_[l][static_cast<size_t>(v)]);
        out[l] = std::log(up);
        in[l] = std::log(std::max(0.0, 1.0 - up));
      }
      const double here = count(count, 0, 0.0);
      sets += here;
      meter.add(static_cast<long long>(2 * m_ * here) + 2 * m_ * kLogPointWork);
    }
    return sets * per_set;
  }

  // One pass at the cut exp(log_cut) (absolute, in probability).  Entries
  // beyond `max_entries` live at once end it with done = false.
  AscendingTable run(double log_cut, double max_entries) const {
    AscendingTable out;
    const int n = n_, m = m_, J = J_;
    const Real K = static_cast<Real>(std::exp(log_k_));
    // exp(log_cut) as 2^k exp(log_cut - k ln 2), exactly scaled (the cut
    // may lie beyond the double range).
    const long long k2 = static_cast<long long>(std::floor(log_cut / kLn2));
    const Real cut = static_cast<Real>(ld_ldexp(std::exp(log_cut - k2 * kLn2), k2));
    out.point.assign(static_cast<size_t>(n) + 1, 0.0L);
    const uint32_t all = (1u << m) - 1;
    // Rows by set: slot[X] indexes rows_, -1 when the set carries nothing.
    std::vector<int> slot(static_cast<size_t>(1) << m, -1);
    std::vector<Row> rows;
    std::vector<uint32_t> live, next_live;
    std::vector<int> free_rows;
    auto make = [&](uint32_t X) {
      int id;
      if (!free_rows.empty()) {
        id = free_rows.back();
        free_rows.pop_back();
      } else {
        id = static_cast<int>(rows.size());
        rows.emplace_back();
      }
      rows[id].lo = 0, rows[id].hi = -1;
      slot[X] = id;
      live.push_back(X);
      return id;
    };
    make(0);
    rows[0].v.assign(1, 1.0);
    rows[0].base = rows[0].lo = rows[0].hi = 0;
    double entries = 1;
    long long ops = 0;
    ScaledSum dropped;
    WorkMeter meter;
    std::vector<Real> u;  // U_S over a read-off window
    for (int v = 0; v <= n && !live.empty(); ++v) {
      // Place each cell at v in every state that has not placed it.
      for (int l = 0; l < m; ++l) {
        const Real wl = w_[l][v];
        // A term below the range (0 here, positive in truth) loses at most
        // the smallest normal number a unit: counted with the operations.
        if (!(wl > 0)) {
          ops += static_cast<long long>(live.size());
          continue;
        }
        const uint32_t bit = 1u << l;
        const size_t count = live.size();  // states made here hold l
        for (size_t q = 0; q < count; ++q) {
          const uint32_t X = live[q];
          if (X & bit) continue;
          const int src = slot[X];
          const int a = rows[src].lo, b = std::min(rows[src].hi, n - v);
          if (a > b) continue;
          int dst = slot[X | bit];
          if (dst < 0) dst = make(X | bit);
          Row& to = rows[dst];
          entries += to.cover(a + v, b + v, n);
          const Real* s = rows[src].v.data() - rows[src].base;
          Real* t = to.v.data() - to.base + v;
          for (int r = a; r <= b; ++r) t[r] += s[r] * wl;
          ops += b - a + 1;
          meter.add(b - a + 1);
        }
        if (entries > max_entries) return out;
      }
      // Read off the states with fewer than J cells left; prune the others.
      next_live.clear();
      for (uint32_t X : live) {
        const int id = slot[X];
        Row& row = rows[id];
        const uint32_t left = all & ~X;
        const int k = m - __builtin_popcount(X);
        bool keep = false;
        if (k < J) {
          read_off(row, left, k, v, K, out.point, u, ops);
          meter.add(4LL * (row.hi - row.lo + 1));
        } else {
          // Every cell left must exceed v: at most n - k (v + 1) trials here.
          row.hi = std::min(row.hi, n - k * (v + 1));
          Real reach = K;
          for (int l = 0; l < m; ++l)
            if (left >> l & 1) reach *= above_[l][static_cast<size_t>(std::min(v + 1, n + 1))];
          if (reach > 0) {
            const Real allow = cut / reach;
            Real gone = 0;
            while (row.lo <= row.hi && gone + row.at(row.lo) <= allow) gone += row.at(row.lo++);
            Real gone_hi = 0;
            while (row.lo <= row.hi && gone_hi + row.at(row.hi) <= allow) gone_hi += row.at(row.hi--);
            if (gone + gone_hi > 0) dropped.add_log(ld_log((gone + gone_hi) * reach));
          }
          keep = reach > 0 && row.lo <= row.hi;
        }
        if (keep) {
          next_live.push_back(X);
        } else {
          entries -= static_cast<double>(row.v.size());
          std::vector<Real>().swap(row.v);
          slot[X] = -1;
          free_rows.push_back(id);
        }
      }
      live.swap(next_live);
      poll();
    }
    out.log_dropped = dropped.log();
    // Each multiply-add may lose the smallest normal number to underflow,
    // which completes to at most K.
    out.log_lost = std::log(static_cast<double>(ops) + 1.0) +
                   ld_log(std::numeric_limits<Real>::min()) + log_k_;
    out.done = true;
    return out;
  }

 private:
  // A row over r in [lo, hi]; its storage covers [base, base + size), with
  // room to grow on both sides, and holds zeros beyond the window wherever
  // the window may later reach.
  struct Row {
    int lo = 0, hi = -1, base = 0;
    std::vector<Real> v;
    Real at(int r) const { return v[static_cast<size_t>(r - base)]; }
    // Widens the window to include [a, b] (within [0, top]).  Returns the
    // entries of storage added.
    double cover(int a, int b, int top) {
      const int end = base + static_cast<int>(v.size());
      if (lo > hi) {
        lo = a, hi = a - 1;  // an empty window at a
        if (a < base || b >= end) v.clear();
      }
      if (!v.empty() && a >= base && b < end) {
        // Zero what the window takes in beyond its old extent.
        for (int r = a; r < lo; ++r) v[static_cast<size_t>(r - base)] = 0.0;
        for (int r = std::max(hi + 1, a); r <= b; ++r) v[static_cast<size_t>(r - base)] = 0.0;
        lo = std::min(lo, a), hi = std::max(hi, b);
        return 0.0;
      }
      const double before = static_cast<double>(v.size());
      const int nlo = std::min(lo, a), nhi = std::max(hi, b);
      const int room = std::max(16, (nhi - nlo) / 4);
      const int nbase = std::max(0, nlo - room), nend = std::min(top, nhi + room) + 1;
      std::vector<Real> w(static_cast<size_t>(nend - nbase), Real(0));
      for (int r = lo; r <= hi; ++r) w[static_cast<size_t>(r - nbase)] = v[static_cast<size_t>(r - base)];
      v.swap(w);
      base = nbase, lo = nlo, hi = nhi;
      return static_cast<double>(v.size()) - before;
    }
  };

  // Adds the configurations of a state with k < J cells left (the set
  // `left`) after value v to the points.
  void read_off(const Row& row, uint32_t left, int k, int v, Real K,
                std::vector<long double>& point, std::vector<Real>& u, long long& ops) const {
    const int n = n_;
    int cells[2] = {-1, -1}, q = 0;
    for (int l = 0; l < m_ && q < 2; ++l)
      if (left >> l & 1) cells[q++] = l;
    const int lead = (J_ - k) * v;  // T_J = lead + d
    if (k == 0) {
      if (row.lo <= n && n <= row.hi) point[static_cast<size_t>(lead)] += K * row.at(n);
      return;
    }
    // d = n - r runs over [n - hi, n - lo]; the cells left need d > k v.
    const int dlo = std::max(n - row.hi, k * (v + 1)), dhi = n - row.lo;
    if (dlo > dhi) return;
    if (k == 1) {
      const std::vector<Real>& w = w_[cells[0]];
      for (int d = dlo; d <= dhi; ++d) {
        const int s = lead + d;
        if (s <= n) point[static_cast<size_t>(s)] += K * row.at(n - d) * w[static_cast<size_t>(d)];
      }
      ops += dhi - dlo + 1;
      return;
    }
    pair_sums(cells[0], cells[1], v, dlo, dhi, u, ops);
    for (int d = dlo; d <= dhi; ++d) {
      const int s = lead + d;
      if (s <= n) point[static_cast<size_t>(s)] += K * row.at(n - d) * u[static_cast<size_t>(d - dlo)];
    }
  }

  // u[d - dlo] = U_{ij}(d) over counts above v, d = dlo..dhi (dlo >= 2v + 2).
  void pair_sums(int i, int j, int v, int dlo, int dhi, std::vector<Real>& u,
                 long long& ops) const {
    const std::vector<Real>& wi = w_[i];
    const std::vector<Real>& wj = w_[j];
    u.assign(static_cast<size_t>(dhi - dlo) + 1, Real(0));
    const Real mij = mu_[i] + mu_[j];
    const Real ai = mu_[i] * wi[v], aj = mu_[j] * wj[v];  // mu_i w_i(v), mu_j w_j(v)
    Real prev = 0;
    for (int d = dlo; d <= dhi; ++d) {
      Real cur;
      if ((d - dlo) % 128 == 0) {
        // Directly, in long double.
        long double acc = 0;
        for (int c = v + 1; c <= d - v - 1; ++c) acc += static_cast<long double>(wi[c]) * wj[d - c];
        ops += std::max(0, d - 2 * v - 1);
        cur = static_cast<Real>(acc);
      } else {
        // d U(d) = (mu_i + mu_j) U(d - 1) + mu_i w_i(v) w_j(d - 1 - v) + mu_j w_i(d - 1 - v) w_j(v).
        cur = (mij * prev + ai * wj[d - 1 - v] + aj * wi[d - 1 - v]) / d;
        ++ops;
      }
      u[static_cast<size_t>(d - dlo)] = prev = cur;
    }
  }

  int n_, J_, m_;
  double log_k_;
  std::vector<double> mu_;
  std::vector<std::vector<Real>> w_, above_;
};

// log P(T_J <= s) (lower), log P(T_J > s) (upper) or log P(T_J = s) (point)
// from the pass above, certified as the sweeps are: the table's dropped mass
// at most half the tolerance of the value, else a finer cut.  Values below
// about e^-600 take the pass in long double where its exponent reaches
// further, down to about e^-11000.  The last table computed is kept with its
// cut and serves every value it certifies, so the values of one call, and
// both tails, cost one pass.  NaN where the pass does not serve (a value
// beyond the arithmetic's range, or more entries than its memory share):
// the caller then takes the sweep.
inline double log_top_sum_ascending(int n, const std::vector<double>& p, int J, int s,
                                    TopSumQuery q) {
  struct Kept {
    int n = -1, J = 0;
    std::vector<double> p;
    double log_cut = INFINITY;
    bool wide = false;  // the table is of the long double pass
    bool gave_up = false;
    AscendingTable table;
  };
  static Kept kept;
  auto same = [&] { return kept.n == n && kept.J == J && kept.p == p; };
  if (same() && kept.gave_up) return NAN;
  // The pass holds at least one set at each value up to n / J, so its work
  // measure is at least (n / J + 1) m sqrt(n + 1): beyond the budget so, its
  // tables (2 m (n + 1) numbers) are not even made.
  const double m = static_cast<double>(p.size());
  if ((n / J + 1.0) * m * std::sqrt(n + 1.0) > kAscendingWorkBudget) return NAN;
  const bool have_wide = std::numeric_limits<long double>::min_exponent < -16000;
  return certified([&](double log_cut, bool log_domain, double& pruned, double& lost) {
    const bool wide = log_domain || log_cut < kAscendingLowestCut;
    if (wide && !(have_wide && log_cut >= kAscendingWideLowestCut)) return double(NAN);
    const bool fits = same() && kept.log_cut <= log_cut && (kept.wide || !wide);
    if (!fits) {
      const double bytes = wide ? sizeof(long double) : sizeof(double);
      const double max_entries =
          std::min(double(1 << 24), memory_limit(MemoryShare::working_rows) / (4 * bytes));
      AscendingTable t;
      // A value below the double range is rarely asked alone (the far end
      // of d over the support): the long double pass aims e^-120 deeper, so
      // that one table serves the values near it too.
      const double aim = wide ? std::max(log_cut - 120.0, kAscendingWideLowestCut) : log_cut;
      if (wide) {
        const AscendingTopSum<long double> pass(n, p, J);
        if (pass.estimated_work(kAscendingWorkBudget) <= kAscendingWorkBudget)
          t = pass.run(aim, max_entries);
      } else {
        const AscendingTopSum<double> pass(n, p, J);
        if (pass.estimated_work(kAscendingWorkBudget) <= kAscendingWorkBudget)
          t = pass.run(log_cut, max_entries);
      }
      kept.n = n, kept.J = J, kept.p = p;
      kept.gave_up = !t.done;
      kept.log_cut = aim;
      kept.wide = wide;
      kept.table = std::move(t);
      if (kept.gave_up) return double(NAN);
    }
    const std::vector<long double>& pt = kept.table.point;
    long double v = 0;
    const int top = std::min(s, n);
    if (q == TopSumQuery::point) {
      v = (s >= 0 && s <= n) ? pt[static_cast<size_t>(s)] : 0.0L;
    } else if (q == TopSumQuery::lower) {
      for (int x = top; x >= 0; --x) v += pt[static_cast<size_t>(x)];
    } else {
      for (int x = std::max(s + 1, 0); x <= n; ++x) v += pt[static_cast<size_t>(x)];
    }
    if (!(v > 0)) {
      // Nothing found: with nothing pruned either, the sweep tells an
      // impossible value from one below the range; else a finer cut.
      if (kept.table.log_dropped == -INFINITY) return double(NAN);
      pruned = kept.table.log_dropped;
      lost = -INFINITY;
      return -static_cast<double>(INFINITY);
    }
    pruned = kept.table.log_dropped;
    lost = kept.table.log_lost;
    return ld_log(v);
  });
}

}  // namespace tallyrank

#endif
