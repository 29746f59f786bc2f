// Distribution of the largest count, n trials over m cells of probability 1/m:
// P(largest count <= floor(x)).  The recursion and its memo table are
// core/equal_cells/recursions.h; this file only binds it.
#include "tallyrank.h"
#include "core/equal_cells/recursions.h"

double max_order_statistic(const double& x, int n, int m) {
  tallyrank::WorkMeter meter;
  return tallyrank::equi::largest_leq(x, n, m, meter);
}
