// Temporary stand-ins for the equiprobable engine (replaced by its own files).
#include "tallyrank.h"
static double todo() { Rcpp::stop("not implemented yet"); return 0; }
// Parameter types must match the callers' declaration exactly; a differing list would define a
// separate overload and leave the declared function unresolved at link time.
double max_order_statistic(const double&, int, int) { return todo(); }
double equi_prob_max_eq(int, int, double) { return todo(); }
double max_for_min(const double&, int, int, int) { return todo(); }
double smallest_order_value(const double&, int, int) { return todo(); }
double equi_prob_min_eq(int, int, double) { return todo(); }
double equi_prob_min_leq(int, int, double) { return todo(); }
double max_for_range_impl(double, int, int, int, int, int, int) { return todo(); }
double max_for_range(const double&, int, int, Rcpp::NumericVector, int) { return todo(); }
double range_probability(const double&, int, int) { return todo(); }
double equi_prob_range_eq(int, int, double) { return todo(); }
// The vector is a non-const reference, so a caller must pass an lvalue; the throw leaves its
// contents unchanged.
double recursive_sum_impl(int, int, int, int, int, int, std::vector<int>&, int) { return todo(); }
double recursive_sum(const double&, int, int, int, int, int, Rcpp::NumericVector) { return todo(); }
double highest_order_statistics(const double&, int, int, int) { return todo(); }
double equi_prob_highest_eq(int, int, double, int) { return todo(); }
