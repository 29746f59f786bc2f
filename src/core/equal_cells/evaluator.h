// The explicit-stack evaluator shared by the equal-cell recursions.
//
// The recursions for the largest count, for "every count in [c, d]" and for
// the range all have the same shape: the value of a problem is
//
//     sum = 0;  for i = lo .. hi:  sum = sum + A(problem, i) * value(child(problem, i))
//
// with base cases that answer a problem outright.  Written as native
// recursion the descent is as deep as the threshold (hundreds of thousands of
// levels for a large number of trials), which overflows the C stack.  The
// evaluator below runs the same recursion on a heap stack of frames: every
// child is finished (and stored, when the recursion keeps a table) before its
// parent adds its term, and the terms are added in increasing i, so the
// doubles produced are exactly those of the native recursion.
//
// Accuracy: the evaluator adds one rounding per term and nothing else.  The
// terms are positive, so the relative error of a value is at most the largest
// relative error of a factor A (a few ulps of the larger of 1 and |log A|,
// ../equi_terms.h) plus that of its child's value plus a rounding: it grows
// at most linearly with the depth of the descent, never by cancellation.
// Plain C++: no R header.
#ifndef TALLYRANK_CORE_EQUAL_CELLS_EVALUATOR_H
#define TALLYRANK_CORE_EQUAL_CELLS_EVALUATOR_H

#include "../equi_terms.h"
#include "../host.h"
#include "memo.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>
#include <vector>

namespace tallyrank {
namespace equi {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Work units charged to the meter for one term A(problem, i) and the look-up
// or store of its child: an exp, a log, a Poisson deviance and a hash-table
// access that mostly misses the cache, about 170 ns measured (smallest count
// of 400 trials over 50 cells), so that the meter polls every ten
// milliseconds or so.
const long long kTermWork = 64;

// Lower bound of the cells that must hold exactly k trials when the others
// hold at most k - 1 each: max(0, n - k*m + m).  Formed in 64 bits: for every
// argument whose product fits an int this is the int result, and for larger
// ones (a threshold near n with many cells) it is the true bound instead of a
// wrapped-around number.
inline std::int64_t cells_at_level_lo(int n, int k, int m) {
  std::int64_t lo = static_cast<std::int64_t>(n) - static_cast<std::int64_t>(k) * m + m;
  return lo < 0 ? 0 : lo;
}

// The loop over i, the number of cells holding exactly k trials: from
// max(0, n - k m + m) to floor(n / k).  False when it is empty.
inline bool level_range(int n, int k, int m, int& lo, int& hi) {
  const double i_hi = std::floor(static_cast<double>(n) / k);
  const std::int64_t i_lo = cells_at_level_lo(n, k, m);
  if (static_cast<double>(i_lo) > i_hi) return false;
  lo = static_cast<int>(i_lo);
  hi = static_cast<int>(i_hi);
  return true;
}

// n!/n^n: each of n cells gets exactly one of n trials (0 unless n = m).
inline double one_trial_each(int n, int m) {
  if (n != m) return 0.0;
  return all_distinct(n, n);
}

// Whether adding a * B, for a value B of the recursion (a probability, so at
// most 1 up to rounding, and certainly below 4), to the partial sum `sum`
// would leave the double `sum` unchanged: a * B is then below half a unit in
// the last place of `sum` (the unit above it, since the terms are positive),
// and round-to-nearest returns `sum`.  Such a term's B need not be computed:
// skipping it gives the same double.  With sum = 0 this is a == 0 only.
inline bool leaves_sum_unchanged(double a, double sum) {
  const double ulp = std::nextafter(sum, std::numeric_limits<double>::infinity()) - sum;
  return a < ulp * 0.125;
}

// Whether a floored or truncated threshold fits an int.
inline bool fits_int(double v) {
  return v >= static_cast<double>(std::numeric_limits<int>::min()) &&
         v <= static_cast<double>(std::numeric_limits<int>::max());
}

// The common end of `open`: a finished value from the table, or an empty
// loop (no feasible split, stored as 0), or false with the loop lo..hi to run.
template <class Table, class Key>
bool found_or_loop(Table& table, const Key& key, int n, int k, int m, double& value,
                   int& lo, int& hi) {
  if (memo_find(table, key, value)) return true;
  if (level_range(n, k, m, lo, hi)) return false;
  value = 0.0;
  memo_store(table, key, value);
  return true;
}

// The explicit stacks grow with the depth of a problem, one frame a level,
// before the first value is finished: a direct call with a billion trials
// would ask for tens of gigabytes.  A stack that would pass its share of the
// machine's memory (MemoryShare::memo_table) stops the computation with a
// resource_error, up front where the depth is known and otherwise as the
// stack grows.
inline void refuse_depth(double levels, std::size_t bytes_each) {
  static const double limit = memory_limit(MemoryShare::memo_table);
  if (levels * static_cast<double>(bytes_each) > limit) {
    throw resource_error(format(
        "this problem needs a recursion more than %.0f levels deep, too deep for "
        "the equal-cell method on this machine; the general method (the *_corrado "
        "functions) may serve", std::floor(limit / static_cast<double>(bytes_each))));
  }
}

// Called at every push; the check is made once every 65536 frames.
inline void deeper(std::size_t depth, std::size_t bytes_each) {
  if ((depth & 0xFFFF) != 0) return;
  refuse_depth(static_cast<double>(depth), bytes_each);
}

// Bytes of one frame of evaluate_sum_recursion, for checks made up front.
const std::size_t sum_frame_bytes = 48;

// Explicit-stack evaluation of a sum-over-i recursion.  `Rec` describes it:
//
//   typedef ... Key;                        the (integer) problem, a tuple
//                                           whose first three elements are
//                                           (level k, trials n, cells m)
//   bool open(const Key&, double& value, int& lo, int& hi);
//       answers a problem without a loop (base case, table hit, closed form,
//       empty loop; it stores what its protocol stores) and returns true, or
//       returns false with the range lo..hi of the loop still to run;
//   Key child(const Key&, int i);           the problem whose value is B
//   void close(const Key&, double value);   a finished loop's value (store)
//
// A term whose factor A is so small that A * B cannot change the partial sum
// (A = 0 among them) is skipped without computing B: the sum is the same
// double, and the subtree below it, often the bulk of the work, is never
// visited.
//
// Each frame keeps its key by value and no reference into any table, so the
// tables may rehash freely while children are computed.  Every term formed is
// charged to `meter`, whose poll may throw; the throw unwinds with the stack
// vector freed, and only finished problems have been stored.
//
// Progress.  The work of a descent is not known before it is done (memo hits
// and negligible terms prune it as it goes), so it is read off the stack:
// the top loop has passed (i - lo) of its hi - lo + 1 terms, the loop below
// it that part of the top's current term, and so on down,
//   fraction = sum over levels k of (i_k - lo_k) / prod_{j <= k} (hi_j - lo_j + 1),
// which never decreases and reaches 1 at the end.  Every few thousand terms
// the meter is told the total that makes its work done that fraction.
template <class Rec>
double evaluate_sum_recursion(Rec& rec, const typename Rec::Key& top, WorkMeter& meter) {
  typedef typename Rec::Key Key;
  struct Frame {
    Key key;
    int lo, i, hi;
    double sum, a;
    LevelTerms terms;
  };
  auto frame = [](const Key& key, int lo, int hi) {
    return Frame{key, lo, lo, hi, 0.0, 0.0,
                 LevelTerms(std::get<0>(key), std::get<1>(key), std::get<2>(key))};
  };
  long long terms_formed = 0;
  auto tell_progress = [&meter](const std::vector<Frame>& stack) {
    double fraction = 0, weight = 1;
    for (const Frame& f : stack) {
      weight /= (f.hi - f.lo + 1.0);
      fraction += (f.i - f.lo) * weight;
      if (weight < 1e-12) break;
    }
    meter.expect(fraction > 0 ? meter.done() / fraction : 0.0);
  };
  ChooseTable choose;
  double value = 0.0;
  int lo = 0, hi = -1;
  if (rec.open(top, value, lo, hi)) return value;
  std::vector<Frame> stack;
  stack.push_back(frame(top, lo, hi));
  for (;;) {
    Frame& f = stack.back();
    if (f.i > f.hi) {
      value = f.sum;
      rec.close(f.key, value);
      stack.pop_back();
      if (stack.empty()) return value;
      Frame& parent = stack.back();
      parent.sum = parent.sum + parent.a * value;
      ++parent.i;
      continue;
    }
    f.a = f.terms(f.i, choose);
    meter.add(kTermWork);
    if ((++terms_formed & 0x3FFF) == 0) tell_progress(stack);
    if (leaves_sum_unchanged(f.a, f.sum)) {
      ++f.i;
      continue;
    }
    const Key c = rec.child(f.key, f.i);
    if (rec.open(c, value, lo, hi)) {
      f.sum = f.sum + f.a * value;
      ++f.i;
    } else {
      stack.push_back(frame(c, lo, hi));  // `f` is not used after this
      deeper(stack.size(), sizeof(Frame));
    }
  }
}

}  // namespace equi
}  // namespace tallyrank

#endif
