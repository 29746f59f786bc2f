/*
 * Gives equi_driver the cumulative probability of the J largest counts' sum.
 */
#include "tallyrank.h"
#include "driver_frame.h"

NV pJlargemultinom_bonetti(const NV& x, const int& size, const NV& prob, const int& J,
                           const bool& log_scale, const bool& progress) {
  // The kernel signature has no J, so the lambda carries a copy.
  const int j = J;
  return equi_driver(x, size, prob, log_scale, progress,
                     [j](int n, int m, const double& xi) { return highest_order_statistics(xi, n, m, j); });
}
