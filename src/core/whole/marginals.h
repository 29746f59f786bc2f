// The cells' marginal laws over all n trials, and what they alone give: the
// far ends of the largest and the smallest count.
//
// Where V(c) = sum_i P(N_i >= c) is tiny, the point is the sum of the cells'
// marginal points:  T1(c) = sum_i P(N_i = c)  >=  P(max = c)  >=
// T1(c) (1 - 2 V(c) / min_i P(N_i < c)).  The lower bound is Bonferroni's with
// P(N_i = c, N_j >= c) <= P(N_i = c) P(N_j >= c) / P(N_i < c), which holds
// because the law of N_j given N_i = t falls stochastically as t grows (fewer
// trials left, the same shares or prior) in all three models.  So beyond the
// point where V(c) <= 1e-17 the far tail costs m marginal walks, whatever its
// size, and its logarithm is exact to a few ulps.  Likewise, mirrored, the
// smallest count's lower end.
//
// Accuracy: each marginal term is recomputed from the law's anchor formula
// every 32 ratio steps, so it is within a few tens of ulps; sums of positive
// terms add an ulp each.
#ifndef TALLYRANK_CORE_WHOLE_MARGINALS_H
#define TALLYRANK_CORE_WHOLE_MARGINALS_H

#include "slices.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

namespace tallyrank {

// Marginal laws: cell i's count over all n trials, one law per cell, as used
// for the far tails.
inline std::vector<BinomialLaw> multinomial_marginals(const std::vector<double>& p) {
  double total = 0;
  for (double x : p) total += x;
  std::vector<BinomialLaw> laws;
  for (double x : p) {
    const double q = x / total;
    laws.emplace_back(q, (total - x) / total);
  }
  return laws;
}

inline std::vector<HypergeometricLaw> hypergeometric_marginals(const std::vector<double>& balls) {
  double total = 0;
  for (double x : balls) total += x;
  std::vector<HypergeometricLaw> laws;
  for (double x : balls) laws.emplace_back(x, total);
  return laws;
}

inline std::vector<BetaBinomialLaw> dirichlet_marginals(const std::vector<double>& alpha) {
  double total = 0;
  for (double x : alpha) total += x;
  std::vector<BetaBinomialLaw> laws;
  for (double x : alpha) laws.emplace_back(x, total - x, total);
  return laws;
}

// Walks the points of `law` over n trials from k towards `end` (upwards when
// end >= k), handing each to visit(k, t, a), P(K = k) = t e^a.  Every 32
// steps, and before the ratios leave the double range, the term is
// recomputed from the anchor formula, so that the product of ratios never
// drifts by more than a few tens of ulps.  Stops where the anchor is 0
// (beyond the support).
template <typename Law, typename Visit>
void walk_law_points(const Law& law, int n, int k, int end, WorkMeter& meter, Visit visit) {
  const bool up = end >= k;
  while (up ? k <= end : k >= end) {
    meter.add(kLogPointWork + 32);
    const double a = law.log_point(n, k);
    if (a == -INFINITY) break;
    double t = 1.0;
    for (int s = 0; s < 32 && (up ? k <= end : k >= end); ++s) {
      visit(k, t, a);
      t *= up ? law.up(n, k) : law.down(n, k);
      k += up ? 1 : -1;
      if (!(t > 1e-250 && t < 1e250)) break;  // re-anchor
    }
  }
}

// Sums of the cells' marginal points, T1(c) = sum_i P(N_i = c), as (log)
// values for every c in [0, n], each walked from the cell's mode towards the
// far end given by `largest` (upwards for the largest count).
template <typename Law>
std::vector<ScaledSum> marginal_point_sums(int n, const std::vector<Law>& marg, bool largest) {
  std::vector<ScaledSum> T(static_cast<size_t>(n) + 1);
  WorkMeter meter;
  for (const Law& law : marg) {
    if (law.is_nan()) {
      for (auto& x : T) x.add(NAN, 0);
      return T;
    }
    int lo, hi;
    law_support(law, n, lo, hi);
    if (law.none() || law.certain()) {
      T[lo].add(1.0, 0.0);
      continue;
    }
    const int k0 = law.log_concave() ? std::min(std::max(law.mode(n), lo), hi) : law.peak(n, lo, hi);
    walk_law_points(law, n, k0, largest ? hi : lo, meter,
                    [&T](int k, double t, double a) { T[k].add(t, a); });
  }
  return T;
}

// Bounds, as logs, on the near-side tail of the largest (smallest) count at
// every x in [0, n]: P(max = x) <= P(max <= x), which asks N_i <= x of every
// cell, and likewise P(min = x) <= P(min >= x).  The counts of the
// multinomial and of draws without replacement are negatively associated
// (Joag-Dev and Proschan 1983), so there P(max <= x) <= prod_i P(N_i <= x);
// the Dirichlet-multinomial's are not, and take min_i P(N_i <= x).  They
// serve the points far on the body's near side (the largest count's low
// end, the smallest count's high end), whose slices' drops on that side
// stand far above them (with 1e4 trials over 100 cells of shares 1:100,
// P(min >= 52) has the product bound e^-632, where the smallest single
// cell's tail is e^-123).  Each cell's tail is a sum of positive terms from
// the end of its support inwards, its points walked by ratios
// (walk_law_points: a few tens of ulps), and each bound is raised by 1e-9 in
// the log so that rounding cannot take it below the tail it bounds.  Costs a
// log and a log-add per count and cell.
// With `equal` the cells' laws are all the same: one is walked, its tail
// counted m times.
template <typename Law>
std::vector<double> marginal_near_bounds(int n, const std::vector<Law>& marg, bool largest,
                                         bool equal = false) {
  const size_t N = static_cast<size_t>(n) + 1;
  const bool associated = !std::is_same<Law, BetaBinomialLaw>::value;
  std::vector<double> bound(N, 0.0), lp(N);
  WorkMeter meter;
  const double copies = (equal && !marg.empty()) ? static_cast<double>(marg.size()) : 1.0;
  for (const Law& law : marg) {
    if (law.is_nan()) continue;
    int lo, hi;
    law_support(law, n, lo, hi);
    std::fill(lp.begin(), lp.end(), -INFINITY);
    if (law.none() || law.certain())
      lp[lo] = 0.0;
    else
      walk_law_points(law, n, lo, hi, meter,
                      [&lp](int k, double t, double a) { lp[k] = a + std::log(t); });
    meter.add(2 * N * kLogPointWork);  // a log per point, a log-add per count
    double acc = -INFINITY;
    for (size_t s = 0; s < N; ++s) {
      const size_t x = largest ? s : N - 1 - s;
      acc = log_add(acc, lp[x]);
      bound[x] = associated ? bound[x] + copies * acc + 1e-9 * copies
                            : std::min(bound[x], acc + 1e-9);
    }
    if (equal) break;
  }
  return bound;
}

// A sharper bound, as a log, on the same tails for the multinomial, which
// also knows that the counts add up to n.  With the counts independent
// Poisson(lambda_i), lambda_i = n p_i, conditioned on their sum S, and
// Lambda = sum_i lambda_i (n, up to the rounding of the shares),
//   P(max <= x) = P_pois(every N_i <= x, S = n) / P(Poisson(Lambda) = n),
// and for every real theta 1{S = n} <= exp(theta (S - n)), so
//   P(max <= x) <= exp(Lambda (e^theta - 1) - theta n)
//                  prod_i P(Poisson(lambda_i e^theta) <= x) / P(Poisson(Lambda) = n),
// each Poisson tail bounded in turn by the smaller of its Chernoff bound
// exp(-bd0(x, mu)) and P(Poisson(mu) = x) / (1 - x / mu) (the terms below x
// fall at least geometrically, by x / mu), for x below mu, and 1 otherwise;
// the second is the tighter by about sqrt(2 pi x) (1 - x / mu) a cell far
// from mu.  The smallest count mirrors it (theta <= 0, P(Poisson(mu) >= x)
// for x above mu, the ratio mu / (x + 1)).  With the Chernoff bounds the
// exponent is convex in theta (its second derivative is n e^theta less the
// active cells' share of it), and the sharper terms only lower it, so a
// golden-section search finds its least value or one near it; any theta
// gives a valid bound, so the search only decides how tight it is.  At
// n = 1e4 over 100 cells of shares 1:100 it is within e^10 of
// P(max <= 123) (e^-695 against e^-705); the Chernoff bounds alone gave
// e^-516 for P(max <= 124) and the product of the cells' tails e^-297.  The
// result is raised by 1e-9 of its size (and 1e-9) against rounding.
inline double log_poisson_near_bound(int n, const std::vector<double>& p, int x, bool largest) {
  double pmin = INFINITY, pmax = 0, total = 0;
  for (double q : p) {
    if (q > 0) pmin = std::min(pmin, q), pmax = std::max(pmax, q), total += q;
    else if (!largest && x > 0) return -INFINITY;  // an empty cell holds no count of x
  }
  if (!(pmax > 0) || n <= 0) return 0.0;
  const double N = n, Lambda = N * total;  // Lambda = n up to the shares' rounding
  // -log P(Poisson(mu) = x) = lx + bd0(x, mu): the part that does not
  // depend on mu, once (neg_log_poisson's terms, in its order).
  const double lx = (x == 0) ? 0.0 : stirlerr(x) + 0.5 * (kLog2Pi + std::log(static_cast<double>(x)));
  auto f = [&](double theta) {
    const double u = std::exp(theta);
    double v = Lambda * std::expm1(theta) - theta * N;
    for (double q : p) {
      if (!(q > 0)) continue;
      const double mu = N * q * u;
      if (largest ? x < mu : x > mu) {
        const double ratio = largest ? x / mu : mu / (x + 1.0);
        const double d = bd0(x, mu);
        v -= std::max(d, lx + d + std::log1p(-ratio));
      }
    }
    return v;
  };
  const double xx = std::max(x, 1);
  double a = largest ? 0.0 : std::min(0.0, std::log(xx / (N * pmax)) - 3.0);
  double b = largest ? std::max(0.0, std::log((xx + 1) / (N * pmin)) + 3.0) : 0.0;
  const double g = 0.6180339887498949;
  double c = b - g * (b - a), d = a + g * (b - a), fc = f(c), fd = f(d);
  for (int it = 0; it < 80; ++it) {
    if (fc < fd) {
      b = d, d = c, fd = fc;
      c = b - g * (b - a), fc = f(c);
    } else {
      a = c, c = d, fc = fd;
      d = a + g * (b - a), fd = f(d);
    }
  }
  const double v = std::min({fc, fd, f(0.0)}) + neg_log_poisson(N, Lambda);
  return std::min(0.0, v + 1e-9 * std::fabs(v) + 1e-9);
}

// Whether S = x is possible for the largest (smallest) count, with cell
// supports [lo_i, hi_i] over n trials: some cell takes x and the others fit
// between their own bounds capped (floored) at x.
template <typename Law>
std::vector<char> extreme_possible(int n, const std::vector<Law>& marg, bool largest) {
  const int m = static_cast<int>(marg.size());
  std::vector<int> lo(m), hi(m);
  for (int i = 0; i < m; ++i) law_support(marg[i], n, lo[i], hi[i]);
  std::vector<char> ok(static_cast<size_t>(n) + 1, 0);
  std::vector<int> clo(m), chi(m);
  WorkMeter meter;
  for (int x = 0; x <= n; ++x) {
    meter.add(2 * m);
    // The others' sums: [sum lo'_j, sum hi'_j] with lo'/hi' clipped at x.
    double slo = 0, shi = 0;
    bool fit = true;
    for (int j = 0; j < m; ++j) {
      clo[j] = largest ? lo[j] : std::max(lo[j], x);
      chi[j] = largest ? std::min(hi[j], x) : hi[j];
      if (clo[j] > chi[j]) fit = false;
      slo += clo[j];
      shi += chi[j];
    }
    if (!fit) continue;
    for (int i = 0; i < m && !ok[x]; ++i) {
      if (x < lo[i] || x > hi[i]) continue;
      const double rest_lo = slo - clo[i], rest_hi = shi - chi[i];
      if (rest_lo <= n - x && n - x <= rest_hi) ok[x] = 1;
    }
  }
  return ok;
}

// One value in the far tail of the largest (smallest) count from the
// marginals alone: with V = sum_i P(N_i >= x + 1) (sum_i P(N_i <= c - 1)),
//   P(max > x) = P(some N_i > x)  in  [S1 (1 - V / (2 min_i P(N_i <= x))), S1],
// S1 = sum_i P(N_i > x) (Bonferroni, with P(N_i > x, N_j > x) <= P(N_i > x)
// P(N_j > x) / P(N_i <= x), as for the points).  Returns false when V is not
// small enough (above 1e-17) for S1 to carry full precision; otherwise sets
// `log_value` to log S1 (or to log1p(-S1) for the other tail, `far` = false).
// Costs one walk per cell from x to the end of its support, each term a few
// ulps (recomputed from the anchor formula every 32 steps), at any size.
template <typename Law>
bool far_extreme_tail(int n, const std::vector<Law>& marg, int x, bool largest, bool far,
                      double& log_value) {
  // Largest: the terms c = x + 1 .. n; smallest: c = 0 .. x - 1 (x = c the
  // threshold, P(min < x)).
  ScaledSum S;
  WorkMeter meter;
  for (const Law& law : marg) {
    if (law.is_nan()) {
      log_value = NAN;
      return true;
    }
    int lo, hi;
    law_support(law, n, lo, hi);
    if (law.none() || law.certain()) {
      if (largest ? lo > x : lo < x) S.add(1.0, 0.0);
      continue;
    }
    const int mode = law.log_concave() ? law.mode(n) : -1;
    // Only a walk that starts beyond the mode has falling terms to sum.
    if (!law.log_concave() || (largest ? mode > x : mode < x)) return false;
    int k = largest ? std::max(x + 1, lo) : std::min(x - 1, hi);
    while (largest ? k <= hi : k >= lo) {
      meter.add(kLogPointWork + 32);
      const double a = law.log_point(n, k);
      if (a == -INFINITY) break;
      double t = 1.0, part = 0.0;
      int s = 0;
      for (; s < 32 && (largest ? k <= hi : k >= lo); ++s) {
        part += t;
        t *= largest ? law.up(n, k) : law.down(n, k);
        k += largest ? 1 : -1;
      }
      S.add(part, a);
      if (largest ? k > hi : k < lo) break;
      // The rest falls at least geometrically (log-concave, beyond the
      // mode): at most t / (1 - rho); stop once that is below 1e-18 of this
      // part, far below an ulp of the sum.
      const double rho = largest ? law.up(n, k) : law.down(n, k);
      if (rho < 1 && t / (1 - rho) < 1e-18 * part) break;
    }
  }
  const double lS = S.log();
  if (std::isnan(lS)) {
    log_value = NAN;
    return true;
  }
  if (lS > std::log(1e-17)) return false;
  log_value = far ? lS : std::log1p(-std::exp(lS));
  return true;
}

// One point in the far tail of the largest (smallest) count from the
// marginals alone: where V = sum_i P(N_i >= x) (sum_i P(N_i <= x)) is at most
// 1e-17, P(max = x) = T1(x) = sum_i P(N_i = x) to within a relative 2 V /
// min_i P(N_i < x) (see above), far below an ulp.  Returns false where V is
// larger; otherwise sets `log_value` to log T1(x).  Costs what
// far_extreme_tail costs, whatever the size of the value.
template <typename Law>
bool far_extreme_point(int n, const std::vector<Law>& marg, int x, bool largest,
                       double& log_value) {
  double v;
  if (!far_extreme_tail(n, marg, largest ? x - 1 : x + 1, largest, true, v)) return false;
  if (std::isnan(v)) {
    log_value = NAN;
    return true;
  }
  ScaledSum T;
  for (const Law& law : marg) {
    int lo, hi;
    law_support(law, n, lo, hi);
    if (x < lo || x > hi) continue;
    if (law.none() || law.certain()) {
      T.add(1.0, 0.0);
      continue;
    }
    T.add_log(law.log_point(n, x));
  }
  log_value = T.log();
  return true;
}

}  // namespace tallyrank

#endif
