// A cheap approximation to the range's distribution function, only to start
// the quantile search near its answer (catalogue.h): the counts taken as
// independent normals with the model's means and variances, rounded to whole
// counts, so that
//   P(range <= d) ~ sum_x [ prod_i P(x <= N_i <= x + d) - prod_i P(x + h <= N_i <= x + d) ]
// over floors x in steps of h (h = 1 when the minimum's plausible values are
// few): the chance that the smallest count falls in [x, x + h) and every
// count stays within d of x.  The terms are a telescoping approximation of
// the minimum's law and are never returned as probabilities; the exact
// evaluations decide every answer.
//
// Accuracy: none promised (it is a guess); cost O(m) per floor, at most
// about 400 floors.
#ifndef TALLYRANK_CORE_RANGE_APPROX_H
#define TALLYRANK_CORE_RANGE_APPROX_H

#include "host.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tallyrank {

inline double approx_range_cdf(const std::vector<double>& mean, const std::vector<double>& sd,
                               int d) {
  const size_t m = mean.size();
  if (m < 2) return 1.0;
  double lo = INFINITY, hi;
  hi = INFINITY;  // the smallest count is below every cell's upper reach
  for (size_t i = 0; i < m; ++i) {
    lo = std::min(lo, mean[i] - 9 * sd[i]);
    hi = std::min(hi, mean[i] + 9 * sd[i]);
  }
  lo = std::max(0.0, std::floor(lo));
  hi = std::max(lo, std::ceil(hi));
  const double h = std::max(1.0, std::ceil((hi - lo + 1) / 400));
  // P(a - 1/2 <= N_i <= b + 1/2) under the normal, a point mass for sd = 0.
  auto in = [&](size_t i, double a, double b) {
    if (a > b) return 0.0;
    if (!(sd[i] > 0)) return (mean[i] >= a - 0.5 && mean[i] <= b + 0.5) ? 1.0 : 0.0;
    const double s = sd[i] * std::sqrt(2.0);
    return 0.5 * (std::erfc(-(b + 0.5 - mean[i]) / s) - std::erfc(-(a - 0.5 - mean[i]) / s));
  };
  WorkMeter meter;
  double total = 0;
  for (double x = lo; x <= hi; x += h) {
    meter.add(4 * static_cast<long long>(m));
    double with = 1, without = 1;
    for (size_t i = 0; i < m; ++i) {
      with *= in(i, x, x + d);
      without *= in(i, x + h, x + d);
    }
    total += std::max(0.0, with - without);
  }
  return std::min(1.0, total);
}

}  // namespace tallyrank

#endif
