// Both tails of a whole distribution, cumulated from its points.
//
// The lower tail is summed from the bottom and the upper from the top, so each
// is a sum of positive terms, the lower non-decreasing and the upper
// non-increasing exactly, and a zero point leaves both exactly unchanged.  The
// logarithm of a tail near 1 is log1p(-(the other tail)), never above 0.
//
// Accuracy: a tail of N points has a relative error of at most about N ulps
// beyond its points' own; a log near 1 carries the other tail's relative error
// as an absolute one, which is what makes it exact to the last digits.
#ifndef TALLYRANK_CORE_WHOLE_TAILS_H
#define TALLYRANK_CORE_WHOLE_TAILS_H

#include "../logsum.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tallyrank {

// The whole distribution of a statistic over x = 0..n, as logarithms:
//   log_point[x] = log P(S = x), log_lower[x] = log P(S <= x),
//   log_upper[x] = log P(S > x);
// point, lower and upper the same as plain probabilities.
struct WholeDistribution {
  std::vector<double> log_point, log_lower, log_upper;
  std::vector<double> point, lower, upper;
  int fallbacks = 0;  // points taken from the per-value routine
};

// Both tails cumulated from the points, exactly monotone; a tail near 1 takes
// its logarithm as log1p of minus the other.
inline void tails_from_points(WholeDistribution& w) {
  const int N = static_cast<int>(w.log_point.size());
  w.point.assign(N, 0.0);
  w.lower.assign(N, 0.0);
  w.upper.assign(N, 0.0);
  w.log_lower.assign(N, -INFINITY);
  w.log_upper.assign(N, -INFINITY);
  for (int x = 0; x < N; ++x) w.point[x] = std::exp(w.log_point[x]);
  ScaledSum acc;
  for (int x = 0; x < N; ++x) {
    if (w.log_point[x] > -INFINITY) acc.add(1.0, w.log_point[x]);
    w.log_lower[x] = acc.log();
  }
  acc = ScaledSum();
  for (int x = N - 1; x >= 0; --x) {
    w.log_upper[x] = acc.log();  // P(S > x)
    if (w.log_point[x] > -INFINITY) acc.add(1.0, w.log_point[x]);
  }
  // Near 1: log1p(-(the other tail)).
  for (int x = 0; x < N; ++x) {
    const double lu = w.log_upper[x], ll = w.log_lower[x];
    if (lu < -0.6931) w.log_lower[x] = std::log1p(-std::exp(lu));
    if (ll < -0.6931) w.log_upper[x] = std::log1p(-std::exp(ll));
  }
  // Exactly flat where the point is 0, and monotone to the last bit: the
  // two formulas above meet where both are accurate, so a running extreme
  // moves no value by more than its rounding.
  for (int x = 1; x < N; ++x) {
    if (w.log_point[x] == -INFINITY) w.log_lower[x] = w.log_lower[x - 1];
    w.log_lower[x] = std::max(w.log_lower[x], w.log_lower[x - 1]);
  }
  for (int x = N - 2; x >= 0; --x) {
    if (w.log_point[x + 1] == -INFINITY) w.log_upper[x] = w.log_upper[x + 1];
    w.log_upper[x] = std::max(w.log_upper[x], w.log_upper[x + 1]);
  }
  for (int x = 0; x < N; ++x) {
    w.log_lower[x] = std::min(w.log_lower[x], 0.0);
    w.log_upper[x] = std::min(w.log_upper[x], 0.0);
    w.lower[x] = std::exp(w.log_lower[x]);
    w.upper[x] = std::exp(w.log_upper[x]);
  }
}

}  // namespace tallyrank

#endif
