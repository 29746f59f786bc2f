// Probability that every count lies in [c, d], n trials over m cells of
// probability 1/m, and from it the survival function of the smallest count.
//
// The split is that of the largest count: i cells hold exactly d trials, the
// other m - i cells hold between c and d - 1.  The descent stops when the
// threshold falls below c (success only if no trials and no cells remain),
// when no trials remain (cells left empty would hold 0 < c), or at d = 1,
// where every remaining cell must receive exactly one trial.  Finished values
// are kept in max_for_min_memo, keyed by (d, n, m, c).
#include "equi_recursion.h"

#include <algorithm>

namespace {

Table4& max_for_min_memo() {
  static Table4 table;  // built on first use, freed at unload
  return table;
}

// min(d, D), D = n - c (m - 1) the largest count possible when each of the
// m cells holds at least c (for m >= 1; otherwise d).
int reachable_top(int d, int n, int m, int c) {
  if (m < 1) return d;
  const std::int64_t top = static_cast<std::int64_t>(n) - static_cast<std::int64_t>(c) * (m - 1);
  return top < d ? static_cast<int>(std::max<std::int64_t>(top, std::numeric_limits<int>::min())) : d;
}

struct MaxForMinRecursion {
  typedef Key4 Key;  // (d, n, m, c), c >= 1

  bool open(const Key& key, double& value, int& lo, int& hi) {
    const int d = std::get<0>(key), n = std::get<1>(key), m = std::get<2>(key),
              c = std::get<3>(key);
    if (d < c) {
      value = (n == 0 && m == 0) ? 1.0 : 0.0;
      return true;
    }
    if (n == 0) {
      value = (m == 0) ? 1.0 : 0.0;
      return true;
    }
    if (d == 1) {
      value = one_trial_each(n, m);  // not stored
      return true;
    }
    if (m >= 1 && static_cast<std::int64_t>(c) * m > n) {
      // Too few trials for every cell to reach c: every leaf below is 0, and
      // so is the sum.  Not stored.
      value = 0.0;
      return true;
    }
    // Here c >= 1 and d > c, so d >= 2 and the division is safe.
    return found_or_loop(max_for_min_memo(), key, n, d, m, value, lo, hi);
  }

  // A threshold the counts cannot reach never binds.  With every one of the
  // m cells at least c, no count exceeds D = n - c (m - 1); at a threshold
  // d > D every term i >= 1 leads to a problem with fewer than c trials a
  // cell, whose value is exactly 0, and the term i = 0 has factor exactly 1,
  // so the value at d is the value at d - 1, and so on down to D.  The child
  // is asked at min(d - 1, D) directly: the same double, without a level per
  // unused threshold.
  Key child(const Key& key, int i) const {
    const int d = std::get<0>(key), n = std::get<1>(key), m = std::get<2>(key),
              c = std::get<3>(key);
    const int r = n - d * i, q = m - i;
    return Key(reachable_top(d - 1, r, q, c), r, q, c);
  }

  void close(const Key& key, double value) { memo_store(max_for_min_memo(), key, value); }
};

}  // namespace

double max_for_min(const double& x, int n, int m, int c) {
  const double tx = std::trunc(x);
  // A NaN threshold has no integer part.
  if (std::isnan(tx)) return equi_nan;
  // A lower bound below 1 does not change the recursion's value (cells left
  // without trials give 0 at n = 0, and a threshold of 0 admits nothing), so
  // it is evaluated as c = 1 and only keys with c >= 1 are ever stored.  This
  // also stops the descent at the threshold 0 instead of running it down to
  // a very negative c, and never divides by a threshold of 0.
  if (c < 1) c = 1;
  if (tx < static_cast<double>(c)) return (n == 0 && m == 0) ? 1.0 : 0.0;  // -Inf included
  if (n == 0) return (m == 0) ? 1.0 : 0.0;
  // A negative number of trials or of cells describes no arrangement: NaN,
  // nothing stored.
  if (n < 0 || m < 0) return equi_nan;
  int d;
  if (!fits_int(tx)) {
    // +Inf or beyond the int range: an upper bound above n never binds, so
    // the value is the limit, the one at d = n (counts in [c, n]).
    d = n;
  } else {
    d = static_cast<int>(tx);
  }
  // The descent goes down one threshold a level, from min(d, n) to c.
  refuse_depth(static_cast<double>(std::min(d, n)) - c, sum_frame_bytes);
  MaxForMinRecursion rec;
  // A threshold above the largest reachable count gives the value there (see
  // child()).
  return evaluate_sum_recursion(rec, Key4(reachable_top(d, n, m, c), n, m, c));
}

double smallest_order_value(const double& y, int n, int m) {
  const double fy = std::floor(y);
  if (std::isnan(fy)) return equi_nan;
  // The smallest count never exceeds floor(n/m).  With m = 0 the quotient is
  // not finite and the value is 0 (no cells); comparing doubles avoids
  // converting such a quotient to int.
  const double q = std::floor(static_cast<double>(n) / m);
  if (!std::isfinite(q)) return 0.0;
  if (q < fy) return 0.0;  // +Inf and thresholds above the int range land here
  // Every count is at least a bound <= 0: probability 1 (a bound below 0,
  // -Inf included, is not handed on as a lower bound).
  if (fy <= 0.0) return 1.0;
  const int k = static_cast<int>(fy);  // 1 <= k <= q <= n
  return max_for_min(static_cast<double>(n), n, m, k);
}
