// The range over cells of unequal shares, with the cells that cannot be
// extremes taken together as one.
//
// The range's terms are one sweep over all m cells per value k of the
// minimum (general.h):
//   T_k = P(every count in [k, k + d], some count = k)       (lower tail)
// and likewise for the upper tail (some count > k + d) and the point (some
// count = k + d).  Where the shares differ, the smallest count is nearly
// always one of the smallest cells' and the largest one of the largest
// cells': a cell l between them falls below cell 0 (the smallest share) or
// rises above cell m - 1 (the largest) only with the chances
//   P(N_l <= N_i) <= (1 - (sqrt(p_l) - sqrt(p_i))^2)^n,   p_i <= p_l,
// a Chernoff bound: one trial adds +1 to N_i - N_l with chance p_i and -1
// with chance p_l, so E exp(t (N_i - N_l)) = (1 - p_i - p_l + p_i e^t +
// p_l e^-t)^n, least at e^t = sqrt(p_l / p_i).  Draws without replacement
// obey it too (their exponential moments are at most those of draws with
// replacement), so it holds for every model with shares (`bounded`).
//
// Such cells (the set M) are taken together as one cell of their summed
// parameter, which is exact for the multinomial and the urn alike (merged
// colours are one colour with all their balls), and placed last, where it
// takes the trials the others leave.  The events are then read from the
// other cells alone (`last_free` in events.h): term k becomes
//   Q_k = P(the other cells' counts in [k, k + d], one of them = k).
// Q_k and T_k differ only on configurations where a cell of M lies below
// every other cell, or above them (in Q not T: a merged cell outside
// [k, k + d] while the others' minimum is k; in T not Q: a merged cell alone
// at the minimum k, or alone at k + d for the point, or alone above k + d for
// the upper tail).  Each configuration is counted at one k only (the others'
// minimum, or the overall minimum), so over all k together
//   sum_k |Q_k - T_k| <= 2 sum_{l in M} [P(N_l < N_0) + P(N_l > N_{m-1})],
// each chance bounded as above.  That bound is counted with the sweeps'
// dropped mass.  The cells are merged in increasing order of their parts of
// it while the parts add up to at most the cut, or, at the first cut, a
// quarter of what the result allows on a rough guess of it (`log_guess`,
// with a margin of 10), as the first cut serves results of any size and
// would merge too few: the cell next to the largest of shares 1:10, at 1e5
// trials, crosses it with a chance below e^-47.  A guess too high makes the
// bound too large, and the next round takes a smaller cut, which merges
// fewer cells; with none merged the terms are the plain ones.
//
// So one value over shares 1:10 with 1e5 draws from an urn sweeps, per
// floor, two cells and the merged one instead of ten (0.03 s against 68 s).
// The multinomial's comes from its two ends there (range_two_ends.h), which
// need not sweep per floor at all; this serves it where more cells than
// those can hold an extreme (1e5 trials over 1:100: 32 cells swept, not 100).
//
// Accuracy: that of the plain sum over floors (general.h), the merged cell's
// parameter a compensated sum (a few ulps, as the models' own tail sums).
#ifndef TALLYRANK_CORE_RANGE_MERGED_H
#define TALLYRANK_CORE_RANGE_MERGED_H

#include "general.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tallyrank {

// For each cell l of shares p (summing to 1, in increasing order), the logs
// of twice the bounds above on P(N_l <= N_0) (`below`) and on
// P(N_l >= N_{m-1}) (`above`), with n trials.  False where one is NaN.
inline bool crossing_bounds(int n, const std::vector<double>& p, std::vector<double>& below,
                            std::vector<double>& above) {
  const size_t m = p.size();
  below.resize(m);
  above.resize(m);
  auto log_twice = [n](double a, double b) {
    const double gap = std::sqrt(a) - std::sqrt(b);
    return std::log(2.0) + n * std::log1p(-gap * gap);
  };
  for (size_t l = 0; l < m; ++l) {
    below[l] = log_twice(p[l], p[0]);
    above[l] = log_twice(p[l], p[m - 1]);
    if (std::isnan(below[l]) || std::isnan(above[l])) return false;
  }
  return true;
}

// The range's terms with the merged cells, for a model whose cells are in
// increasing order of share, built from `params` (one per cell, in that
// order) by `build(params)`; `log_guess` the log of a rough value of the
// result (-Inf or NaN for none).  NaN when nothing would be merged at the
// first cut (or the model has no shares): the plain sum serves.
template <typename Model, typename Build>
double log_range_merged(int n, const Model& model, const std::vector<double>& params, Build build,
                        int d, RangeEvent event, double log_guess) {
  const int m = model.cells();
  if (m < 3 || !model.bounded() || static_cast<int>(params.size()) != m) return NAN;
  const std::vector<double>& share = model.shares();
  double total = compensated_suffix_sums(share)[0];
  if (!(total > 0)) return NAN;
  // part[l]: log of cell l's part of the bound on sum_k |Q_k - T_k|.
  std::vector<double> p(static_cast<size_t>(m)), part(static_cast<size_t>(m)), below, above;
  for (int l = 0; l < m; ++l) p[l] = share[l] / total;
  if (!crossing_bounds(n, p, below, above)) return NAN;
  for (int l = 0; l < m; ++l) part[l] = log_add(below[l], above[l]);
  // The cells that may merge (neither end), in increasing order of part.
  std::vector<int> by_part;
  for (int l = 1; l + 1 < m; ++l) by_part.push_back(l);
  std::stable_sort(by_part.begin(), by_part.end(), [&](int a, int b) { return part[a] < part[b]; });
  const double first = kFirstLogCut + precision().cut_shift;
  const double guessed = std::isnan(log_guess) ? -INFINITY
                                               : log_guess + std::log(precision().tolerance / 2) -
                                                     std::log(4.0) - std::log(10.0);
  // Which cells merge at the cut, and the log of their bound.
  std::vector<char> merge(static_cast<size_t>(m));
  auto choose = [&](double log_cut) {
    const double budget = (log_cut == first) ? std::max(log_cut, guessed) : log_cut;
    std::fill(merge.begin(), merge.end(), 0);
    double sum = -INFINITY;
    for (int l : by_part) {
      const double with = log_add(sum, part[l]);
      if (with > budget) break;
      sum = with;
      merge[l] = 1;
    }
    return sum;
  };
  if (choose(first) == -INFINITY) return NAN;

  // The merged model for the cut in use, made again when the cut changes.
  double made_for = NAN, log_error = -INFINITY;
  std::vector<Model> merged;  // one model, or none when no cell merges
  auto prepare = [&](double log_cut) {
    if (log_cut == made_for) return;
    made_for = log_cut;
    merged.clear();
    log_error = choose(log_cut);
    std::vector<double> kept, together;
    for (int l = 0; l < m; ++l) (merge[l] ? together : kept).push_back(params[l]);
    if (together.empty()) return;
    kept.push_back(compensated_suffix_sums(together)[0]);
    merged.push_back(build(kept));
  };
  const bool upper = event == RangeEvent::upper;
  auto term = [&](int k, double log_cut, bool log_domain) {
    prepare(log_cut);
    const bool free = !merged.empty();
    const Model& use = free ? merged[0] : model;
    if (event == RangeEvent::point)
      return point_sweep(n, use, k, k + d, true, true, log_cut, log_domain, free);
    SweepResult r = range_sweep(n, use, k, d, upper, log_cut, log_domain, free);
    if (upper) r.exits[0] = r.exits[1];
    return r;
  };
  auto extra = [&](double log_cut) {
    prepare(log_cut);
    return log_error;
  };
  int klo, khi;
  range_floors(n, m, d, event, klo, khi);
  return log_sum_over_min(n, model, term, klo, khi, extra);
}

}  // namespace tallyrank

#endif
