/*
 * Gives equi_driver the range's cumulative probability, P(range <= xi), each evaluation starting
 * its own WorkMeter.
 */
#include "tallyrank.h"
#include "driver_frame.h"

NV prangemultinom_bonetti(const NV& x, const int& size, const NV& prob, const bool& log_scale,
                          const bool& progress) {
  return equi_driver(x, size, prob, log_scale, progress,
                     [](int n, int m, const double& xi) { return range_probability(xi, n, m); });
}
