// Kernels of the two engines and the fourteen drivers.
//
// The general-probability engine (any cell probabilities) works on plain
// doubles and std::vector rows; the equiprobable engine works on integers with
// its own memo tables (core/equal_cells/).  R types appear only where a function hands an R vector
// back (the span kernels, the drivers) or takes one from R (the fronts
// `max_for_range` and `recursive_sum`).
#ifndef TALLYRANK_H
#define TALLYRANK_H

#include <Rcpp.h>
#include <cmath>
#include <vector>

#include "core/host.h"
#include "core/statistics.h"

// Interrupt poll used inside long loops and recursions: the core's hook, which
// the binding (init.cpp) sets to R's interrupt check.  A pending interrupt or
// an error raised during the check (a time limit, say) is thrown as a C++
// exception; the stack unwinds, every buffer is freed by its owner, and the
// routine wrapper hands the original condition back to R unchanged.
inline void poll_interrupt() { tallyrank::poll(); }
using tallyrank::physical_memory_bytes;

// ---- point probabilities, shared by both engines ---------------------------
// A difference or complement of probabilities that is not above 0 (a
// negative rounding residue, or a NaN) is returned as 0.
inline double positive_part(double v) { return (v > 0) ? v : 0.0; }

// x as a whole count d in [0, n]; false for anything else (NaN, infinite,
// fractional, negative, above n, beyond the int range).
inline bool whole_in_support(double x, int n, int& d) {
  if (!std::isfinite(x) || std::floor(x) != x) return false;
  if (x < 0 || x > static_cast<double>(n)) return false;
  d = static_cast<int>(x);
  return true;
}

// P(X = x) = F(d) - F(d - 1) from a cumulative F(int), F(-1) = 0; 0 for a
// query value that is not a whole count in [0, n].
template <typename Cumulative>
double point_from_cumulative(double x, int n, Cumulative F) {
  int d;
  if (!whole_in_support(x, n, d)) return 0.0;
  double e = F(d);
  if (d != 0) e = e - F(d - 1);
  return positive_part(e);
}

// ---- general-probability engine -------------------------------------------

double prob_max_leq(int n, const std::vector<double>& p, double x);
double prob_min_geq(int n, const std::vector<double>& p, double x);
double prob_joint(int n, const std::vector<double>& p, double x, double y);

double prob_max_gt(int n, const std::vector<double>& p, double x);
double prob_min_lt(int n, const std::vector<double>& p, double x);
double prob_min_leq(int n, const std::vector<double>& p, double x);
double prob_max_eq(int n, const std::vector<double>& p, double x);
double prob_min_eq(int n, const std::vector<double>& p, double x);

double prob_range_below(int n, const std::vector<double>& p, int b);
double prob_range_lt(int n, const std::vector<double>& p, double x);
double prob_range_leq(int n, const std::vector<double>& p, double x);
double prob_range_geq(int n, const std::vector<double>& p, double x);
double prob_range_gt(int n, const std::vector<double>& p, double x);
double prob_range_eq(int n, const std::vector<double>& p, double x);
Rcpp::NumericVector pmf_min_range(int n, const std::vector<double>& p, double a, double b);
Rcpp::NumericVector pmf_max_range(int n, const std::vector<double>& p, double a, double b);
Rcpp::NumericVector pmf_range_range(int n, const std::vector<double>& p, double a, double b);

double general_log_tail(int stat, double x, int n, const std::vector<double>& p, bool upper);
std::vector<double> dist_support(int stat, int model, int n, const std::vector<double>& params,
                                 int J);
double top_sum_auto_method(int n, int m, int J);
std::vector<double> dist_tail(int stat, int model, int method, const std::vector<double>& q,
                              int n, const std::vector<double>& params, int J, bool lower,
                              bool log_p);
std::vector<double> dist_log_point(int stat, int model, int method, const std::vector<double>& x,
                                   int n, const std::vector<double>& params, int J, bool log);
std::vector<double> dist_quantile(int stat, int model, int method, const std::vector<double>& p,
                                  int n, const std::vector<double>& params, int J, bool lower,
                                  bool log_p);
double general_log_point(int stat, double x, int n, const std::vector<double>& p);
double dist_box(int model, int n, const std::vector<double>& params,
                const std::vector<double>& lower, const std::vector<double>& upper, bool outside,
                bool log_p);

// ---- equiprobable engine ----------------------------------------------------
double max_order_statistic(const double& x, int n, int m);
double equi_prob_max_eq(int n, int m, double x);

double max_for_min(const double& x, int n, int m, int c);
double smallest_order_value(const double& y, int n, int m);
double equi_prob_min_eq(int n, int m, double x);
double equi_prob_min_leq(int n, int m, double x);

double max_for_range(const double& x, int n, int m, Rcpp::NumericVector origin, int r);
double range_probability(const double& x, int n, int m);
double equi_prob_range_eq(int n, int m, double x);

double recursive_sum(const double& x, int n, int m, int J, int fixed, int depth,
                     Rcpp::NumericVector values);
double highest_order_statistics(const double& x, int n, int m, int J);
double equi_prob_highest_eq(int n, int m, double x, int J);

// Both tails and the point probabilities of the sum of the J largest counts,
// each to full relative precision, optionally on the log scale.
Rcpp::NumericVector equi_highest_tail(Rcpp::NumericVector x, int n, int m, int J,
                                      bool lower_tail, bool log_p);
Rcpp::NumericVector equi_highest_point(Rcpp::NumericVector x, int n, int m, int J, bool log);

// ---- drivers ------------------------------------------------------------------
typedef Rcpp::NumericVector NV;

NV dmaxmultinom_corrado(const NV& x, const int& size, const NV& prob,
                        const bool& log_scale, const bool& progress);
NV dminmultinom_corrado(const NV& x, const int& size, const NV& prob,
                        const bool& log_scale, const bool& progress);
NV drangemultinom_corrado(const NV& x, const int& size, const NV& prob,
                          const bool& log_scale, const bool& progress);
NV pmaxmultinom_corrado(const NV& x, const int& size, const NV& prob,
                        const bool& log_scale, const bool& progress);
NV pminmultinom_corrado(const NV& x, const int& size, const NV& prob,
                        const bool& log_scale, const bool& progress);
NV prangemultinom_corrado(const NV& x, const int& size, const NV& prob,
                          const bool& log_scale, const bool& progress);

NV dmaxmultinom_bonetti(const NV& x, const int& size, const NV& prob,
                        const bool& log_scale, const bool& progress);
NV pmaxmultinom_bonetti(const NV& x, const int& size, const NV& prob,
                        const bool& log_scale, const bool& progress);
NV dminmultinom_bonetti(const NV& x, const int& size, const NV& prob,
                        const bool& log_scale, const bool& progress);
NV pminmultinom_bonetti(const NV& x, const int& size, const NV& prob,
                        const bool& log_scale, const bool& progress);
NV drangemultinom_bonetti(const NV& x, const int& size, const NV& prob,
                          const bool& log_scale, const bool& progress);
NV prangemultinom_bonetti(const NV& x, const int& size, const NV& prob,
                          const bool& log_scale, const bool& progress);
NV dJlargemultinom_bonetti(const NV& x, const int& size, const NV& prob, const int& J,
                           const bool& log_scale, const bool& progress);
NV pJlargemultinom_bonetti(const NV& x, const int& size, const NV& prob, const int& J,
                           const bool& log_scale, const bool& progress);

// ---- the catalogue's one-value entries ----------------------------------------
// log P(T <= x) (upper = false) or log P(T > x), and log P(T = x), of any
// distribution of the catalogue (core/catalogue.h); compiled once, in
// catalogue.cpp, for the binding's other files.
double catalogue_log_tail(const tallyrank::Distribution& d, double x, bool upper);
double catalogue_log_point(const tallyrank::Distribution& d, double x);

// ---- draws without replacement and overdispersed counts ----------------------
// model 0: multivariate hypergeometric (params = balls of each colour);
// model 1: Dirichlet-multinomial (params = alpha).  stat as general_log_tail.
double model_log_tail(int model, int stat, double x, int n, const std::vector<double>& params,
                      bool upper);
double model_log_point(int model, int stat, double x, int n, const std::vector<double>& params);


#endif
