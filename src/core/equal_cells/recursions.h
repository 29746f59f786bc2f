// The recursions over equal cells: n trials over m cells of probability 1/m.
//
//   largest_leq      P(largest count <= x)
//   counts_within    P(every count in [c, x])
//   smallest_geq     P(smallest count >= y)
//   range_descent    one descent of the range recursion
//   range_leq        P(range <= x)
//   top_sum_branch   one branch of the enumeration for the sum of the J largest
//   top_sum_leq      P(sum of the J largest counts <= x)
//
// Each takes its query as a double (NaN, infinities and values beyond the int
// range have defined answers), charges its work to a WorkMeter, whose poll may
// throw, and refuses with a resource_error work whose tables or stack cannot
// fit.  Arguments of a shape the enumeration cannot work with are
// std::invalid_argument or std::domain_error.  Plain C++: no R header.
#ifndef TALLYRANK_CORE_EQUAL_CELLS_RECURSIONS_H
#define TALLYRANK_CORE_EQUAL_CELLS_RECURSIONS_H

#include "../equi_terms.h"
#include "../host.h"
#include "evaluator.h"
#include "memo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace tallyrank {
namespace equi {

// ---- the largest count --------------------------------------------------------
// F(k, n, m) = P(largest count <= k) splits on the number i of cells holding
// exactly k trials:
//
//   F(k, n, m) = sum_i  C(m, i) n! / ((k!)^i (n - k i)!) (m - i)^(n - k i) / m^n
//                       * F(k - 1, n - k i, m - i)
//
// the first factor being the probability that i given cells get exactly k
// trials each and the rest fall elsewhere, the second that none of the other
// cells gets more than k - 1.  The first factor is formed without log-gamma
// cancellation (../equi_terms.h).  Finished values are kept for the life of
// the library in largest_memo(), keyed by (k, n, m).
// Accuracy: a sum of positive terms (evaluator.h); a few ulps per level.

struct LargestRecursion {
  typedef Key3 Key;  // (k, n, m)

  bool open(const Key& key, double& value, int& lo, int& hi) {
    const int k = std::get<0>(key), n = std::get<1>(key), m = std::get<2>(key);
    if (k == 0) {
      value = (n == 0) ? 1.0 : 0.0;
      return true;
    }
    if (k >= n) {
      value = 1.0;
      return true;
    }
    if (k >= 1 && m >= 1 && static_cast<std::int64_t>(k) * m < n) {
      // More trials than m cells of at most k can hold: no arrangement, and
      // the (empty) loop would give exactly this 0.  Not stored.
      value = 0.0;
      return true;
    }
    Table3& memo = largest_memo();
    if (memo_find(memo, key, value)) return true;
    if (k == 1) {
      // All n trials in different cells: m! / ((m - n)! m^n).
      value = all_distinct(n, m);
      memo_store(memo, key, value);
      return true;
    }
    if (!level_range(n, k, m, lo, hi)) {
      value = 0.0;
      memo_store(memo, key, value);
      return true;
    }
    if (k < 0) {
      // Only reachable with n <= 0 and m <= 0 (no trials or no cells).  A
      // negative level has no factorial: the single term i = 0 carries
      // (k!)^0, which the log-space form of the split evaluates as inf * 0,
      // so the sum is NaN whatever its children give; those children descend
      // k - 1, k - 2, ... without end.  Answer NaN here and store nothing.
      value = kNaN;
      return true;
    }
    return false;
  }

  Key child(const Key& key, int i) const {
    const int k = std::get<0>(key), n = std::get<1>(key), m = std::get<2>(key);
    return Key(k - 1, n - k * i, m - i);
  }

  void close(const Key& key, double value) { memo_store(largest_memo(), key, value); }
};

// P(largest count <= floor(x)).
inline double largest_leq(double x, int n, int m, WorkMeter& meter) {
  const double fx = std::floor(x);
  // A NaN threshold has no integer part: NaN, nothing stored.
  if (std::isnan(fx)) return kNaN;
  if (fx == 0.0) return (n == 0) ? 1.0 : 0.0;
  // A threshold at or above n never binds: 1.  Comparing the double covers
  // +Inf and thresholds beyond the int range, which cannot be converted.
  if (fx >= static_cast<double>(n)) return 1.0;
  if (!fits_int(fx)) {
    // Below the int range (-Inf included): the value every negative
    // threshold gets, 0, except with no trials and no cells, where the
    // negative-threshold sum is NaN (see open()).  Nothing is stored.
    return (n <= 0 && m <= 0) ? kNaN : 0.0;
  }
  // The descent goes down one threshold a level, from fx (below n) to 1.
  refuse_depth(fx, sum_frame_bytes);
  LargestRecursion rec;
  return evaluate_sum_recursion(rec, Key3(static_cast<int>(fx), n, m), meter);
}

// ---- every count in [c, d], and the smallest count ------------------------------
// The split is that of the largest count: i cells hold exactly d trials, the
// other m - i cells hold between c and d - 1.  The descent stops when the
// threshold falls below c (success only if no trials and no cells remain),
// when no trials remain (cells left empty would hold 0 < c), or at d = 1,
// where every remaining cell must receive exactly one trial.  Finished values
// are kept in within_memo(), keyed by (d, n, m, c).
// Accuracy: as the largest count's.

// min(d, D), D = n - c (m - 1) the largest count possible when each of the
// m cells holds at least c (for m >= 1; otherwise d).
inline int reachable_top(int d, int n, int m, int c) {
  if (m < 1) return d;
  const std::int64_t top = static_cast<std::int64_t>(n) - static_cast<std::int64_t>(c) * (m - 1);
  return top < d ? static_cast<int>(std::max<std::int64_t>(top, std::numeric_limits<int>::min())) : d;
}

struct WithinRecursion {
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
    return found_or_loop(within_memo(), key, n, d, m, value, lo, hi);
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

  void close(const Key& key, double value) { memo_store(within_memo(), key, value); }
};

// P(every count in [c, trunc(x)]).
inline double counts_within(double x, int n, int m, int c, WorkMeter& meter) {
  const double tx = std::trunc(x);
  // A NaN threshold has no integer part.
  if (std::isnan(tx)) return kNaN;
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
  if (n < 0 || m < 0) return kNaN;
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
  WithinRecursion rec;
  // A threshold above the largest reachable count gives the value there (see
  // child()).
  return evaluate_sum_recursion(rec, Key4(reachable_top(d, n, m, c), n, m, c), meter);
}

// P(smallest count >= floor(y)).
inline double smallest_geq(double y, int n, int m, WorkMeter& meter) {
  const double fy = std::floor(y);
  if (std::isnan(fy)) return kNaN;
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
  return counts_within(static_cast<double>(n), n, m, k, meter);
}

// ---- the range --------------------------------------------------------------------
//   P(range <= r) = P(largest <= r) + sum_{t = r+1}^{n} P(largest = t, every count >= t - r)
//
// Each term of the sum comes from a descent over the count levels t, t - 1,
// ..., t - r: at level k, i of the remaining cells hold exactly k trials
// (the factor A of the largest count's split), and the other cells are placed
// at the levels below.  The descent must place a cell at the top level and
// must have placed every cell and trial when it leaves the window of
// admissible counts.
//
// Within one descent (fixed top level, trials, cells and range bound) the
// value of a level depends only on (level, trials left, cells left), and the
// same triple is reached along many paths.  Each evaluation therefore keeps
// its finished triples in a table of its own, dropped when the evaluation
// ends: the doubles are those of the plain descent, at polynomial cost.
// Accuracy: each descent as the largest count's; the sum over t adds positive
// terms.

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

// One descent from level trunc(level), n trials and m cells left, for the
// problem anchored at (anchor, n_top, m_top) with range bound r.
inline double range_descent(double level, int n, int m, int anchor, int n_top, int m_top,
                            int r, WorkMeter& meter) {
  const double tk = std::trunc(level);
  // A level that is NaN, infinite or beyond the int range has no integer
  // part to start from; the descent is not defined for it: NaN.
  if (std::isnan(tk) || !fits_int(tk)) return kNaN;
  RangeRecursion rec(anchor, n_top, m_top, r);
  const int k = static_cast<int>(tk);
  if (k > n && n >= 1 && m >= 1) {
    // Only direct calls reach here (range_leq starts at t <= n).  The levels
    // above n form a chain until the level where the descent stops (nothing
    // placed at the anchor, or below the admissible window), or n: walk it
    // as a chain and evaluate from its end as usual.
    std::int64_t bottom = std::max<std::int64_t>(n, static_cast<std::int64_t>(anchor) - r);
    if (n == n_top && m == m_top && anchor <= k) bottom = std::max<std::int64_t>(bottom, anchor);
    if (bottom < k) {
      const int b = static_cast<int>(bottom);
      // Each level of the chain has the single term i = 0, whose factor is
      // exactly 1: the value is the one at its end.
      return evaluate_sum_recursion(rec, Key3(b, n, m), meter);
    }
  }
  return evaluate_sum_recursion(rec, Key3(k, n, m), meter);
}

// Warnings a computation has for its caller, in the order they arose; the
// host decides how to show them.
struct Warnings {
  std::vector<std::string> messages;
  void add(const std::string& message) { messages.push_back(message); }
};

// range_descent with its starting point given as origin = (anchor, n_top,
// m_top), as a caller holding a vector of doubles passes it.  A missing
// element is reported as an out-of-bounds subscript, highest index first, and
// is never read; the descent then has no starting point and the value is NaN.
inline double range_descent_from(double x, int n, int m, const std::vector<double>& origin,
                                 int r, Warnings& warnings, WorkMeter& meter) {
  const long long len = static_cast<long long>(origin.size());
  bool missing = false;
  for (long long idx = 2; idx >= 0; --idx) {
    if (idx >= len) {
      warnings.add(format("subscript out of bounds (index %lld >= vector size %lld)", idx, len));
      missing = true;
    }
  }
  if (missing) return kNaN;
  int args[3];
  for (int idx = 0; idx < 3; ++idx) {
    const double v = std::trunc(origin[static_cast<std::size_t>(idx)]);
    // An element that is NaN, infinite or beyond the int range: NaN.
    if (std::isnan(v) || !fits_int(v)) return kNaN;
    args[idx] = static_cast<int>(v);
  }
  return range_descent(x, n, m, args[0], args[1], args[2], r, meter);
}

// P(range <= floor(x)).
inline double range_leq(double x, int n, int m, WorkMeter& meter) {
  const double fx = std::floor(x);
  if (std::isnan(fx)) return kNaN;
  // A bound above n is never exceeded (+Inf and values beyond the int range
  // included).
  if (fx > static_cast<double>(n)) return 1.0;
  // No cells, or a negative number of trials: no distribution of counts, NaN.
  if (m < 1 || n < 0) return kNaN;
  if (fx < 0.0) {
    // A negative bound: every descent t = r + 1 .. n stops at once below its
    // window and adds exactly 0 (m >= 1), so the value is P(largest <= r),
    // which is 0.  -Inf and bounds below the int range get that 0 directly,
    // without a loop over t.
    return largest_leq(fx, n, m, meter);
  }
  const int r = static_cast<int>(fx);
  double sum = largest_leq(static_cast<double>(r), n, m, meter);
  // Progress: each descent is its part of the call (the first, which fill
  // the memo tables, cost the most).
  const double descents = static_cast<double>(n - r);
  for (int t = r + 1; t <= n; ++t) {
    const ProgressScope part((t - r - 1) / descents, 1.0 / descents);
    meter.expect(0);  // no estimate until this descent gives one
    sum = sum + range_descent(static_cast<double>(t), n, m, t - 1, n, m, r, meter);
    meter.add(kTermWork);  // setting up a descent costs about a term, even one decided at once
  }
  return sum;
}

// ---- the sum of the J largest counts ------------------------------------------
// With s the bound, call the j-th largest count "high" when it exceeds the
// even share of what is left of the budget, floor((s - p_{j-1}) / (J - j + 1)),
// p_j being the sum of the j largest counts.  The event T_J <= s splits on
// the number i of leading high counts (0 <= i <= J - 1):
//   i = 0:  every count is at most floor(s / J):  P(largest <= floor(s / J));
//   i >= 1: the i largest counts are some high values v_1 >= ... >= v_i and
//           every other count is at most q = floor((s - p_i) / (J - i)),
//           which is below v_i.  These sequences are enumerated, and each
//           adds the probability of exactly that configuration:
//             m! / ((m - i)! prod mu!) * n! / (prod v! (n - p)!)
//               * (m - i)^(n - p) / m^n * P(largest of n - p over m - i <= q)
//           (mu the multiplicities of equal values), formed without log-gamma
//           cancellation (../equi_terms.h).
// Accuracy: a sum of positive terms, each a few ulps of the larger of 1 and
// its |log| times a value of the largest count.

// Probability of one complete sequence of i = values.size() high counts
// with sum p (the enumeration's leaf): the probability of exactly that
// configuration of the i largest counts times that of every other count
// being at most q.
inline double top_sum_leaf(int s, int n, int m, int J, int i, const std::vector<int>& values,
                           int p, WorkMeter& meter) {
  // s - p formed in double: exact, and no int overflow for any p a direct
  // call may give.
  const double q = std::floor((static_cast<double>(s) - p) / (J - i));
  const double F = largest_leq(q, n - p, m - i, meter);
  std::vector<int> scratch;
  meter.add(kTermWork + static_cast<long long>(values.size()));
  return F * std::exp(log_placed_values(n, m, values, scratch));
}

// Range of the count at position `depth` (1-based) given the counts chosen
// before it.  The divisions are formed in double and floored.  Differences
// with s are formed in 64 bits, so a bound near the int limits cannot wrap.
inline void top_sum_position_bounds(int s, int n, int J, int fixed, int depth,
                                    const std::vector<int>& values, int partial,
                                    std::int64_t& lo, std::int64_t& hi) {
  if (depth == 1) {
    lo = static_cast<std::int64_t>(std::floor(static_cast<double>(s) / J)) + 1;
    hi = static_cast<std::int64_t>(s) - fixed + 1;
  } else {
    const std::int64_t left = static_cast<std::int64_t>(s) - partial;
    lo = static_cast<std::int64_t>(
             std::floor(static_cast<double>(left) / (J - depth + 1))) + 1;
    hi = values[static_cast<std::size_t>(depth - 2)] < left
             ? values[static_cast<std::size_t>(depth - 2)]
             : left;
  }
  // Exact pruning: a choice that takes the chosen counts past n (with
  // n >= 0 and m >= 1, which the callers ensure) leads only to leaves whose
  // (n - p)! is infinite, each contributing exactly +0.0, and adding +0.0
  // leaves a sum unchanged.  Cutting them off gives the same double and keeps
  // the enumeration bounded by n instead of by the bound s.
  const std::int64_t room = static_cast<std::int64_t>(n) - partial;
  if (hi > room) hi = room;
}

// The enumeration of the case i = fixed, from position `depth` on, run with
// one partial sum per position instead of native recursion: level j of
// `levels` is the loop over the count at position depth + j.  A finished
// position hands its sum to the position above, which adds it (sum = sum + r)
// exactly as the nested loops would; `values` is appended to before a deeper
// position or leaf and cut back after it, so it ends as it started.
//
// Callers guarantee: n >= 0, m >= 1, J > fixed, depth >= 1, and `values`
// holding at least depth - 1 elements when depth >= 2.
inline double top_sum_branch(int s, int n, int m, int J, int fixed, int depth,
                             std::vector<int>& values, int partial, WorkMeter& meter) {
  if (depth > fixed) return top_sum_leaf(s, n, m, J, fixed, values, partial, meter);
  struct Level {
    std::int64_t v, hi;
    int partial;
    double sum;
  };
  std::int64_t lo, hi;
  top_sum_position_bounds(s, n, J, fixed, depth, values, partial, lo, hi);
  if (lo > hi) return 0.0;
  // Every enumerated count is at least 1 and the chosen counts never pass n,
  // so at most n + 1 positions are ever open.
  std::vector<Level> levels;
  levels.push_back(Level{lo, hi, partial, 0.0});
  for (;;) {
    Level& cur = levels.back();
    const int d = depth + static_cast<int>(levels.size()) - 1;
    if (cur.v > cur.hi) {
      const double r = cur.sum;
      levels.pop_back();
      if (levels.empty()) return r;
      values.pop_back();
      Level& up = levels.back();
      up.sum = up.sum + r;
      meter.add(1);
      ++up.v;
      continue;
    }
    const int v = static_cast<int>(cur.v);
    const int next_partial = cur.partial + v;
    values.push_back(v);
    if (d + 1 > fixed) {
      const double r = top_sum_leaf(s, n, m, J, fixed, values, next_partial, meter);
      values.pop_back();
      cur.sum = cur.sum + r;
      ++cur.v;
      continue;
    }
    top_sum_position_bounds(s, n, J, fixed, d + 1, values, next_partial, lo, hi);
    if (lo > hi) {
      values.pop_back();
      cur.sum = cur.sum + 0.0;
      meter.add(1);
      ++cur.v;
      continue;
    }
    levels.push_back(Level{lo, hi, next_partial, 0.0});  // `cur` is not used after this
    deeper(levels.size(), sizeof(Level) + sizeof(int));
  }
}

// top_sum_branch with the bound and the counts already chosen given as
// doubles, as a caller holding vectors of doubles passes them; the shapes the
// enumeration cannot work with are std::invalid_argument.
inline double top_sum_branch_from(double x, int n, int m, int J, int fixed, int depth,
                                  const std::vector<double>& values, WorkMeter& meter) {
  const double fx = std::floor(x);
  // A bound that is NaN, infinite or beyond the int range: this partial sum
  // has no integer bound to enumerate against, NaN.
  if (std::isnan(fx) || !fits_int(fx)) return kNaN;
  // Nothing is read outside `values`.
  if (depth < 1) throw std::invalid_argument("depth must be at least 1.");
  if (J <= fixed) throw std::invalid_argument("J must be greater than fixed.");
  if (depth >= 2 && depth <= fixed &&
      static_cast<long long>(values.size()) < static_cast<long long>(depth) - 1)
    throw std::invalid_argument("values must hold the depth - 1 counts already chosen.");
  std::vector<int> counts;
  counts.reserve(values.size());
  std::int64_t total = 0;
  for (std::size_t j = 0; j < values.size(); ++j) {
    const double v = std::trunc(values[j]);
    if (std::isnan(v) || !fits_int(v) || v < 0)
      throw std::invalid_argument(
          "values must be non-negative counts within the integer range.");
    counts.push_back(static_cast<int>(v));
    total += static_cast<int>(v);
  }
  if (!fits_int(static_cast<double>(total)))
    throw std::invalid_argument("the sum of values must lie within the integer range.");
  // No cells or a negative number of trials: no distribution of counts, NaN.
  if (m < 1 || n < 0) return kNaN;
  return top_sum_branch(static_cast<int>(fx), n, m, J, fixed, depth, counts,
                        static_cast<int>(total), meter);
}

// P(T_J <= floor(x)), T_J the sum of the J largest counts.  J > m is
// std::invalid_argument; J = m, where T_J = n always, is std::domain_error
// for a bound below n.
inline double top_sum_leq(double x, int n, int m, int J, WorkMeter& meter) {
  if (J > m) throw std::invalid_argument("J must be less than or equal to m.");
  const double fx = std::floor(x);
  if (std::isnan(fx)) return kNaN;  // NaN bound: NaN
  if (J == m && fx < static_cast<double>(n))
    throw std::domain_error("total sum always equals n.");
  // J < 1: the sum of no counts is 0, so P(T_0 <= s) is 1 for s >= 0 and 0
  // below; a negative J counts nothing meaningful, NaN.
  if (J < 0) return kNaN;
  if (J == 0) return (fx >= 0.0) ? 1.0 : 0.0;
  // A negative number of trials (or no cells, which J <= m already reduced to
  // J < 1): NaN.
  if (n < 0) return kNaN;
  // T_J never exceeds n: a bound at +Inf or above the int range gives 1; one
  // at -Inf or below it gives 0 (T_J >= 0).  Whole-number bounds in the int
  // range follow the decomposition.
  if (!fits_int(fx)) return (fx > 0) ? 1.0 : 0.0;
  const int s = static_cast<int>(fx);
  if (s == 0) return (n != 0) ? 0.0 : 1.0;
  double F = largest_leq(std::floor(static_cast<double>(s) / J), n, m, meter);
  if (J <= 1) return F;
  // A negative bound admits no high count at any position (the first
  // position's range floor(s/J) + 1 .. s - i + 1 is empty), so every case
  // i >= 1 adds exactly 0 and the value is F.
  if (s < 0) return F;
  // Case i needs i high counts, each at least 1, summing to at most n; for
  // i > n every sequence overruns n and the case adds exactly 0 (see
  // top_sum_position_bounds), so the loop stops at min(J - 1, n).  This also
  // keeps the buffer and the loop bounded by n when J is huge.
  const int i_max = (J - 1 < n) ? J - 1 : n;
  std::vector<int> values;
  refuse_depth(i_max, sizeof(int) + 24);  // a depth whose buffers cannot fit
  values.reserve(static_cast<std::size_t>(i_max > 0 ? i_max : 0));
  for (int i = 1; i <= i_max; ++i) {
    F = F + top_sum_branch(s, n, m, J, i, 1, values, 0, meter);
    meter.add(1);
    values.clear();
  }
  return F;
}

}  // namespace equi
}  // namespace tallyrank

#endif
