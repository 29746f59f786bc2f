// The largest count, the smallest count and the range for two more sampling
// models, by the same sweep as the multinomial with another conditional law
// per cell:
//   model 0, draws without replacement (multivariate hypergeometric):
//     `params` the numbers of balls of each colour, `n` the balls drawn;
//   model 1, overdispersed counts (Dirichlet-multinomial):
//     `params` the concentration parameters alpha, `n` the trials.
//
// Pruning weighs exits by an importance only where a bound on them is valid.
// Counts drawn without replacement are more concentrated than binomial ones
// with the same shares (Hoeffding), so the multinomial's Chernoff bounds,
// taken with the colours' shares of the urn, hold for them; the
// Dirichlet-multinomial is more dispersed than the multinomial and has no
// such bound at hand, so its sweeps weigh every exit by 1 and its range sums
// take every value of the minimum.
#include "tallyrank.h"
#include "core/general.h"

#include <cmath>
#include <vector>

namespace {

enum Model { kHypergeometric = 0, kDirichlet = 1 };

std::vector<double> shares(const std::vector<double>& balls) {
  double total = 0;
  for (double b : balls) total += b;
  std::vector<double> p(balls.size());
  for (size_t i = 0; i < balls.size(); ++i) p[i] = balls[i] / total;
  return p;
}

// NaN for parameters the models do not define; the R functions check their
// arguments before they get here, this keeps a direct call from misbehaving.
bool bad_params(int model, int n, const std::vector<double>& params) {
  if (params.empty() || n < 0 || (model != kHypergeometric && model != kDirichlet)) return true;
  double total = 0;
  for (double v : params) {
    if (!std::isfinite(v) || v < 0) return true;
    if (model == kHypergeometric && v != std::floor(v)) return true;
    if (model == kDirichlet && !(v > 0)) return true;
    total += v;
  }
  if (model == kHypergeometric && (total < n || total > 9007199254740992.0)) return true;
  return false;
}

}  // namespace

// log P(S <= x) (upper = false) or log P(S > x) (upper = true), S the largest
// count (stat 0), the smallest (1) or the range (2); x is rounded down.
double model_log_tail(int model, int stat, double x, int n, const std::vector<double>& params,
                      bool upper) {
  if (std::isnan(x) || bad_params(model, n, params)) return NAN;
  const double lower_one = upper ? -INFINITY : 0.0, lower_zero = upper ? 0.0 : -INFINITY;
  const double fx = std::floor(x);
  if (fx < 0) return lower_zero;
  if (fx >= n) return lower_one;
  const int k = static_cast<int>(fx);
  if (model == kHypergeometric) {
    const tallyrank::MultivariateHypergeometricModel urn(params);
    const std::vector<double> p = shares(params);
    switch (stat) {
      case 0:
        return tallyrank::log_max_tail(n, urn, p, k, upper);
      case 1:  // P(min <= k) = P(min < k + 1); P(min > k) = P(min >= k + 1)
        return tallyrank::log_min_tail(n, urn, p, k + 1, upper);
      case 2:
        return tallyrank::log_range_tail(n, urn, p, k, upper);
    }
    return NAN;
  }
  const tallyrank::DirichletMultinomialModel dm(params);
  switch (stat) {
    case 0:
      return tallyrank::log_max_tail_by(n, dm, k, upper, tallyrank::no_importance);
    case 1:
      return tallyrank::log_min_tail_by(n, dm, k + 1, upper, tallyrank::no_importance);
    case 2:
      return tallyrank::log_range_tail_every(n, dm, k, upper);
  }
  return NAN;
}

// log P(S = x) for a whole x in [0, n] (-Inf otherwise), a sum of positive
// terms (exactly -Inf where the value is impossible).
double model_log_point(int model, int stat, double x, int n, const std::vector<double>& params) {
  if (std::isnan(x) || bad_params(model, n, params)) return NAN;
  int d;
  if (!whole_in_support(x, n, d)) return -INFINITY;
  if (model == kHypergeometric) {
    const tallyrank::MultivariateHypergeometricModel urn(params);
    switch (stat) {
      case 0:
        return tallyrank::log_max_point(n, urn, d);
      case 1:
        return tallyrank::log_min_point(n, urn, d);
      case 2:
        return tallyrank::log_range_point(n, urn, shares(params), d);
    }
    return NAN;
  }
  const tallyrank::DirichletMultinomialModel dm(params);
  switch (stat) {
    case 0:
      return tallyrank::log_max_point(n, dm, d);
    case 1:
      return tallyrank::log_min_point(n, dm, d);
    case 2:
      return tallyrank::log_range_point_every(n, dm, d);
  }
  return NAN;
}
