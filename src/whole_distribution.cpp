// Whole distributions of the largest count, the smallest count and the range
// in one computation (core/distribution.h), and far-tail values from the
// cells' marginals, for the three sampling models:
//   family 0  the multinomial, `params` the cell probabilities (scaled to 1);
//   family 1  draws without replacement, `params` the balls of each colour;
//   family 2  Dirichlet-multinomial counts, `params` the concentrations.
// stat 0 = largest count, 1 = smallest, 2 = range.
#include "tallyrank.h"
#include "core/distribution.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

// The cells in the order that keeps the running extreme's slices few: the
// cells that decide it first (the largest shares for the largest count and
// the range, the smallest for the smallest count).  The statistics do not
// depend on the order.
std::vector<double> ordered(const std::vector<double>& params, bool largest) {
  std::vector<double> v(params);
  if (largest) std::stable_sort(v.begin(), v.end(), [](double a, double b) { return a > b; });
  else std::stable_sort(v.begin(), v.end());
  return v;
}

std::vector<double> shares(const std::vector<double>& params) {
  double total = 0;
  for (double v : params) total += v;
  std::vector<double> p(params.size());
  for (size_t i = 0; i < params.size(); ++i) p[i] = params[i] / total;
  return p;
}

Rcpp::List as_list(const tallyrank::WholeDistribution& w) {
  return Rcpp::List::create(
      Rcpp::Named("point") = w.point, Rcpp::Named("lower") = w.lower,
      Rcpp::Named("upper") = w.upper, Rcpp::Named("log_point") = w.log_point,
      Rcpp::Named("log_lower") = w.log_lower, Rcpp::Named("log_upper") = w.log_upper,
      Rcpp::Named("fallbacks") = w.fallbacks);
}

// The statistic's whole distribution for one model: `make(order)` builds the
// model over the cells in the given order, `marg` the marginal laws, and the
// per-value routines of general.h take the points the slices cannot certify.
template <typename Make, typename Law, typename RangePoint>
tallyrank::WholeDistribution whole(int stat, int n, const std::vector<double>& params,
                                   const std::vector<Law>& marg, bool logs, Make make,
                                   RangePoint range_point) {
  using namespace tallyrank;
  const auto hi_first = make(ordered(params, true));
  const auto lo_first = make(ordered(params, false));
  auto max_point = [&](int x) { return log_max_point(n, hi_first, x); };
  auto min_point = [&](int x) { return log_min_point(n, lo_first, x); };
  if (stat == 0) return whole_extreme(n, hi_first, marg, true, max_point, logs);
  if (stat == 1) return whole_extreme(n, lo_first, marg, false, min_point, logs);
  // The range needs the two extremes' points in full (with logs) to choose
  // its floors and bound what it leaves out.
  const WholeDistribution mx = whole_extreme(n, hi_first, marg, true, max_point, true);
  const WholeDistribution mn = whole_extreme(n, lo_first, marg, false, min_point, true);
  return whole_range(n, hi_first, marg, mn, mx,
                     [&](int d) { return range_point(hi_first, d); }, logs);
}

bool bad_family(int family, int n, const std::vector<double>& params) {
  if (params.empty() || n < 0 || family < 0 || family > 2) return true;
  double total = 0;
  for (double v : params) {
    if (!std::isfinite(v) || v < 0) return true;
    if (family == 1 && v != std::floor(v)) return true;
    if (family == 2 && !(v > 0)) return true;
    total += v;
  }
  if (!(total > 0)) return true;
  if (family == 1 && (total < n || total > 9007199254740992.0)) return true;
  return false;
}

}  // namespace

// The whole distribution over 0..n as a list of six vectors (point, lower =
// P(S <= x), upper = P(S > x), and their logarithms) and the number of points
// taken from the per-value routines.  With `logs` false the logarithms of
// values below the double range are not computed (they come out as -Inf).
Rcpp::List whole_distribution(int family, int stat, int n, const std::vector<double>& params,
                              bool logs) {
  using namespace tallyrank;
  if (bad_family(family, n, params) || stat < 0 || stat > 2) {
    WholeDistribution w;
    w.log_point.assign(static_cast<size_t>(std::max(n, 0)) + 1, NAN);
    tails_from_points(w);
    return as_list(w);
  }
  if (family == 0) {
    const std::vector<double> p = shares(params);
    return as_list(whole(
        stat, n, p, multinomial_marginals(p), logs,
        [](const std::vector<double>& q) { return MultinomialModel(shares(q)); },
        [&](const MultinomialModel& model, int d) {
          return log_range_point(n, model, p, d);
        }));
  }
  if (family == 1) {
    const std::vector<double> p = shares(params);
    return as_list(whole(
        stat, n, params, hypergeometric_marginals(params), logs,
        [](const std::vector<double>& balls) { return MultivariateHypergeometricModel(balls); },
        [&](const MultivariateHypergeometricModel& model, int d) {
          return log_range_point(n, model, p, d);
        }));
  }
  return as_list(whole(
      stat, n, params, dirichlet_marginals(params), logs,
      [](const std::vector<double>& alpha) { return DirichletMultinomialModel(alpha); },
      [&](const DirichletMultinomialModel& model, int d) {
        return log_range_point_every(n, model, d);
      }));
}

// log P(max > x) or log P(max <= x) (stat 0), log P(min <= x) or
// log P(min > x) (stat 1; upper = true for P(min > x)), from the marginals
// alone where that is certified (far in the tail of the largest count's upper
// side or the smallest count's lower side); NA where it is not.
double far_log_tail(int family, int stat, double x, int n, const std::vector<double>& params,
                    bool upper) {
  using namespace tallyrank;
  if (std::isnan(x) || bad_family(family, n, params) || (stat != 0 && stat != 1))
    return NA_REAL;
  const double fx = std::floor(x);
  if (fx < 0 || fx >= n) return NA_REAL;
  const int k = static_cast<int>(fx);
  double v = NA_REAL;
  bool ok = false;
  // stat 0: the far tail is P(max > k); stat 1: P(min < k + 1) = P(min <= k).
  const bool far = (stat == 0) ? upper : !upper;
  const int t = (stat == 0) ? k : k + 1;
  if (family == 0) {
    ok = far_extreme_tail(n, multinomial_marginals(shares(params)), t, stat == 0, far, v);
  } else if (family == 1) {
    ok = far_extreme_tail(n, hypergeometric_marginals(params), t, stat == 0, far, v);
  } else {
    ok = far_extreme_tail(n, dirichlet_marginals(params), t, stat == 0, far, v);
  }
  return ok ? v : NA_REAL;
}
