// The terms of the equal-cell recursions, formed without cancellation.
//
// Every term of the recursions is a multinomial probability times a count of
// ways to choose cells, for example (the split of the largest count)
//
//   A(k, n, m, i) = C(m, i) n! / ((k!)^i r!) (1/m)^(k i) (q/m)^r,
//                   q = m - i cells left, r = n - k i trials left.
//
// Formed as exp of a sum of log-gamma values, each log-gamma is about n log n
// and carries a rounding error of eps n log n, while the sum is small: the
// term loses about eps n log n of relative accuracy (1e-10 at n = 1e5), and a
// recursion adds such terms by the hundred thousand.  Written through the
// Poisson point probability instead,
//
//   g(x, M) = -log(e^-M M^x / x!) = stirlerr(x) + log(2 pi x) / 2 + bd0(x, M)
//             (g(0, M) = M),
//
// a multinomial probability of counts x_j with cell probabilities p_j over n
// trials is a ratio of Poisson probabilities with no large parts at all,
//
//   log P = h(n) - sum_j g(x_j, n p_j),   h(n) = g(n, n) = stirlerr(n) + log(2 pi n) / 2,
//
// and the number of ways to split m cells into groups of sizes g_j is
//
//   log (m! / prod g_j!) = h(m) - sum_j h(g_j) + sum_j g_j log(m / g_j),
//
// the last sum being m times the entropy of the split, at most m log 2 for
// two groups.  Every part is either small or exactly what the answer is made
// of (bd0 is the deviance, computed to a few ulps), so the rounding error of a
// term is a few ulps of the larger of 1 and |log term| plus m log 2, instead
// of n log n.
//
// Plain C++: no R header.  The package's recursions and the reference
// recursions of the tests include this file, so both form every term the
// same way.
#ifndef TALLYRANK_CORE_EQUI_TERMS_H
#define TALLYRANK_CORE_EQUI_TERMS_H

#include "points.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tallyrank {
namespace equi {

// g(x, M), minus the log of the Poisson(M) probability of x, is
// neg_log_poisson (points.h).

// h(n) = log(n! e^n / n^n) = g(n, n), for n >= 0.
inline double log_factorial_excess(double n) {
  if (n == 0) return 0.0;
  return stirlerr(n) + 0.5 * (kLog2Pi + std::log(n));
}

// x log(m / x) for whole 0 <= x <= m, m > 0, with log1p where m / x is near 1.
inline double xlog_share(double x, double m) {
  if (x == 0) return 0.0;
  if (2 * x > m) return -x * std::log1p(-(m - x) / m);
  return x * std::log(m / x);
}

// log C(m, i) for whole 0 <= i <= m.
inline double log_choose(double m, double i) {
  if (i == 0 || i == m) return 0.0;
  const double q = m - i;
  return ((log_factorial_excess(m) - log_factorial_excess(i)) - log_factorial_excess(q)) +
         (xlog_share(i, m) + xlog_share(q, m));
}

// log A(k, n, m, i), the term of the largest-count split: i given cells get
// exactly k trials each and the other r = n - k i fall into the other q = m - i
// cells, summed over the C(m, i) choices of the i cells.  For m >= 1,
// n >= 1, k >= 1 and 0 <= i <= min(m, n / k); with i = m the caller
// guarantees r = 0 (the recursions' loop bounds do).  i = 0 is exactly 0: with
// no cell at k, the split is every outcome.
inline double log_level_term(int k, int n, int m, int i) {
  if (i == 0) return 0.0;
  const double N = n, Mcells = m, I = i;
  const double r = N - static_cast<double>(k) * I, q = Mcells - I;
  const double per_cell = neg_log_poisson(k, N / Mcells);
  const double rest = neg_log_poisson(r, N * q / Mcells);
  return log_choose(Mcells, I) + ((log_factorial_excess(N) - I * per_cell) - rest);
}

inline double level_term(int k, int n, int m, int i) {
  return std::exp(log_level_term(k, n, m, i));
}

// log C(m, i), each value computed once by log_choose and kept: a recursion
// asks for the same few rows (the cells left) millions of times.  Rows grow
// on demand to the largest i asked for.
class ChooseTable {
 public:
  double operator()(int m, int i) {
    if (static_cast<std::size_t>(m) >= rows_.size()) rows_.resize(static_cast<std::size_t>(m) + 1);
    std::vector<double>& row = rows_[static_cast<std::size_t>(m)];
    while (row.size() <= static_cast<std::size_t>(i))
      row.push_back(log_choose(m, static_cast<double>(row.size())));
    return row[static_cast<std::size_t>(i)];
  }

 private:
  std::vector<std::vector<double> > rows_;
};

// The terms of one problem (k, n, m) for successive i: the parts that do not
// depend on i are formed once.  Each value is the double level_term gives.
class LevelTerms {
 public:
  LevelTerms() {}
  LevelTerms(int k, int n, int m)
      : k_(k), m_(m), N_(n), M_(m), h_n_(log_factorial_excess(N_)),
        per_cell_(neg_log_poisson(k, N_ / M_)) {}
  double operator()(int i, ChooseTable& choose) const {
    if (i == 0) return 1.0;
    const double I = i;
    const double r = N_ - static_cast<double>(k_) * I, q = M_ - I;
    const double rest = neg_log_poisson(r, N_ * q / M_);
    return std::exp(choose(m_, i) + ((h_n_ - I * per_cell_) - rest));
  }

 private:
  int k_ = 0, m_ = 0;
  double N_ = 0, M_ = 0, h_n_ = 0, per_cell_ = 0;
};

// m! / ((m - n)! m^n), the probability that n trials over m cells all land in
// different cells, for 0 <= n <= m:  exp(h(m) - g(m - n, m)).  With n = m
// this is m! / m^m, each cell receiving exactly one trial.
inline double all_distinct(int n, int m) {
  if (n < 0 || n > m) return 0.0;
  if (n == 0) return 1.0;
  const double M = m;
  return std::exp(log_factorial_excess(M) - neg_log_poisson(M - n, M));
}

// Log of the probability that the cells given by `values` (i of them, in any
// order) receive exactly those counts, summed over every placement of that
// multiset of counts on i of the m cells, while the other n - p trials fall
// into the other m - i cells (p the sum of the values):
//
//   m! / ((m - i)! prod mu!) * n! / (prod v! (n - p)!) * (m - i)^(n - p) / m^n,
//
// mu the multiplicities of equal values.  For m >= 1, i <= m, 0 <= p <= n and
// n - p = 0 when i = m; -Inf when p > n.  `scratch` is working space.
inline double log_placed_values(int n, int m, const std::vector<int>& values,
                                std::vector<int>& scratch) {
  const double N = n, Mcells = m, I = static_cast<double>(values.size());
  double p = 0;
  for (std::size_t j = 0; j < values.size(); ++j) p += values[j];
  if (p > N) return -INFINITY;
  const double rest_cells = Mcells - I, rest_trials = N - p;
  if (rest_cells < 0 || (rest_cells == 0 && rest_trials > 0)) return -INFINITY;
  scratch.assign(values.begin(), values.end());
  std::sort(scratch.begin(), scratch.end());
  // Cells: m! / ((m - i)! prod mu!).
  double cells = log_factorial_excess(Mcells) - log_factorial_excess(rest_cells) +
                 xlog_share(rest_cells, Mcells);
  // Trials: h(n) - sum g(v, n / m) - g(n - p, n (m - i) / m).
  double trials = log_factorial_excess(N) - neg_log_poisson(rest_trials, N * rest_cells / Mcells);
  const double M = N / Mcells;
  for (std::size_t a = 0; a < scratch.size();) {
    std::size_t b = a;
    while (b < scratch.size() && scratch[b] == scratch[a]) ++b;
    const double mu = static_cast<double>(b - a);
    cells = cells - log_factorial_excess(mu) + xlog_share(mu, Mcells);
    trials = trials - mu * neg_log_poisson(scratch[a], M);
    a = b;
  }
  return cells + trials;
}

}  // namespace equi
}  // namespace tallyrank

#endif
