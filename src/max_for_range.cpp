// Distribution of the range (largest minus smallest count, empty cells
// included), n trials over m cells of probability 1/m, and one descent of its
// recursion.  The recursion is core/equal_cells/recursions.h; this file reads
// the R vector and shows the core's warnings as R warnings, in their order.
#include "tallyrank.h"
#include "core/equal_cells/recursions.h"

#include <cstdio>
#include <vector>

double max_for_range(const double& x, int n, int m, Rcpp::NumericVector origin, int r) {
  // R's warning may leave this function by a jump (options(warn = 2) turns it
  // into an error), so no object with a destructor may be alive when it is
  // issued: the messages (at most one per element of the origin, three) wait
  // in plain arrays while the core's objects are destroyed.
  char text[3][128];
  int count = 0;
  double value;
  {
    const std::vector<double> start(origin.begin(), origin.end());
    tallyrank::equi::Warnings warnings;
    tallyrank::WorkMeter meter;
    value = tallyrank::equi::range_descent_from(x, n, m, start, r, warnings, meter);
    for (const std::string& message : warnings.messages)
      if (count < 3) std::snprintf(text[count++], sizeof text[0], "%s", message.c_str());
  }
  for (int i = 0; i < count; ++i) Rf_warning("%s", text[i]);
  return value;
}

double range_probability(const double& x, int n, int m) {
  tallyrank::WorkMeter meter;
  return tallyrank::equi::range_leq(x, n, m, meter);
}
