// Distribution of T_J, the sum of the J largest counts of n trials over m
// cells of probability 1/m, as point probabilities on the log scale, each a
// sum of positive terms, so that both tails (sums of point probabilities)
// keep full relative precision however small they are.
//
// Sort the counts and walk the count levels v = n, n - 1, ..., 0 downwards;
// at level v some c of the q cells not yet placed receive exactly v trials.
// With r trials not yet placed, the probability of that step is the term of
// the largest-count split,
//
//   A(v, r, q, c) = C(q, c) r! / ((v!)^c (r - c v)!) (1/q)^(c v) ((q - c)/q)^(r - c v),
//
// and the probability of a whole sorted profile is the product of its steps.
// The J largest counts are fixed at the level v where the number of placed
// cells first reaches J: with j < J cells and t trials placed above v, and
// j + c >= J, T_J = t + (J - j) v, and the rest of the profile only has to
// keep the other cells below v, which has probability
//
//   F_{v-1}(r - c v, q - c) = P(largest of r - c v trials over q - c cells <= v - 1),
//
// itself a sum over the same steps (F_v(r, q) = sum_c A(v, r, q, c) F_{v-1}(r - c v, q - c)).
// So
//
//   P(T_J = s) = sum over levels v, states (j < J, t) and c >= J - j with
//                t + (J - j) v = s of  W_v(j, t) A(v, n - t, m - j, c) F_{v-1}(...),
//
// W_v(j, t) being the probability of the steps above v that lead to (j, t).
// Every quantity is a sum of products of positive terms.  They are carried as
// logarithms and added by log-sum-exp, so nothing underflows: a probability
// below the double range still has its (finite) logarithm.
//
// Cost: the levels from the top to v, each state (j < J, t <= n) and each c,
// and F over levels, trials and cells: about n^2 (J + m) min(m, n / v) terms
// in all; memory (n + 1)^2 J doubles for W, kept for every level because W is
// built from the top down and F from the bottom up.
//
// Plain C++: no R header.
#ifndef TALLYRANK_CORE_EQUI_TOP_SUM_H
#define TALLYRANK_CORE_EQUI_TOP_SUM_H

#include "equi_terms.h"
#include "host.h"
#include "logsum.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace tallyrank {
namespace equi {

const double kNegInf = -std::numeric_limits<double>::infinity();

// log A(v, r, q, c) for v >= 1, r >= 0, q >= 1, 0 <= c <= q: -Inf where the
// step is impossible (c v > r, or every cell placed with trials left).
inline double log_step(int v, int r, int q, int c) {
  if (c == 0) return 0.0;  // no cell at v: every outcome of the rest
  if (static_cast<long long>(c) * v > r) return kNegInf;
  if (c == q && static_cast<long long>(c) * v != r) return kNegInf;
  return log_level_term(v, r, q, c);
}

// The number of terms of log_top_sum_pmf (below), counted per level and
// number of cells; the count stops once it passes `cap`.
inline double top_sum_terms(int n, int m, int J, double cap) {
  const double N1 = n + 1.0;
  double work = static_cast<double>(n) * J * N1 * J;
  for (int v = 1; v <= n && work <= cap; ++v)
    for (int q = 1; q <= m; ++q)
      work += std::max(0.0, std::min(static_cast<double>(n), static_cast<double>(v) * q) - v) *
              std::min(static_cast<double>(q), static_cast<double>(n) / v + 1);
  return work;
}

// log P(T_J = s) for s = 0, 1, ..., n (n >= 0, m >= 1, 1 <= J <= m).
inline std::vector<double> log_top_sum_pmf(int n, int m, int J) {
  if (n < 0 || m < 1 || J < 1 || J > m)
    throw std::invalid_argument("the sum of the J largest counts needs n >= 0 and 1 <= J <= m");
  const int N1 = n + 1;
  std::vector<double> pmf(static_cast<std::size_t>(N1), kNegInf);
  if (n == 0 || J == m) {  // T_J is 0, or all n trials
    pmf[static_cast<std::size_t>(n)] = 0.0;
    return pmf;
  }
  // Refusals made before any allocation: the memory of W and F (at most
  // 2 GiB, or the machine's share for working rows), and the number of terms,
  // counted per level and number of cells (at most 2e10, some minutes).
  const double w_bytes = static_cast<double>(N1) * N1 * J * sizeof(double);
  const double f_bytes = 2.0 * N1 * (m + 1) * sizeof(double);
  if (w_bytes + f_bytes > std::min(memory_limit(MemoryShare::working_rows), 2147483648.0))
    throw resource_error("the distribution of the sum of the J largest counts needs more "
                         "working memory than it may have here (n too large)");
  const double work = top_sum_terms(n, m, J, 2e10);
  if (work > 2e10)
    throw resource_error("the distribution of the sum of the J largest counts needs too many "
                         "terms at this size (n and m too large)");
  WorkMeter meter;
  // Each term (a log_step and a log-domain sum) costs about a law's log_point.
  meter.expect(work * kLogPointWork);  // the count of terms above, for progress

  // W[v][j][t], the probability (log) of reaching j < J placed cells holding t
  // trials before level v, for v = n down to 0.  Level n + 1 starts at (0, 0).
  const std::size_t per_level = static_cast<std::size_t>(J) * N1;
  std::vector<double> W(static_cast<std::size_t>(N1) * per_level, kNegInf);
  auto w_at = [&](int v, int j, int t) -> double& {
    return W[static_cast<std::size_t>(v) * per_level + static_cast<std::size_t>(j) * N1 + t];
  };
  // Before the top level nothing is placed.  Level n is the top: no count
  // exceeds n.
  w_at(n, 0, 0) = 0.0;
  for (int v = n; v >= 1; --v) {
    for (int j = 0; j < J; ++j) {
      const int q = m - j;
      for (int t = 0; t <= n; ++t) {
        const double w = w_at(v, j, t);
        if (w == kNegInf) continue;
        const int r = n - t;
        // Steps that keep fewer than J cells placed pass to level v - 1.
        const int c_hi = std::min(J - 1 - j, v > 0 ? r / v : 0);
        for (int c = 0; c <= c_hi; ++c) {
          const double l = log_step(v, r, q, c);
          if (l == kNegInf) continue;
          double& dst = w_at(v - 1, j + c, t + c * v);
          ScaledSum acc;
          acc.add_log(dst);
          acc.add_log(w + l);
          dst = acc.log();
        }
        meter.add((c_hi + 1) * kLogPointWork);
      }
    }
  }

  // F_{v-1} over (r, q), built upwards; at each level v the crossings are
  // added to the point probabilities.
  const std::size_t fr = static_cast<std::size_t>(m) + 1;
  std::vector<double> F_prev(static_cast<std::size_t>(N1) * fr, kNegInf), F_cur(F_prev.size());
  auto f_idx = [&](int r, int q) { return static_cast<std::size_t>(r) * fr + q; };
  // F_0(r, q): every cell empty, so only r = 0.
  for (int q = 0; q <= m; ++q) F_prev[f_idx(0, q)] = 0.0;
  std::vector<ScaledSum> point(static_cast<std::size_t>(N1));
  // Level 0: the cells not yet placed all hold 0, which needs every trial
  // placed above; the top J then hold all n.
  for (int j = 0; j < J; ++j) point[static_cast<std::size_t>(n)].add_log(w_at(0, j, n));
  for (int v = 1; v <= n; ++v) {
    // Crossings at level v, using F_{v-1} = F_prev.
    for (int j = 0; j < J; ++j) {
      const int q = m - j;
      for (int t = 0; t <= n; ++t) {
        const double w = w_at(v, j, t);
        if (w == kNegInf) continue;
        const int r = n - t;
        const int c_hi = std::min(q, r / v);
        const long long s = static_cast<long long>(t) + static_cast<long long>(J - j) * v;
        if (s > n) continue;  // cannot happen for a reachable state; kept as a guard
        for (int c = J - j; c <= c_hi; ++c) {
          const double l = log_step(v, r, q, c);
          if (l == kNegInf) continue;
          const double f = F_prev[f_idx(r - c * v, q - c)];
          if (f == kNegInf) continue;
          point[static_cast<std::size_t>(s)].add_log(w + l + f);
        }
        meter.add((c_hi + 1) * kLogPointWork);
      }
    }
    if (v == n) break;
    // F_v from F_{v-1}.
    for (int q = 0; q <= m; ++q) {
      for (int r = 0; r <= n; ++r) {
        double& out = F_cur[f_idx(r, q)];
        if (q == 0) {
          out = (r == 0) ? 0.0 : kNegInf;
          continue;
        }
        if (r <= v) {
          out = 0.0;
          continue;
        }
        if (static_cast<long long>(v) * q < r) {
          out = kNegInf;
          continue;
        }
        ScaledSum acc;
        const long long lo = std::max(0LL, static_cast<long long>(r) - static_cast<long long>(v - 1) * q);
        const int c_hi = std::min(q, r / v);
        for (int c = static_cast<int>(lo); c <= c_hi; ++c) {
          const double f = F_prev[f_idx(r - c * v, q - c)];
          if (f == kNegInf) continue;
          const double l = log_step(v, r, q, c);
          if (l == kNegInf) continue;
          acc.add_log(l + f);
        }
        meter.add((c_hi - lo + 1) * kLogPointWork);
        out = acc.log();
      }
    }
    F_prev.swap(F_cur);
  }
  for (int s = 0; s <= n; ++s) pmf[static_cast<std::size_t>(s)] = point[static_cast<std::size_t>(s)].log();
  return pmf;
}

// log P(T_J <= s) (lower) or log P(T_J > s) (upper) from the point
// probabilities, each a sum of the point probabilities on its side; s whole,
// any int.  A sum that rounds above 1 is 1.
inline double log_top_sum_tail(const std::vector<double>& log_pmf, long long s, bool lower) {
  const long long n = static_cast<long long>(log_pmf.size()) - 1;
  ScaledSum acc;
  if (lower) {
    for (long long k = 0; k <= std::min(s, n); ++k) acc.add_log(log_pmf[static_cast<std::size_t>(k)]);
  } else {
    for (long long k = std::max(s + 1, 0LL); k <= n; ++k) acc.add_log(log_pmf[static_cast<std::size_t>(k)]);
  }
  return std::min(acc.log(), 0.0);
}

}  // namespace equi
}  // namespace tallyrank

#endif
