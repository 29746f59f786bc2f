/*
 * Evaluates one equal-probability kernel at each x, with J held fixed.
 */
#include "tallyrank.h"
#include "driver_frame.h"

NV dJlargemultinom_bonetti(const NV& x, const int& size, const NV& prob, const int& J,
                           const bool& log_scale, const bool& progress) {
  const int j = J;
  // Only the length of `prob` counts, as m; its values are never read.
  return equi_driver(x, size, prob, log_scale, progress,
                     [j](int n, int m, const double& xi) { return equi_prob_highest_eq(n, m, xi, j); });
}
