// Distribution of the range (largest minus smallest count, empty cells
// included), n trials over m cells of probability 1/m.
//
//   P(range <= r) = P(largest <= r) + sum_{t = r+1}^{n} P(largest = t, every count >= t - r)
//
// Each term of the sum comes from a descent over the count levels t, t - 1,
// ..., t - r: at level k, i of the remaining cells hold exactly k trials
// (A = C(m, i) n!/((k!)^i (n - k i)!) (m - i)^(n - k i) / m^n, formed as in
// core/equi_terms.h), and the other
// cells are placed at the levels below.  The descent must place a cell at the
// top level and must have placed every cell and trial when it leaves the
// window of admissible counts.
//
// Within one descent (fixed top level, trials, cells and range bound) the
// value of a level depends only on (level, trials left, cells left), and the
// same triple is reached along many paths.  Each evaluation therefore keeps
// its finished triples in a table of its own, dropped when the evaluation
// ends: the doubles are those of the plain descent, at polynomial cost.
#include "equi_recursion.h"

#include <algorithm>

namespace {

struct RangeRecursion {
  typedef Key3 Key;  // (k, n, m): level, trials left, cells left
  int anchor, n_top, m_top, r;
  Table3 done;       // finished general steps of this evaluation

  RangeRecursion(int anchor_, int n_top_, int m_top_, int r_)
      : anchor(anchor_), n_top(n_top_), m_top(m_top_), r(r_) {}

  bool open(const Key& key, double& value, int& lo, int& hi) {
    const int k = std::get<0>(key), n = std::get<1>(key), m = std::get<2>(key);
    if (n == n_top && m == m_top && k == anchor) {  // nothing placed above anchor
      value = 0.0;
      return true;
    }
    // Below the window of admissible counts (64-bit: no overflow for any
    // anchor, level and bound).
    if (static_cast<std::int64_t>(anchor) + 1 - k > static_cast<std::int64_t>(r)) {
      value = (n == 0 && m == 0) ? 1.0 : 0.0;
      return true;
    }
    if (n == 0 && m == 0) {
      value = 1.0;
      return true;
    }
    if (k == 1) {
      value = one_trial_each(n, m);
      return true;
    }
    if (n == 0) {  // cells left without trials
      value = 0.0;
      return true;
    }
    if (k <= 0) {
      // A level of 0 or below admits no cell with trials: 0.  Level 0 is
      // answered here rather than by n / k.
      value = 0.0;
      return true;
    }
    // Every cell left must end at a count of at least c = anchor + 1 - r
    // (the bottom of the window); with fewer than c m trials left no leaf
    // below succeeds, and the sum is exactly 0.
    const std::int64_t c = static_cast<std::int64_t>(anchor) + 1 - r;
    if (c >= 1 && m >= 1 && c * m > n) {
      value = 0.0;
      return true;
    }
    return found_or_loop(done, key, n, k, m, value, lo, hi);
  }

  // A level above the largest count the cells left can reach admits only
  // i = 0 (every other term leads to a problem with too few trials, exactly
  // 0) with factor exactly 1, so the value there is the value one level down,
  // and so on to that count: D = n - c (m - 1) when every cell must hold at
  // least c = anchor + 1 - r >= 1, and n otherwise.  The child is asked there
  // directly (not for the problem at the top, whose levels carry the test of
  // step 1).
  Key child(const Key& key, int i) const {
    const int k = std::get<0>(key), n = std::get<1>(key), m = std::get<2>(key);
    const int rest = n - k * i, cells = m - i;
    int level = k - 1;
    if (rest >= 1 && cells >= 1 && !(rest == n_top && cells == m_top)) {
      const std::int64_t c = static_cast<std::int64_t>(anchor) + 1 - r;
      std::int64_t top = rest;
      if (c >= 1) top = rest - c * (cells - 1);
      if (top >= c && top < level) level = static_cast<int>(top);
    }
    return Key(level, rest, cells);
  }

  void close(const Key& key, double value) { memo_store(done, key, value); }
};

}  // namespace

double max_for_range_impl(double level, int n, int m, int anchor, int n_top, int m_top,
                          int r) {
  const double tk = std::trunc(level);
  // A level that is NaN, infinite or beyond the int range has no integer
  // part to start from; the descent is not defined for it: NaN.
  if (std::isnan(tk) || !fits_int(tk)) return equi_nan;
  RangeRecursion rec(anchor, n_top, m_top, r);
  const int k = static_cast<int>(tk);
  if (k > n && n >= 1 && m >= 1) {
    // Only direct calls reach here (the range kernel starts at t <= n).  The
    // levels above n form a chain until the level where the descent stops
    // (nothing placed at the anchor, or below the admissible window), or
    // n: walk it as a chain and evaluate from its end as usual.
    std::int64_t bottom = std::max<std::int64_t>(n, static_cast<std::int64_t>(anchor) - r);
    if (n == n_top && m == m_top && anchor <= k) bottom = std::max<std::int64_t>(bottom, anchor);
    if (bottom < k) {
      const int b = static_cast<int>(bottom);
      // Each level of the chain has the single term i = 0, whose factor is
      // exactly 1: the value is the one at its end.
      return evaluate_sum_recursion(rec, Key3(b, n, m));
    }
  }
  return evaluate_sum_recursion(rec, Key3(k, n, m));
}

double max_for_range(const double& x, int n, int m, Rcpp::NumericVector origin, int r) {
  const R_xlen_t len = origin.size();
  // origin = (anchor, n_top, m_top).  A missing element draws R's
  // out-of-bounds warning, highest index first, and is never read; the
  // descent then has no starting point and the value is NaN.
  bool missing = false;
  for (R_xlen_t idx = 2; idx >= 0; --idx) {
    if (idx >= len) {
      Rcpp::warning("subscript out of bounds (index %s >= vector size %s)",
                    static_cast<long long>(idx), static_cast<long long>(len));
      missing = true;
    }
  }
  if (missing) return equi_nan;
  int args[3];
  for (int idx = 0; idx < 3; ++idx) {
    const double v = std::trunc(origin[idx]);
    // An element that is NaN, infinite or beyond the int range: NaN.
    if (std::isnan(v) || !fits_int(v)) return equi_nan;
    args[idx] = static_cast<int>(v);
  }
  return max_for_range_impl(x, n, m, args[0], args[1], args[2], r);
}

double range_probability(const double& x, int n, int m) {
  const double fx = std::floor(x);
  if (std::isnan(fx)) return equi_nan;
  // A bound above n is never exceeded (+Inf and values beyond the int range
  // included).
  if (fx > static_cast<double>(n)) return 1.0;
  // No cells, or a negative number of trials: no distribution of counts, NaN.
  if (m < 1 || n < 0) return equi_nan;
  if (fx < 0.0) {
    // A negative bound: every descent t = r + 1 .. n stops at once below its
    // window and adds exactly 0 (m >= 1), so the value is P(largest <= r),
    // which is 0.  -Inf and bounds below the int range get that 0 directly,
    // without a loop over t.
    return max_order_statistic(fx, n, m);
  }
  const int r = static_cast<int>(fx);
  double sum = max_order_statistic(static_cast<double>(r), n, m);
  for (int t = r + 1; t <= n; ++t) {
    sum = sum + max_for_range_impl(static_cast<double>(t), n, m, t - 1, n, m, r);
    poll_interrupt();
  }
  return sum;
}
