// Point and cumulative probabilities of the equiprobable engine, as the
// vectorised functions ask for them.
//
// A point probability is a difference of two cumulative values.  It is 0 for
// a query value that is not a finite whole number in [0, n], and a difference
// that is not above 0 (a negative rounding residue, or a NaN) is returned as 0.
#include "tallyrank.h"

double equi_prob_max_eq(int n, int m, double x) {
  return point_from_cumulative(
      x, n, [&](int k) { return max_order_statistic(static_cast<double>(k), n, m); });
}

// P(smallest count = x) = G(x) - G(x + 1), G the survival function; both
// terms are evaluated also at x = 0.
double equi_prob_min_eq(int n, int m, double x) {
  int k;
  if (!whole_in_support(x, n, k)) return 0.0;
  const double r = smallest_order_value(static_cast<double>(k), n, m) -
                   smallest_order_value(static_cast<double>(k) + 1.0, n, m);
  return positive_part(r);
}

// P(smallest count <= x) = 1 - G(floor(x) + 1).
double equi_prob_min_leq(int n, int m, double x) {
  if (std::isnan(x) || x < 0) return 0.0;
  if (x >= static_cast<double>(n)) return 1.0;
  const double fx = std::floor(x);
  const double r = 1.0 - smallest_order_value(fx + 1.0, n, m);
  return positive_part(r);
}

double equi_prob_range_eq(int n, int m, double x) {
  return point_from_cumulative(
      x, n, [&](int d) { return range_probability(static_cast<double>(d), n, m); });
}

double equi_prob_highest_eq(int n, int m, double x, int J) {
  return point_from_cumulative(
      x, n, [&](int d) { return highest_order_statistics(static_cast<double>(d), n, m, J); });
}
