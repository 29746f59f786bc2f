// Shared machinery of the equiprobable engine.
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
#ifndef TALLYRANK_EQUI_RECURSION_H
#define TALLYRANK_EQUI_RECURSION_H

#include "tallyrank.h"
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>
#include <unordered_map>
#include <vector>
#include <algorithm>

// Hash of a tuple of ints: seed ^= e + 0x9E3779B9 + (seed << 6) + (seed >> 2)
// over the elements in order, each sign-extended to 64 bits.
namespace equi_detail {
inline std::uint64_t hash_step(std::uint64_t seed, int e) noexcept {
  const std::uint64_t v = static_cast<std::uint64_t>(static_cast<std::int64_t>(e));
  return seed ^ (v + 2654435769ULL + (seed << 6) + (seed >> 2));
}
}  // namespace equi_detail

struct TupleHash3 {
  std::size_t operator()(const std::tuple<int, int, int>& k) const noexcept {
    std::uint64_t seed = 0;
    seed = equi_detail::hash_step(seed, std::get<0>(k));
    seed = equi_detail::hash_step(seed, std::get<1>(k));
    seed = equi_detail::hash_step(seed, std::get<2>(k));
    return static_cast<std::size_t>(seed);
  }
};

struct TupleHash4 {
  std::size_t operator()(const std::tuple<int, int, int, int>& k) const noexcept {
    std::uint64_t seed = 0;
    seed = equi_detail::hash_step(seed, std::get<0>(k));
    seed = equi_detail::hash_step(seed, std::get<1>(k));
    seed = equi_detail::hash_step(seed, std::get<2>(k));
    seed = equi_detail::hash_step(seed, std::get<3>(k));
    return static_cast<std::size_t>(seed);
  }
};

typedef std::tuple<int, int, int> Key3;
typedef std::tuple<int, int, int, int> Key4;
typedef std::unordered_map<Key3, double, TupleHash3> Table3;
typedef std::unordered_map<Key4, double, TupleHash4> Table4;

// The largest-count memo, shared by the range and top-J kernels only through
// max_order_statistic.  Defined in max_order_statistic.cpp.
double max_order_statistic(const double& x, int n, int m);

const double equi_nan = std::numeric_limits<double>::quiet_NaN();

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

// log(n! m! / m^n), the part of every term of a problem (n trials, m cells)
// that does not depend on i.  Computed once per problem, not once per term.
inline double log_arrangements(int n, int m) {
  return (std::lgamma(n + 1.0) + std::lgamma(m + 1.0)) -
         static_cast<double>(n) * std::log(static_cast<double>(m));
}

// Term i of the largest-count split, in log space:
//   C(m, i) n! / ((k!)^i (n - k i)!) (m - i)^(n - k i) / m^n,
// the probability that i given cells get exactly k trials each and the other
// n - k i trials fall into the other m - i cells; C = log_arrangements(n, m).
inline double cells_term(int k, int n, int m, int i, double C) {
  const int r = n - k * i, q = m - i;
  const double t = (((std::lgamma(k + 1.0) * static_cast<double>(-i)) -
                     std::lgamma(i + 1.0)) - std::lgamma(q + 1.0)) - std::lgamma(r + 1.0);
  const double w = (i != m) ? r * std::log(static_cast<double>(q)) : 0.0;
  return std::exp((t + C) + w);
}

// n!/n^n: each of n cells gets exactly one of n trials (0 unless n = m).
inline double one_trial_each(int n, int m) {
  if (n != m) return 0.0;
  const double N = static_cast<double>(n);
  return std::exp((std::lgamma(n + 1.0) - std::lgamma(1.0)) - N * std::log(N));
}

template <class Table, class Key>
bool memo_find(const Table& table, const Key& key, double& value) {
  typename Table::const_iterator hit = table.find(key);
  if (hit == table.end()) return false;
  value = hit->second;
  return true;
}

// Whether a floored or truncated threshold fits an int.
inline bool fits_int(double v) {
  return v >= static_cast<double>(std::numeric_limits<int>::min()) &&
         v <= static_cast<double>(std::numeric_limits<int>::max());
}

// The memo tables only grow, and a large problem (tens of thousands of
// trials over a few cells, say) can ask them to grow by millions of entries.
// Before that exhausts the machine and the system ends R, a table that
// reaches its share of memory (a sixteenth of it) stops the computation with
// a clear error and is emptied, so that later, smaller problems work as
// before: a stored value only ever saves work, so an emptied table changes
// no result.
inline std::size_t memo_entry_limit() {
  const double memory = physical_memory_bytes();
  const double per_entry = 64.0;  // node, key, value, bucket, allocator overhead
  return static_cast<std::size_t>(std::max(1e6, memory / 16 / per_entry));
}

template <class Table, class Key>
void memo_store(Table& table, const Key& key, double value) {
  static const std::size_t limit = memo_entry_limit();
  if (table.size() >= limit) {
    Table().swap(table);  // frees the nodes and the bucket array
    Rcpp::stop("this problem needs more than %d intermediate results (about %.1f GB), "
               "too many for the equal-cell method on this machine; the general "
               "method (the *_corrado functions) may serve",
               static_cast<int>(std::min<std::size_t>(limit, 2147483647u)),
               static_cast<double>(limit) * 64.0 / 1073741824.0);
  }
  table[key] = value;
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
// would ask for tens of gigabytes.  A stack that would pass a sixteenth of the
// machine's memory stops the computation with a clear error, up front where
// the depth is known and otherwise as the stack grows; long descents poll
// for interrupts as they go.
inline void refuse_depth(double levels, std::size_t bytes_each) {
  static const double limit = physical_memory_bytes() / 16;
  if (levels * static_cast<double>(bytes_each) > limit) {
    Rcpp::stop("this problem needs a recursion more than %.0f levels deep, too deep for "
               "the equal-cell method on this machine; the general method (the *_corrado "
               "functions) may serve", std::floor(limit / static_cast<double>(bytes_each)));
  }
}

// Called at every push; the work is done once every 65536 frames.
inline void deeper(std::size_t depth, std::size_t bytes_each) {
  if ((depth & 0xFFFF) != 0) return;
  poll_interrupt();
  refuse_depth(static_cast<double>(depth), bytes_each);
}

// Bytes of one frame of evaluate_sum_recursion, for checks made up front.
const std::size_t sum_frame_bytes = 48;

// Levels above the number of trials.  No cell can hold more trials than
// there are, so at a level k > n >= 1 (with m >= 1 cells) the only term is
// i = 0 and the recursion is a chain
//   value(k) = a * value(k - 1),
// with a factor a that does not depend on k (the level enters the log term
// only as -0 * log(k!)).  A threshold far above n would walk this chain one
// level, one stack frame and one table entry at a time; walking it here
// instead gives the same products in the same order and keeps nothing.
inline double chain_above_trials(double a, double v, std::int64_t steps) {
  for (std::int64_t s = 0; s < steps; ++s) {
    if (v == 0 || !std::isfinite(v) || a == 1.0) break;  // the product is settled
    v = a * v;
    if ((s & 0xFFFFFF) == 0xFFFFFF) poll_interrupt();
  }
  return v;
}

// Explicit-stack evaluation of a sum-over-i recursion.  `Rec` describes it:
//
//   typedef ... Key;                        the (integer) problem
//   bool open(const Key&, double& value, int& lo, int& hi);
//       answers a problem without a loop (base case, table hit, closed form,
//       empty loop; it stores what its protocol stores) and returns true, or
//       returns false with the range lo..hi of the loop still to run;
//   double term(const Key&, int i, double C);  the factor A of term i, given
//                                           C = log_arrangements(n, m)
//   Key child(const Key&, int i);           the problem whose value is B
//   void close(const Key&, double value);   a finished loop's value (store)
//
// Every Key holds the trials n and the cells m as its second and third
// elements; C depends on them only and is computed once per frame.
//
// Each frame keeps its key by value and no reference into any table, so the
// tables may rehash freely while children are computed.  The interrupt poll
// sits between a child's completion and the addition of its term, as in the
// recursion; an interrupt unwinds with the stack vector freed, and only
// finished problems have been stored.
template <class Rec>
double evaluate_sum_recursion(Rec& rec, const typename Rec::Key& top) {
  typedef typename Rec::Key Key;
  struct Frame {
    Key key;
    int i, hi;
    double sum, a, c;
  };
  auto frame = [](const Key& key, int lo, int hi) {
    return Frame{key, lo, hi, 0.0, 0.0, log_arrangements(std::get<1>(key), std::get<2>(key))};
  };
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
      poll_interrupt();
      parent.sum = parent.sum + parent.a * value;
      ++parent.i;
      continue;
    }
    f.a = rec.term(f.key, f.i, f.c);
    const Key c = rec.child(f.key, f.i);
    if (rec.open(c, value, lo, hi)) {
      poll_interrupt();
      f.sum = f.sum + f.a * value;
      ++f.i;
    } else {
      stack.push_back(frame(c, lo, hi));  // `f` is not used after this
      deeper(stack.size(), sizeof(Frame));
    }
  }
}

#endif
