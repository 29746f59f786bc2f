// Probability that every count lies in [c, d], n trials over m cells of
// probability 1/m, and from it the survival function of the smallest count.
// The recursion and its memo table are core/equal_cells/recursions.h; this
// file only binds them.
#include "tallyrank.h"
#include "core/equal_cells/recursions.h"

double max_for_min(const double& x, int n, int m, int c) {
  tallyrank::WorkMeter meter;
  return tallyrank::equi::counts_within(x, n, m, c, meter);
}

double smallest_order_value(const double& y, int n, int m) {
  tallyrank::WorkMeter meter;
  return tallyrank::equi::smallest_geq(y, n, m, meter);
}
