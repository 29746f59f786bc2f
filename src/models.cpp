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

#include <cmath>
#include <vector>

namespace {

// model 0: draws without replacement, 1: Dirichlet-multinomial; stat 0..2.
bool model_statistic(int model, int stat, int n, const std::vector<double>& params,
                     tallyrank::Distribution& d) {
  if (model < 0 || model > 1 || stat < 0 || stat > 2) return false;
  d.model = (model == 0) ? tallyrank::ModelKind::hypergeometric
                         : tallyrank::ModelKind::dirichlet_multinomial;
  d.statistic = static_cast<tallyrank::Statistic>(stat);
  d.n = n;
  d.params = params;
  return true;
}

}  // namespace

// log P(S <= x) (upper = false) or log P(S > x) (upper = true), S the largest
// count (stat 0), the smallest (1) or the range (2); x is rounded down.
double model_log_tail(int model, int stat, double x, int n, const std::vector<double>& params,
                      bool upper) {
  tallyrank::Distribution d;
  if (!model_statistic(model, stat, n, params, d)) return NAN;
  return catalogue_log_tail(d, x, upper);
}

// log P(S = x) for a whole x in [0, n] (-Inf otherwise), a sum of positive
// terms (exactly -Inf where the value is impossible).
double model_log_point(int model, int stat, double x, int n, const std::vector<double>& params) {
  tallyrank::Distribution d;
  if (!model_statistic(model, stat, n, params, d)) return NAN;
  return catalogue_log_point(d, x);
}
