// The d/p/q routines of every statistic, model and method: they convert R's
// values into a distribution of the core's catalogue and ask it, for a whole
// vector of query values at once.  Codes, in the order of the enums in
// core/catalogue.h:
//   stat:   0 largest count, 1 smallest count, 2 range, 3 sum of the J largest,
//           4 the J-th largest count, 5 the number of cells holding at least J;
//   model:  0 multinomial (params = cell probabilities summing to 1),
//           1 draws without replacement (params = balls of each colour),
//           2 Dirichlet-multinomial (params = concentration parameters);
//   method: 0 corrado, 1 bonetti.
// An unknown code gives NaN results, as an undefined distribution does.
#include "tallyrank.h"
#include "core/catalogue.h"

#include <cmath>
#include <vector>

namespace {

bool make_distribution(int stat, int model, int n, const std::vector<double>& params, int J,
                       tallyrank::Distribution& d) {
  if (stat < 0 || stat > 5 || model < 0 || model > 2) return false;
  d.statistic = static_cast<tallyrank::Statistic>(stat);
  d.model = static_cast<tallyrank::ModelKind>(model);
  d.n = n;
  d.params = params;
  d.J = J;
  if (d.statistic == tallyrank::Statistic::top_sum &&
      (d.model != tallyrank::ModelKind::multinomial || J < 1 || J > d.cells()))
    return false;
  return tallyrank::defined(d);
}

std::vector<double> all_nan(size_t len) { return std::vector<double>(len, NAN); }

// The equal-cell recursions give one tail of three statistics directly: the
// lower tail of the largest count and of the range, the upper tail of the
// smallest count.  With method bonetti those tails come from them (a value
// a hair outside [0, 1] clamped); every other tail, and every point, from the
// corrado family, which gives them as sums of positive terms.
struct BonettiTail {
  const tallyrank::Distribution& d;
  double operator()(double k, bool upper) const {
    const int n = d.n, m = d.cells();
    double v = NAN;
    if (d.statistic == tallyrank::Statistic::largest && !upper) v = max_order_statistic(k, n, m);
    else if (d.statistic == tallyrank::Statistic::range && !upper) v = range_probability(k, n, m);
    else if (d.statistic == tallyrank::Statistic::smallest && upper)
      v = smallest_order_value(k + 1, n, m);
    else return tallyrank::log_tail(d, k, upper);
    return std::log(std::min(std::max(v, 0.0), 1.0));
  }
};

bool bonetti(int method, const tallyrank::Distribution& d) {
  return method == 1 && d.model == tallyrank::ModelKind::multinomial &&
         d.statistic != tallyrank::Statistic::top_sum;
}

// Evaluates f(table) with the tail table of the method.
template <typename F>
std::vector<double> with_table(const tallyrank::Distribution& d, int method, bool lower,
                               bool log_p, F f) {
  if (bonetti(method, d)) {
    tallyrank::TailTable<BonettiTail> table(d, lower, log_p, BonettiTail{d});
    return f(table);
  }
  tallyrank::TailTable<> table(d, lower, log_p);
  return f(table);
}

}  // namespace

// c(lo, hi): the smallest and largest attainable value.
std::vector<double> dist_support(int stat, int model, int n, const std::vector<double>& params,
                                 int J) {
  tallyrank::Distribution d;
  if (!make_distribution(stat, model, n, params, J, d)) return all_nan(2);
  const tallyrank::Support s = tallyrank::support(d);
  return {static_cast<double>(s.lo), static_cast<double>(s.hi)};
}

// P(T <= q) (lower) or P(T > q) at every q, or their logarithms (log_p); q
// is taken to the whole number below it, allowing 1e-7 for representation
// error as dbinom does.  NaN gives NaN.
std::vector<double> dist_tail(int stat, int model, int method, const std::vector<double>& q,
                              int n, const std::vector<double>& params, int J, bool lower,
                              bool log_p) {
  tallyrank::Distribution d;
  if (!make_distribution(stat, model, n, params, J, d) || method < 0 || method > 1)
    return all_nan(q.size());
  return with_table(d, method, lower, log_p, [&](auto& table) {
    std::vector<double> out(q.size());
    for (size_t i = 0; i < q.size(); ++i)
      out[i] = std::isnan(q[i]) ? q[i] : table(std::floor(q[i] + 1e-7));
    return out;
  });
}

// log P(T = x) at every whole x (-Inf for other values), NaN for NaN.
std::vector<double> dist_log_point(int stat, int model, int method, const std::vector<double>& x,
                                   int n, const std::vector<double>& params, int J) {
  tallyrank::Distribution d;
  if (!make_distribution(stat, model, n, params, J, d) || method < 0 || method > 1)
    return all_nan(x.size());
  const tallyrank::Support s = tallyrank::support(d);
  std::vector<double> out(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    if (std::isnan(x[i])) {
      out[i] = x[i];
    } else if (!(x[i] >= s.lo && x[i] <= s.hi) || std::floor(x[i]) != x[i]) {
      out[i] = -INFINITY;
    } else if (s.lo == s.hi) {
      out[i] = 0.0;
    } else {
      out[i] = std::min(tallyrank::log_point(d, x[i]), 0.0);
    }
    tallyrank::poll();
  }
  return out;
}

// Quantiles at probabilities p in [0, 1] (log_p: logs at most 0); the caller
// has answered NA and out-of-range values.
std::vector<double> dist_quantile(int stat, int model, int method, const std::vector<double>& p,
                                  int n, const std::vector<double>& params, int J, bool lower,
                                  bool log_p) {
  tallyrank::Distribution d;
  if (!make_distribution(stat, model, n, params, J, d) || method < 0 || method > 1)
    return all_nan(p.size());
  return with_table(d, method, lower, log_p, [&](auto& table) {
    return tallyrank::quantile_search(d, table, p, lower, log_p);
  });
}

// P(lower_i <= N_i <= upper_i for every i) (outside = false) or the
// probability that some count is outside its bounds, or their logarithms
// (log_p).  `lower` and `upper` hold one whole number per cell (the R
// function recycles them); NaN for an undefined model.
double dist_box(int model, int n, const std::vector<double>& params,
                const std::vector<double>& lower, const std::vector<double>& upper, bool outside,
                bool log_p) {
  if (model < 0 || model > 2 || lower.size() != params.size() || upper.size() != params.size())
    return NAN;
  // Bounds beyond [-1, n + 1] say the same as those values; clamping them
  // first keeps the conversion to int defined.
  auto clamp = [&](double v) {
    return static_cast<int>(std::min(std::max(v, -1.0), static_cast<double>(n) + 1.0));
  };
  std::vector<int> lo(lower.size()), hi(upper.size());
  for (size_t i = 0; i < lower.size(); ++i) {
    if (std::isnan(lower[i]) || std::isnan(upper[i])) return NAN;
    lo[i] = clamp(std::ceil(lower[i] - 1e-7));
    hi[i] = clamp(std::floor(upper[i] + 1e-7));
  }
  const double lv = std::min(0.0, tallyrank::log_box_probability(
                                      static_cast<tallyrank::ModelKind>(model), n, params, lo,
                                      hi, outside));
  return log_p ? lv : std::exp(lv);
}
