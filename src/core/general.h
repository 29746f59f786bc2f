// The largest count, the smallest count and the range of counts drawn from
// any model of sequential laws (the multinomial with any cell
// probabilities), in both tails, each as a sum of positive terms.
//
//   P(max <= x) = P(every count in [0, x])              (the sweep's inside mass)
//   P(max >  x) = sum_i P(cell i is the first above x)  (its exit mass above)
//   P(min >= c) = P(every count in [c, n])
//   P(min <  c) = sum_i P(cell i is the first below c)
//   P(range <= d) = sum_k P(min = k, max <= k + d)
//   P(range >  d) = sum_k P(min = k, max >  k + d)
//
// Results are natural logarithms (-Inf for 0), so probabilities far below the
// smallest double keep full relative precision.
//
// Accuracy.  Every term is a product of positive numbers and every sum adds
// positive numbers, so rounding gives a relative error of a few ulps per
// operation along the longest chain: the binomial anchor (a few ulps at any
// size), at most a few hundred ratio steps along a pruned row, and m steps of
// the sweep.  Pruning adds an absolute error that is certified to stay below
// 1e-15 of the result: each evaluation starts from a cut of 1e-25, and
// repeats with a cut scaled to the result when the bound on the dropped mass
// is larger than that (in the log domain for results below about 1e-280).
#ifndef TALLYRANK_CORE_GENERAL_H
#define TALLYRANK_CORE_GENERAL_H

#include "sweep.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace tallyrank {

// Relative size of the dropped-mass bound that an evaluation accepts.
const double kPruneTolerance = 1e-15;
const double kFirstLogCut = -57.565;  // log(1e-25)

// Runs `attempt(log_cut, log_domain, dropped)` -> log result until the bound
// on the dropped mass is at most kPruneTolerance of the result, lowering the
// cut as the bound says; a result below about 1e-280 is recomputed with the
// state in the log domain, where the cut can follow it down.  Returns the
// log result.
template <typename Attempt>
double certified(Attempt attempt) {
  double log_cut = kFirstLogCut;
  bool log_domain = false;
  double result = -INFINITY;
  for (int round = 0; round < 8; ++round) {
    double dropped;
    result = attempt(log_cut, log_domain, dropped);
    if (std::isnan(result)) return result;
    const double allowed = std::log(kPruneTolerance) + result;
    if (result > -645.0 && dropped <= allowed) return result;
    if (log_domain && dropped <= allowed) return result;
    if (dropped == -INFINITY) {
      // Nothing was dropped: the result is exact as far as the state could
      // hold it; only paths lost below the double range can be missing.
      if (log_domain || result > -645.0) return result;
      log_domain = true;
      continue;
    }
    if (result < -645.0) log_domain = true;
    // The bound scales about linearly with the cut: aim 10x below.  With
    // nothing found at all, the result is below the dropped mass, and may be
    // far below: step down geometrically in the logarithm.
    double next = (result == -INFINITY) ? std::min(log_cut - 120.0, 2.0 * dropped - 60.0)
                                        : log_cut + (allowed - dropped) - std::log(10.0);
    if (next >= log_cut) next = log_cut - 10.0;
    log_cut = next;
  }
  return result;
}

// log P(max <= x) (upper = false) or log P(max > x) (upper = true), x a whole
// number in [0, n).
template <typename Model>
double log_max_tail(int n, const Model& model, int x, bool upper) {
  const int m = model.cells();
  if (static_cast<int64_t>(x) * m < n) return upper ? 0.0 : -INFINITY;
  return certified([&](double log_cut, bool log_domain, double& dropped) {
    SweepResult r = bounded_sweep(n, model, 0, x, log_cut, log_domain);
    dropped = r.dropped.log();
    return r.exits[upper ? kAbove : kInside].log();
  });
}

// log P(min >= c) (upper = true) or log P(min < c) (upper = false), c a whole
// number in [1, n].
template <typename Model>
double log_min_tail(int n, const Model& model, int c, bool upper) {
  const int m = model.cells();
  if (static_cast<int64_t>(c) * m > n) return upper ? -INFINITY : 0.0;
  return certified([&](double log_cut, bool log_domain, double& dropped) {
    SweepResult r = bounded_sweep(n, model, c, n, log_cut, log_domain);
    dropped = r.dropped.log();
    return r.exits[upper ? kInside : kBelow].log();
  });
}

// Chernoff bounds on one binomial count N ~ Bin(n, p):
//   P(N <= k) <= exp(-n KL(k/n || p)) for k <= n p, and likewise above,
// with n KL = bd0(k, n p) + bd0(n - k, n (1 - p)).  Logs; 0 on the other side.
inline double log_chernoff(int n, double p, int k, bool below) {
  const double mean = n * p;
  if (below ? (k >= mean) : (k <= mean)) return 0.0;
  if (p <= 0) return below ? 0.0 : -INFINITY;
  if (p >= 1) return below ? -INFINITY : 0.0;
  const double kk = k, nn = n;
  return -(bd0(kk, nn * p) + bd0(nn - kk, nn * (1 - p)));
}

// Sum over the value k of the minimum, k = 0..n/m, of log-valued terms
// `term(k, log_cut, log_domain, dropped)` (each a sweep), p the cell
// probabilities behind the terms.
//
// The terms are taken in decreasing order of a cheap bound on P(min = k),
//   P(min = k) <= min( sum_i P(N_i <= k), min_i P(N_i >= k) ),
// each side a Chernoff bound; once the bounds of the terms not yet taken add
// up to less than kPruneTolerance / 10 of the sum so far, they are counted as
// dropped mass and the rest skipped.
template <typename Term>
double log_sum_over_min(int n, const std::vector<double>& p, Term term) {
  const int m = static_cast<int>(p.size());
  const int kmax = n / m;
  std::vector<std::pair<double, int>> order;
  for (int k = 0; k <= kmax; ++k) {
    double below = 0;  // sum_i P(N_i <= k)
    double above = 0;  // min_i P(N_i >= k), as a log
    for (int i = 0; i < m; ++i) {
      below += std::exp(log_chernoff(n, p[i], k, true));
      above = std::min(above, log_chernoff(n, p[i], k, false));
    }
    order.push_back({std::min(std::log(below), above), k});
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const std::pair<double, int>& u, const std::pair<double, int>& v) {
                     return u.first > v.first;
                   });
  // rest[i] = log of the sum of the bounds order[i..].
  std::vector<double> rest(order.size() + 1, -INFINITY);
  for (size_t i = order.size(); i-- > 0;) rest[i] = log_add(rest[i + 1], order[i].first);
  return certified([&](double log_cut, bool log_domain, double& dropped) {
    ScaledSum total, gone;
    for (size_t i = 0; i < order.size(); ++i) {
      if (!total.zero() && rest[i] < total.log() + std::log(kPruneTolerance / 10)) {
        gone.add(1.0, rest[i]);
        break;
      }
      SweepResult r = term(order[i].second, log_cut, log_domain);
      total.add(r.exits[0]);
      gone.add(r.dropped);
      poll();
    }
    dropped = gone.log();
    return total.log();
  });
}

// log P(range <= d) (upper = false) or log P(range > d) (upper = true), d a
// whole number in [0, n), p the cell probabilities (summing to 1) behind
// `model`.
template <typename Model>
double log_range_tail(int n, const Model& model, const std::vector<double>& p, int d,
                      bool upper) {
  if (model.cells() <= 1) return upper ? -INFINITY : 0.0;
  return log_sum_over_min(n, p, [&](int k, double log_cut, bool log_domain) {
    SweepResult r = range_sweep(n, model, k, d, upper, log_cut, log_domain);
    if (upper) r.exits[0] = r.exits[1];
    return r;
  });
}

// Point probabilities, each a sum of positive terms (exactly 0 where
// impossible): log P(max = x), log P(min = x), log P(range = x), x a whole
// number in [0, n].
template <typename Model>
double log_max_point(int n, const Model& model, int x) {
  if (static_cast<int64_t>(x) * model.cells() < n) return -INFINITY;
  return certified([&](double log_cut, bool log_domain, double& dropped) {
    SweepResult r = point_sweep(n, model, 0, x, false, true, log_cut, log_domain);
    dropped = r.dropped.log();
    return r.exits[0].log();
  });
}

template <typename Model>
double log_min_point(int n, const Model& model, int x) {
  if (static_cast<int64_t>(x) * model.cells() > n) return -INFINITY;
  return certified([&](double log_cut, bool log_domain, double& dropped) {
    SweepResult r = point_sweep(n, model, x, n, true, false, log_cut, log_domain);
    dropped = r.dropped.log();
    return r.exits[0].log();
  });
}

template <typename Model>
double log_range_point(int n, const Model& model, const std::vector<double>& p, int d) {
  if (model.cells() <= 1) return (d == 0) ? 0.0 : -INFINITY;
  return log_sum_over_min(n, p, [&](int k, double log_cut, bool log_domain) {
    return point_sweep(n, model, k, k + d, true, true, log_cut, log_domain);
  });
}

}  // namespace tallyrank

#endif
