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

#include <algorithm>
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
  if (!tallyrank::defined(d)) return false;
  // The first and last ranks are the largest and smallest count, and take
  // their methods (the whole distribution among them), so that the two
  // agree to the last bit.
  d = tallyrank::as_extreme(d);
  return true;
}

std::vector<double> all_nan(size_t len) { return std::vector<double>(len, NAN); }

// The number of distinct whole values of `v` (rounded down) inside the
// distribution's support: what one value at a time would compute.
double inside_count(const tallyrank::Distribution& d, const std::vector<double>& v) {
  const tallyrank::Support s = tallyrank::support(d);
  std::vector<double> in;
  for (double x : v) {
    const double k = std::floor(x + 1e-7);
    if (k >= s.lo && k <= s.hi) in.push_back(k);
  }
  std::sort(in.begin(), in.end());
  return static_cast<double>(std::unique(in.begin(), in.end()) - in.begin());
}

}  // namespace

double catalogue_log_tail(const tallyrank::Distribution& d, double x, bool upper) {
  return tallyrank::log_tail(d, x, upper);
}

double catalogue_log_point(const tallyrank::Distribution& d, double x) {
  return tallyrank::log_point(d, x);
}

// c(lo, hi): the smallest and largest attainable value.
std::vector<double> dist_support(int stat, int model, int n, const std::vector<double>& params,
                                 int J) {
  tallyrank::Distribution d;
  if (!make_distribution(stat, model, n, params, J, d)) return all_nan(2);
  const tallyrank::Support s = tallyrank::support(d);
  return {static_cast<double>(s.lo), static_cast<double>(s.hi)};
}

// The method code that "auto" takes for the sum of the J largest of n
// trials over m equal cells of the multinomial: 1 (the recursions) where
// they are the cheaper exact method, else 0 (the sweep).
double top_sum_auto_method(int n, int m, int J) {
  return tallyrank::top_sum_recursion_cheaper(n, m, J) ? 1.0 : 0.0;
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
  const auto how = static_cast<tallyrank::Method>(method);
  return tallyrank::with_tail_table(
      d, how, lower, log_p,
      [&](auto& table) {
        std::vector<double> out(q.size());
        for (size_t i = 0; i < q.size(); ++i) {
          const double count = static_cast<double>(q.size());
          const tallyrank::ProgressScope part(static_cast<double>(i) / count, 1.0 / count);
          out[i] = std::isnan(q[i]) ? q[i] : table(std::floor(q[i] + 1e-7));
        }
        return out;
      },
      inside_count(d, q));
}

// log P(T = x) at every whole x (-Inf for other values), NaN for NaN.  With
// `log` false the values are wanted as plain probabilities, so a value below
// the normal double range may come back as -Inf (0).
std::vector<double> dist_log_point(int stat, int model, int method, const std::vector<double>& x,
                                   int n, const std::vector<double>& params, int J, bool log) {
  tallyrank::Distribution d;
  if (!make_distribution(stat, model, n, params, J, d) || method < 0 || method > 1)
    return all_nan(x.size());
  const tallyrank::Support s = tallyrank::support(d);
  std::vector<double> out(x.size());
  if (s.lo < s.hi && tallyrank::whole_wanted(d, inside_count(d, x))) {
    const auto w = tallyrank::kept_whole_distribution(d, log);
    for (size_t i = 0; i < x.size(); ++i) {
      if (std::isnan(x[i])) out[i] = x[i];
      else if (!(x[i] >= s.lo && x[i] <= s.hi) || std::floor(x[i]) != x[i]) out[i] = -INFINITY;
      else out[i] = std::min(w->log_point[static_cast<size_t>(x[i])], 0.0);
    }
    return out;
  }
  for (size_t i = 0; i < x.size(); ++i) {
    if (std::isnan(x[i])) {
      out[i] = x[i];
    } else if (!(x[i] >= s.lo && x[i] <= s.hi) || std::floor(x[i]) != x[i]) {
      out[i] = -INFINITY;
    } else if (s.lo == s.hi) {
      out[i] = 0.0;
    } else {
      const double count = static_cast<double>(x.size());
      const tallyrank::ProgressScope part(static_cast<double>(i) / count, 1.0 / count);
      out[i] = std::min(tallyrank::log_point(d, x[i], static_cast<tallyrank::Method>(method)), 0.0);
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
  const auto how = static_cast<tallyrank::Method>(method);
  // A search costs two to four values per target.
  std::vector<double> distinct(p);
  std::sort(distinct.begin(), distinct.end());
  const double targets = static_cast<double>(
      std::unique(distinct.begin(), distinct.end()) - distinct.begin());
  return tallyrank::with_tail_table(
      d, how, lower, log_p,
      [&](auto& table) { return tallyrank::quantile_search(d, table, p, lower, log_p); },
      3 * targets);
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
