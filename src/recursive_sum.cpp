// Distribution of T_J, the sum of the J largest counts, n trials over m cells
// of probability 1/m, by enumeration of the leading high counts, and one
// branch of that enumeration.  The enumeration is
// core/equal_cells/recursions.h; this file reads the R vector and reports the
// core's argument errors as the errors R callers have always received.
#include "tallyrank.h"
#include "core/equal_cells/recursions.h"

#include <stdexcept>
#include <vector>

namespace {

// An argument the enumeration rejects (std::invalid_argument or
// std::domain_error) reaches R as an Rcpp::exception with the same message,
// carrying the caller's call.
template <typename F>
double with_argument_errors(F f) {
  try {
    return f();
  } catch (const std::logic_error& ex) {
    throw Rcpp::exception(ex.what());
  }
}

}  // namespace

double recursive_sum(const double& x, int n, int m, int J, int fixed, int depth,
                     Rcpp::NumericVector values) {
  const std::vector<double> chosen(values.begin(), values.end());
  tallyrank::WorkMeter meter;
  return with_argument_errors([&] {
    return tallyrank::equi::top_sum_branch_from(x, n, m, J, fixed, depth, chosen, meter);
  });
}

double highest_order_statistics(const double& x, int n, int m, int J) {
  tallyrank::WorkMeter meter;
  return with_argument_errors(
      [&] { return tallyrank::equi::top_sum_leq(x, n, m, J, meter); });
}
