/*
 * Gives general_driver the range's cumulative probability, P(range <= x), for any cell
 * probabilities.
 */
#include "tallyrank.h"
#include "driver_frame.h"

NV prangemultinom_corrado(const NV& x, const int& size, const NV& prob, const bool& log_scale,
                          const bool& progress) {
  return general_driver(x, size, prob, log_scale, progress, prob_range_leq);
}
