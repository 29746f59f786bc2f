// Distribution of T_J, the sum of the J largest counts, n trials over m cells
// of probability 1/m.
//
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
//           cancellation (core/equi_terms.h).
#include "equi_recursion.h"

namespace {

// Probability of one complete sequence of i = values.size() high counts
// with sum p (the enumeration's leaf): the probability of exactly that
// configuration of the i largest counts (core/equi_terms.h) times that of
// every other count being at most q.
double leaf_probability(int s, int n, int m, int J, int i, const std::vector<int>& values,
                        int p) {
  // s - p formed in double: exact, and no int overflow for any p a direct
  // call may give.
  const double q = std::floor((static_cast<double>(s) - p) / (J - i));
  const double F = max_order_statistic(q, n - p, m - i);
  std::vector<int> scratch;
  return F * std::exp(tallyrank::equi::log_placed_values(n, m, values, scratch));
}

// Range of the count at position `depth` (1-based) given the counts chosen
// before it.  The divisions are formed in double and floored.  Differences
// with s are formed in 64 bits, so a bound near the int limits cannot wrap.
void position_bounds(int s, int n, int J, int fixed, int depth,
                     const std::vector<int>& values, int partial, std::int64_t& lo,
                     std::int64_t& hi) {
  if (depth == 1) {
    lo = static_cast<std::int64_t>(std::floor(static_cast<double>(s) / J)) + 1;
    hi = static_cast<std::int64_t>(s) - fixed + 1;
  } else {
    const std::int64_t left = static_cast<std::int64_t>(s) - partial;
    lo = static_cast<std::int64_t>(
             std::floor(static_cast<double>(left) / (J - depth + 1))) + 1;
    hi = values[depth - 2] < left ? values[depth - 2] : left;
  }
  // Exact pruning: a choice that takes the chosen counts past n (with
  // n >= 0 and m >= 1, which the callers ensure) leads only to leaves whose
  // (n - p)! is infinite, each contributing exactly +0.0, and adding +0.0
  // leaves a sum unchanged.  Cutting them off gives the same double and keeps
  // the enumeration bounded by n instead of by the bound s.
  const std::int64_t room = static_cast<std::int64_t>(n) - partial;
  if (hi > room) hi = room;
}

}  // namespace

// The enumeration, run with one partial sum per position instead of native
// recursion: level j of `levels` is the loop over the count at position
// depth + j.  A finished position hands its sum to the position above, which
// adds it (sum = sum + r) and polls for an interrupt, exactly as the nested
// loops would; `values` is appended to before a deeper position or leaf and
// cut back after it, so it ends as it started.
//
// Callers guarantee: n >= 0, m >= 1, J > fixed, depth >= 1, and `values`
// holding at least depth - 1 elements when depth >= 2.
double recursive_sum_impl(int s, int n, int m, int J, int fixed, int depth,
                          std::vector<int>& values, int partial) {
  if (depth > fixed) return leaf_probability(s, n, m, J, fixed, values, partial);
  struct Level {
    std::int64_t v, hi;
    int partial;
    double sum;
  };
  std::int64_t lo, hi;
  position_bounds(s, n, J, fixed, depth, values, partial, lo, hi);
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
      poll_interrupt();
      ++up.v;
      continue;
    }
    const int v = static_cast<int>(cur.v);
    const int next_partial = cur.partial + v;
    values.push_back(v);
    if (d + 1 > fixed) {
      const double r = leaf_probability(s, n, m, J, fixed, values, next_partial);
      values.pop_back();
      cur.sum = cur.sum + r;
      poll_interrupt();
      ++cur.v;
      continue;
    }
    position_bounds(s, n, J, fixed, d + 1, values, next_partial, lo, hi);
    if (lo > hi) {
      values.pop_back();
      cur.sum = cur.sum + 0.0;
      poll_interrupt();
      ++cur.v;
      continue;
    }
    levels.push_back(Level{lo, hi, next_partial, 0.0});  // `cur` is not used after this
    deeper(levels.size(), sizeof(Level) + sizeof(int));
  }
}

double recursive_sum(const double& x, int n, int m, int J, int fixed, int depth,
                     Rcpp::NumericVector values) {
  const double fx = std::floor(x);
  // A bound that is NaN, infinite or beyond the int range: this partial sum
  // has no integer bound to enumerate against, NaN.
  if (std::isnan(fx) || !fits_int(fx)) return equi_nan;
  // Shapes the enumeration cannot work with are errors; nothing is read
  // outside `values`.
  if (depth < 1) Rcpp::stop("depth must be at least 1.");
  if (J <= fixed) Rcpp::stop("J must be greater than fixed.");
  if (depth >= 2 && depth <= fixed && values.size() < depth - 1)
    Rcpp::stop("values must hold the depth - 1 counts already chosen.");
  std::vector<int> counts;
  counts.reserve(values.size());
  std::int64_t total = 0;
  for (R_xlen_t j = 0; j < values.size(); ++j) {
    const double v = std::trunc(values[j]);
    if (std::isnan(v) || !fits_int(v) || v < 0)
      Rcpp::stop("values must be non-negative counts within the integer range.");
    counts.push_back(static_cast<int>(v));
    total += static_cast<int>(v);
  }
  if (!fits_int(static_cast<double>(total)))
    Rcpp::stop("the sum of values must lie within the integer range.");
  // No cells or a negative number of trials: no distribution of counts, NaN.
  if (m < 1 || n < 0) return equi_nan;
  return recursive_sum_impl(static_cast<int>(fx), n, m, J, fixed, depth, counts,
                            static_cast<int>(total));
}

double highest_order_statistics(const double& x, int n, int m, int J) {
  if (J > m) Rcpp::stop("J must be less than or equal to m.");
  const double fx = std::floor(x);
  if (std::isnan(fx)) return equi_nan;  // NaN bound: NaN
  if (J == m && fx < static_cast<double>(n)) Rcpp::stop("total sum always equals n.");
  // J < 1: the sum of no counts is 0, so P(T_0 <= s) is 1 for s >= 0 and 0
  // below; a negative J counts nothing meaningful, NaN.
  if (J < 0) return equi_nan;
  if (J == 0) return (fx >= 0.0) ? 1.0 : 0.0;
  // A negative number of trials (or no cells, which J <= m already reduced to
  // J < 1): NaN.
  if (n < 0) return equi_nan;
  // T_J never exceeds n: a bound at +Inf or above the int range gives 1; one
  // at -Inf or below it gives 0 (T_J >= 0).  Whole-number bounds in the int
  // range follow the decomposition.
  if (!fits_int(fx)) return (fx > 0) ? 1.0 : 0.0;
  const int s = static_cast<int>(fx);
  if (s == 0) return (n != 0) ? 0.0 : 1.0;
  double F = max_order_statistic(std::floor(static_cast<double>(s) / J), n, m);
  if (J <= 1) return F;
  // A negative bound admits no high count at any position (the first
  // position's range floor(s/J) + 1 .. s - i + 1 is empty), so every case
  // i >= 1 adds exactly 0 and the value is F.
  if (s < 0) return F;
  // Case i needs i high counts, each at least 1, summing to at most n; for
  // i > n every sequence overruns n and the case adds exactly 0 (see
  // position_bounds), so the loop stops at min(J - 1, n).  This also keeps
  // the buffer and the loop bounded by n when J is huge.
  const int i_max = (J - 1 < n) ? J - 1 : n;
  std::vector<int> values;
  refuse_depth(i_max, sizeof(int) + 24);  // a depth whose buffers cannot fit
  values.reserve(static_cast<std::size_t>(i_max > 0 ? i_max : 0));
  for (int i = 1; i <= i_max; ++i) {
    F = F + recursive_sum_impl(s, n, m, J, i, 1, values, 0);
    poll_interrupt();
    values.clear();
  }
  return F;
}
