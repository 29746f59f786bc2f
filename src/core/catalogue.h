// The catalogue: the one place that answers "what is P(T <= x)?" for every
// statistic T, sampling model and method.  A binding passes the distribution
// (statistic, model, parameters), the method the user asked for, the query
// values and the tail, and gets numbers; it never chooses an algorithm.
//
// What the catalogue knows:
//   - the statistics and models as enums, and each model's conditional laws;
//   - the threshold rules that turn a query value into the event of a sweep
//     (P(min <= x) = P(min < floor(x) + 1), ...);
//   - the support of every statistic under every model;
//   - the algorithm, chosen by cost: the sweep, or doubling over many equal
//     cells, or (when asked for) the equal-cell recursions for the tail they
//     compute directly;
//   - the quantile search, started from a cheap approximation.
//
// Results are natural logarithms (-Inf for 0): both tails are sums of
// positive terms, so a tail far below the smallest double keeps its digits.
#ifndef TALLYRANK_CORE_CATALOGUE_H
#define TALLYRANK_CORE_CATALOGUE_H

#include "distribution.h"
#include "equal_cells/range_boxes.h"
#include "equal_cells/range_pairs.h"
#include "equal_cells/recursions.h"
#include "equal_occupancy.h"
#include "equal_top_sum.h"
#include "equi_top_sum.h"
#include "general.h"
#include "occupancy.h"
#include "range_approx.h"
#include "range_merged.h"
#include "range_two_ends.h"
#include "range_values.h"
#include "statistics.h"
#include "top_sum.h"
#include "top_sum_ascending.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace tallyrank {

// ---- parameters ---------------------------------------------------------------

// Whether the parameters define a distribution; the R functions check their
// arguments before they get here, so this only keeps a direct call from
// misbehaving (an undefined distribution gives NaN).
inline bool defined(const Distribution& d) {
  if (d.params.empty() || d.n < 0) return false;
  if (d.statistic == Statistic::order && (d.J < 1 || d.J > d.cells())) return false;
  if (d.statistic == Statistic::occupancy && d.J < 0) return false;
  if (d.statistic == Statistic::top_sum && (d.J < 1 || d.J > d.cells())) return false;
  // A multinomial needs a cell that can take trials (the supports divide by
  // their number); NaN entries give NaN through the model's laws.
  if (d.model == ModelKind::multinomial)
    return std::any_of(d.params.begin(), d.params.end(), [](double v) { return v > 0; });
  double total = 0;
  for (double v : d.params) {
    if (!std::isfinite(v) || v < 0) return false;
    if (d.model == ModelKind::hypergeometric && v != std::floor(v)) return false;
    if (d.model == ModelKind::dirichlet_multinomial && !(v > 0)) return false;
    total += v;
  }
  if (d.model == ModelKind::hypergeometric && (total < d.n || total > 9007199254740992.0))
    return false;
  return true;
}

// Calls f(model) with the model of the distribution's kind.
template <typename F>
auto with_model(const Distribution& d, F f) {
  switch (d.model) {
    case ModelKind::hypergeometric:
      return f(hypergeometric_model(d.params));
    case ModelKind::dirichlet_multinomial:
      return f(dirichlet_multinomial_model(d.params));
    case ModelKind::multinomial:
      break;
  }
  return f(multinomial_model(d.params));
}

// A model of the kind of `like` over other parameters (the merged cells of
// range_merged.h).
inline MultinomialModel model_like(const MultinomialModel&, const std::vector<double>& p) {
  return multinomial_model(p);
}
inline MultivariateHypergeometricModel model_like(const MultivariateHypergeometricModel&,
                                                  const std::vector<double>& balls) {
  return hypergeometric_model(balls);
}
inline DirichletMultinomialModel model_like(const DirichletMultinomialModel&,
                                            const std::vector<double>& alpha) {
  return dirichlet_multinomial_model(alpha);
}

inline double approx_cdf(const Distribution& d, int x);

// The log of the normal approximation to the range's lower tail, upper tail
// or point at k (NaN where it has none): a rough value to merge cells by.
inline double log_range_guess(const Distribution& d, int k, RangeEvent event) {
  const double at = approx_cdf(d, k);
  switch (event) {
    case RangeEvent::lower:
      return std::log(at);
    case RangeEvent::upper:
      return std::log1p(-at);
    case RangeEvent::point:
      break;
  }
  return std::log(at - approx_cdf(d, k - 1));
}

// The range over unequal cells: from its two ends for the multinomial over
// well-separated shares (range_two_ends.h), else the sum over floors with
// the cells that cannot be extremes merged where there are such
// (range_merged.h), else plain; the model's cells in increasing order of
// share, `params` theirs in that order.
// `log_guess` is the log of a rough value of the result (NaN for none).
template <typename Model>
double log_range_sum(int n, const Model& model, const std::vector<double>& params, int k,
                     RangeEvent event, double log_guess) {
  if (std::is_same<Model, MultinomialModel>::value) {
    const double v = log_range_two_ends(n, model.shares(), k, event, log_guess);
    if (!std::isnan(v)) return v;
  }
  const double v = log_range_merged(
      n, model, params, [&](const std::vector<double>& q) { return model_like(model, q); }, k,
      event, log_guess);
  if (!std::isnan(v)) return v;
  return (event == RangeEvent::point) ? log_range_point(n, model, k)
                                      : log_range_tail(n, model, k, event == RangeEvent::upper);
}

inline bool equal_cells(const std::vector<double>& p) {
  return std::all_of(p.begin(), p.end(), [&](double v) { return v == p[0]; });
}

// The order statistic with j = 1 is the largest count and with j = m the
// smallest, and the sum of the one largest count is the largest count: those
// are asked as such, so that the identities hold to the last bit and the
// largest count's faster methods serve them.
inline Distribution as_extreme(const Distribution& d) {
  Distribution e = d;
  if (d.statistic == Statistic::top_sum && d.J == 1) e.statistic = Statistic::largest;
  if (d.statistic == Statistic::order && d.J == 1) e.statistic = Statistic::largest;
  else if (d.statistic == Statistic::order && d.J == d.cells()) e.statistic = Statistic::smallest;
  return e;
}

// ---- supports -----------------------------------------------------------------

struct Support {
  int lo, hi;  // the smallest and largest attainable value
};

inline int ceiling_div(int a, int b) { return a / b + (a % b > 0); }

// Under the multinomial with `mpos` cells of positive probability (every
// cell for the Dirichlet-multinomial):
//   largest: [ceil(n / mpos), n];
//   smallest: [n, n] for one cell, [0, 0] when a cell is empty for sure,
//             [0, floor(n / m)] otherwise;
//   range: [0, 0] for one cell; with an empty cell, the largest count;
//          otherwise [1 if m does not divide n, else 0; n];
//   top_sum: [J floor(n / mpos) + min(J, n mod mpos), n] (n when J >= mpos):
//          the counts as even as they can be over the cells that can take
//          trials, then all of them in one cell;
//   order (j = J): the largest count for j = 1; for 1 < j <= mpos, [0,
//          floor(n / j)] (all trials in one cell; or j cells of n / j); 0
//          when j > mpos;
//   occupancy (t = J): m for t = 0; otherwise at most min(mpos, floor(n / t))
//          cells, and none only if mpos (t - 1) >= n, else at least one.
inline Support multinomial_support(Statistic s, int n, int m, int mpos, int J) {
  switch (s) {
    case Statistic::order:
      if (J > mpos) return {0, 0};
      if (J == 1) return {ceiling_div(n, mpos), n};
      return {0, n / J};
    case Statistic::occupancy: {
      if (J == 0) return {m, m};
      const int hi = std::min(mpos, n / J);
      const int lo = (static_cast<int64_t>(mpos) * (J - 1) >= n) ? 0 : 1;
      return {std::min(lo, hi), hi};
    }
    case Statistic::largest:
      return {ceiling_div(n, mpos), n};
    case Statistic::smallest:
      if (m == 1) return {n, n};
      if (mpos < m) return {0, 0};
      return {0, n / m};
    case Statistic::range:
      if (m == 1) return {0, 0};
      if (mpos < m) return {ceiling_div(n, mpos), n};
      return {(n % m != 0) ? 1 : 0, n};
    case Statistic::top_sum:
      if (J >= mpos) return {n, n};
      return {static_cast<int>(std::min<int64_t>(
                  n, static_cast<int64_t>(J) * (n / mpos) + std::min(J, n % mpos))),
              n};
  }
  return {0, n};
}

// For k balls drawn from an urn with balls[i] of colour i: the count vectors
// are those with 0 <= c_i <= balls[i] summing to k.
//   largest: the smallest t with sum(min(balls, t)) >= k, and min(k, max(balls));
//   smallest: k - (balls not of the scarcest colour), and min(min(balls), k / m);
//   range: the smallest d such that every count fits in [t, t + d], with the
//          largest common floor t = min(min(balls), k / m); the largest is the
//          largest c_i - c_j over pairs, with c_i = min(balls[i], k) and c_j
//          as small as the other colours' room allows, which is smallest for
//          the scarcest other colour.
//   order (j): at most min(floor(k / j), the j-th most balls); at least the
//          smallest v such that the j - 1 largest colours taken whole and the
//          others up to v hold k;
//   occupancy (t): c colours can hold at least t each, and the others fewer,
//          when the c largest colours have t balls or more, c t <= k and the
//          c largest taken whole with the others up to t - 1 hold k;
//   top_sum (J): at most min(k, the J largest colours' balls); at least the
//          sum of the J largest counts of the most even draw, every colour
//          filled to a common level v (or whole) and the rest one above v in
//          the colours that have room: that draw is majorised by every other,
//          and the sum of the J largest counts is Schur-convex.
inline Support urn_support(Statistic s, const std::vector<double>& balls, int k, int J) {
  const int m = static_cast<int>(balls.size());
  double N = 0, most = 0, least = INFINITY;
  for (double b : balls) N += b, most = std::max(most, b), least = std::min(least, b);
  auto room = [&](double t) {  // sum(min(balls, t))
    double s = 0;
    for (double b : balls) s += std::min(b, t);
    return s;
  };
  auto first_fit = [&](double floor_t) {  // smallest d with room(floor_t + d) >= k
    int lo = 0, hi = k;
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      if (room(floor_t + mid) >= k) hi = mid; else lo = mid + 1;
    }
    return lo;
  };
  switch (s) {
    case Statistic::largest:
      return {first_fit(0), static_cast<int>(std::min<double>(k, most))};
    case Statistic::smallest:
      return {static_cast<int>(std::max(0.0, k - (N - least))),
              static_cast<int>(std::min<double>(least, k / m))};
    case Statistic::range: {
      if (m == 1) return {0, 0};
      const double t = std::min<double>(least, k / m);
      const int lo = first_fit(t);
      std::vector<int> order(static_cast<size_t>(m));
      for (int i = 0; i < m; ++i) order[i] = i;
      std::stable_sort(order.begin(), order.end(),
                       [&](int a, int b) { return balls[a] < balls[b]; });
      double hi = 0;
      for (int i = 0; i < m; ++i) {
        const double other = balls[order[i == order[0] ? 1 : 0]];
        const double ci = std::min<double>(balls[i], k);
        const double cj = std::max(0.0, k - ci - (N - balls[i] - other));
        hi = std::max(hi, ci - cj);
      }
      return {lo, static_cast<int>(hi)};
    }
    case Statistic::order:
    case Statistic::occupancy: {
      std::vector<double> b(balls);
      std::sort(b.begin(), b.end(), [](double x, double y) { return x > y; });
      if (s == Statistic::order) {
        const double hi = std::min<double>(k / J, b[J - 1]);
        double whole = 0;
        for (int i = 0; i < J - 1; ++i) whole += b[i];
        // The smallest v <= hi with whole + sum_{i >= j-1} min(b_i, v) >= k, by
        // bisection (the room grows with v).
        auto holds = [&](int v) {
          double room_v = whole;
          for (int i = J - 1; i < m; ++i) room_v += std::min<double>(b[i], v);
          return room_v >= k;
        };
        int lo = 0, top = static_cast<int>(hi);
        while (lo < top) {
          const int mid = lo + (top - lo) / 2;
          if (holds(mid)) top = mid; else lo = mid + 1;
        }
        return {lo, static_cast<int>(hi)};
      }
      if (J == 0) return {m, m};
      // capacity(c): the c largest whole, the others up to t - 1.
      auto fits = [&](int c) {
        if (c > 0 && (b[c - 1] < J || static_cast<double>(c) * J > k)) return false;
        double cap = 0;
        for (int i = 0; i < m; ++i) cap += (i < c) ? b[i] : std::min<double>(b[i], J - 1);
        return cap >= k;
      };
      int lo = 0, hi = m;
      while (lo < m && !fits(lo)) ++lo;
      while (hi > lo && !fits(hi)) --hi;
      return {lo, hi};
    }
    case Statistic::top_sum: {
      std::vector<double> b(balls);
      std::sort(b.begin(), b.end(), [](double x, double y) { return x > y; });
      double most_J = 0;
      for (int i = 0; i < J && i < m; ++i) most_J += b[i];
      // The level v: the largest with room(v) <= k; then k - room(v) colours
      // with more than v balls take one more.
      int lo = 0, hi = k;
      while (lo < hi) {
        const int mid = lo + (hi - lo + 1) / 2;
        if (room(mid) <= k) lo = mid; else hi = mid - 1;
      }
      const int v = lo;
      double extra = k - room(v);
      std::vector<double> c(static_cast<size_t>(m));
      for (int i = 0; i < m; ++i) {
        c[i] = std::min<double>(b[i], v);
        if (extra > 0 && b[i] > v) c[i] += 1, extra -= 1;
      }
      std::sort(c.begin(), c.end(), [](double x, double y) { return x > y; });
      double least = 0;
      for (int i = 0; i < J && i < m; ++i) least += c[i];
      return {static_cast<int>(least), static_cast<int>(std::min<double>(k, most_J))};
    }
  }
  return {0, k};
}

inline Support support(const Distribution& d) {
  const int m = d.cells();
  if (d.model == ModelKind::hypergeometric) return urn_support(d.statistic, d.params, d.n, d.J);
  int mpos = m;
  if (d.model == ModelKind::multinomial)
    mpos = static_cast<int>(std::count_if(d.params.begin(), d.params.end(),
                                          [](double v) { return v > 0; }));
  return multinomial_support(d.statistic, d.n, m, mpos, d.J);
}

// ---- whole distributions and far tails ------------------------------------------

// Calls f(kind) with an empty tag of the distribution's model, whose static
// members build that model's sequential model and marginals from any
// parameters (as for the cells taken in another order).
struct MultinomialKind {
  static auto model(const std::vector<double>& p) { return multinomial_model(p); }
  static auto marginals(const std::vector<double>& p) { return multinomial_marginals(p); }
};
struct HypergeometricKind {
  static auto model(const std::vector<double>& p) { return hypergeometric_model(p); }
  static auto marginals(const std::vector<double>& p) { return hypergeometric_marginals(p); }
};
struct DirichletMultinomialKind {
  static auto model(const std::vector<double>& p) { return dirichlet_multinomial_model(p); }
  static auto marginals(const std::vector<double>& p) { return dirichlet_marginals(p); }
};
template <typename F>
auto with_model_kind(const Distribution& d, F f) {
  switch (d.model) {
    case ModelKind::hypergeometric:
      return f(HypergeometricKind());
    case ModelKind::dirichlet_multinomial:
      return f(DirichletMultinomialKind());
    case ModelKind::multinomial:
      break;
  }
  return f(MultinomialKind());
}

// Calls f(marginals): the cells' laws over all n trials.
template <typename F>
auto with_marginals(const Distribution& d, F f) {
  switch (d.model) {
    case ModelKind::hypergeometric:
      return f(hypergeometric_marginals(d.params));
    case ModelKind::dirichlet_multinomial:
      return f(dirichlet_marginals(d.params));
    case ModelKind::multinomial:
      break;
  }
  return f(multinomial_marginals(d.params));
}

// From this many equal cells of the multinomial on, the body of the largest
// and the smallest count's whole distribution is taken from base levels
// (equal_cells/whole_extremes.h) rather than from slice sweeps: at n = 1e4
// over 3 cells 0.013 s against 0.064 s, at n = 1000 over 10 cells 0.003 s
// against 0.03 s, at n = 1e4 over 100 cells 0.06 s against 1.8 s; over 2
// cells the slices are the cheaper (0.003 s against 0.014 s at n = 1e4).
// There the table costs about as much as 5 to 10 values over 10 to 100
// cells (n from 1000 to 1e5), 23 over 1000 cells at n = 1e5: it is taken for
// max(8, m / 40) values or more.
const int kWholeEqualCells = 3;

inline bool whole_by_bases(const Distribution& d) {
  return d.model == ModelKind::multinomial && d.cells() >= kWholeEqualCells && equal_cells(d.params);
}

// The range's whole distribution over equal cells (of any of the three
// models: equal probabilities, equal numbers of balls, equal concentrations)
// comes from the joint law of the extremes floor by floor
// (equal_cells/range_pairs.h), whose cost grows as the cube of the cells: it
// is taken up to this many.
const int kRangePairsCells = 16;

inline bool whole_range_by_pairs(const Distribution& d) {
  return d.statistic == Statistic::range && d.cells() >= 2 && d.cells() <= kRangePairsCells &&
         equal_cells(d.params) && d.params[0] > 0 && std::isfinite(d.params[0]);
}

inline EqualRangePairs range_pairs(const Distribution& d) {
  switch (d.model) {
    case ModelKind::hypergeometric:
      return EqualRangePairs::hypergeometric(d.n, d.cells(), d.params[0]);
    case ModelKind::dirichlet_multinomial:
      return EqualRangePairs::dirichlet(d.n, d.cells(), d.params[0]);
    case ModelKind::multinomial:
      break;
  }
  return EqualRangePairs::multinomial(d.n, d.cells());
}

inline double log_point(const Distribution& d0, double x);

// Whether `count` distinct values of the distribution are cheaper from its
// whole distribution (distribution.h) than one by one.  For the largest and
// smallest count the table costs a few tens of single values, and holds a
// few tens of vectors of n + 1 doubles, so it is taken up to a million
// trials.  For the range it costs one slice sweep per value of the minimum
// that matters, far more than a few values one by one, so it is taken only
// at small sizes.  Small sizes over few cells (up to 100 trials, 10 cells)
// always take it: it costs a few milliseconds there, and separate calls
// then agree to the last bit.  Over more cells even a small size's table
// costs far more than one value (45 times over 365 cells at 100 trials), so
// there it is taken, as at larger sizes, for enough values only.  The
// other statistics (the sum of the J largest, the ranks between the
// extremes, the occupancy numbers) have no whole distribution here and are
// asked one value at a time.
//
// The Dirichlet-multinomial's cells spread over a fixed share of n rather
// than a few square roots of it, so its largest count has of the order of n
// live slices, each costing about one value: there the table pays only for a
// tenth of the support or more (n = 1000 over 20 cells of concentration 5:
// the table costs about 75 values).
//
// Elsewhere the table's cost grows with the number of cells and with the
// width of the statistic's body (its live slices), while one value's cost
// grows with the cells only: the table is taken for 0.01 m w values or more,
// w = 16 standard deviations of the count of the cell that decides the
// statistic (the largest share for the largest count, the smallest for the
// smallest).  Measured, it costs 18 values at n = 1000 over 10 cells of
// shares 1:10 (0.01 m w = 19) and 22 at n = 1e4 over 100 cells of shares
// 1:100 (0.01 m w = 223: its states are pruned by their weight towards
// each point, which the rule does not know; bench/whole-distribution.R).
// The smallest count has at most n / m + 1 values, and the high ones, far
// on the body's near side, cost one at a time far more than a value near
// the median: its table is taken for any 8 values or more (over 100 cells
// of shares 1:100 at n = 1e4, d over 0:n in 1.05 s against 68 s one at a
// time).  Over equal cells by base levels the table costs a few values.
inline bool whole_wanted(const Distribution& d, double count) {
  if (d.statistic != Statistic::largest && d.statistic != Statistic::smallest &&
      d.statistic != Statistic::range)
    return false;
  if (d.n < 1) return false;
  if (d.n <= 100 && d.cells() <= 10) return true;
  if (whole_range_by_pairs(d)) {
    // Measured against one lower tail near the median (the cheaper tail by
    // 5 to 15 times): the table costs 22 at n = 200 over 6 cells, 45 at n =
    // 600 over 6 and at 1000 over 10, 380 at n = 2000 over 6, 1900 at n =
    // 5000 over 6, about 0.03 lambda^1.6 (lambda = n / m); two thirds of
    // that allow for the dearer upper tails among the values asked.  (A
    // batch of tests of 600 trials over 6 cells asks about 15 values of each
    // size, a mix of both tails: 30 of them cost about one table.)
    const double lambda = static_cast<double>(d.n) / d.cells();
    return count >= std::max(8.0, 0.02 * std::pow(lambda, 1.6));
  }
  if (d.statistic == Statistic::range) return d.n <= 100 && count >= 8;
  if (d.model == ModelKind::dirichlet_multinomial) return count >= std::max(8.0, d.n / 10.0);
  if (count < 8 || d.n > 1000000) return false;
  if (whole_by_bases(d)) return count >= d.cells() / 40.0;
  if (d.statistic == Statistic::smallest) return true;
  double total = 0, share = (d.statistic == Statistic::largest) ? 0.0 : INFINITY;
  for (double v : d.params) {
    total += v;
    if (v > 0) share = (d.statistic == Statistic::largest) ? std::max(share, v) : std::min(share, v);
  }
  if (!(total > 0) || !std::isfinite(share)) return true;
  share /= total;
  const double width = 16 * std::sqrt(d.n * share * (1 - share)) + 1;
  return count >= 0.01 * d.cells() * width;
}

// The whole distribution of the largest count, the smallest count or the
// range.  The cells go in the order that keeps the slices few (those that
// decide the running extreme first); the statistics do not depend on it.
// With `logs` false, values below the normal double range are not worked
// for (they come out as 0).
inline WholeDistribution whole_distribution(const Distribution& d, bool logs) {
  Distribution hi_first = d, lo_first = d;
  std::stable_sort(hi_first.params.begin(), hi_first.params.end(),
                   [](double a, double b) { return a > b; });
  std::stable_sort(lo_first.params.begin(), lo_first.params.end());
  const int n = d.n;
  // One dispatch on the kind: the marginals and both orders of the cells
  // are of one model, so only the three models' combinations are compiled.
  return with_model_kind(d, [&](auto kind) {
    using Kind = decltype(kind);
    const auto marg = Kind::marginals(d.params);
    const auto hm = Kind::model(hi_first.params);
    const auto lm = Kind::model(lo_first.params);
    auto max_point = [&](int x) { return log_max_point(n, hm, x); };
    auto min_point = [&](int x) { return log_min_point(n, lm, x); };
    const int equal = whole_by_bases(d) ? d.cells() : 0;
    if (d.statistic == Statistic::largest)
      return whole_extreme(n, hm, marg, true, max_point, logs, equal);
    if (d.statistic == Statistic::smallest)
      return whole_extreme(n, lm, marg, false, min_point, logs, equal);
    const WholeDistribution mx = whole_extreme(n, hm, marg, true, max_point, true, equal);
    const WholeDistribution mn = whole_extreme(n, lm, marg, false, min_point, true, equal);
    if (whole_range_by_pairs(d)) {
      const EqualRangePairs pairs = range_pairs(d);
      auto floor = [&](int a, int top, const std::vector<double>&,
                       std::vector<ScaledSum>& point, std::vector<ScaledSum>& err) {
        pairs.floor(a, top, point, err,
                    [&](int v) { return std::min(mn.log_point[a], mx.log_point[v]); });
        return true;
      };
      // The floors far below the body in one pass (range_pairs.h).
      auto far = [&](int lo, int cut, int top, const std::vector<double>& rest, bool logs_wanted,
                     std::vector<ScaledSum>& sum, std::vector<ScaledSum>& err,
                     std::vector<char>& taken) {
        pairs.far_floors(lo, cut, top, rest, logs_wanted, sum, err, taken, [&](int a, int v) {
          return std::min(mn.log_point[a], mx.log_point[v]);
        });
        return true;
      };
      auto wide = [&](int a, int top, std::vector<ScaledSum>& point,
                      std::vector<ScaledSum>& err) {
        pairs.wide_floor(a, top, point, err,
                         [&](int v) { return std::min(mn.log_point[a], mx.log_point[v]); });
        return true;
      };
      return whole_range_by_floors(n, d.cells(), marg, mn, mx, floor,
                                   [&](int v) { return log_point(d, v); }, logs,
                                   pairs.far_cut(), far, EqualRangePairs::kWideReaches, wide);
    }
    return whole_range(n, hm, marg, mn, mx,
                       [&](int v) { return log_range_point(n, hm, v); }, logs);
  });
}

// The whole distribution of `d`, kept: the last one computed serves the
// next request for the same statistic, model, size and parameters, so that
// d, p in both tails and q over the support, asked in separate calls, cost
// one computation between them.  One computed with logs (every value worked
// for) also serves a request without.  It is stored only once finished (an
// interrupted computation leaves the previous one in place), only outside a
// quantile search's probes (whose evaluations are coarser, see Probe), and
// only up to 2^20 values (48 MB of tables: the points and both tails, plain
// and as logs).
inline std::shared_ptr<const WholeDistribution> kept_whole_distribution(const Distribution& d,
                                                                        bool logs) {
  struct Kept {
    Distribution d;
    bool logs = false;
    std::shared_ptr<const WholeDistribution> w;
  };
  static Kept kept;
  if (kept.w && kept.d.statistic == d.statistic && kept.d.model == d.model &&
      kept.d.n == d.n && kept.d.params == d.params && (kept.logs || !logs))
    return kept.w;
  auto w = std::make_shared<const WholeDistribution>(whole_distribution(d, logs));
  if (precision().cut_shift == 0 && d.n < (1 << 20)) {
    kept.d = d;
    kept.logs = logs;
    kept.w = w;
  }
  return w;
}

// A far tail of the largest or smallest count from the cells' marginals
// alone (distribution.h), where that is certified: P(max > k) far above the
// body, P(min <= k) far below it, and their complements near 1 as log1p.
// NaN where it does not apply.
inline double far_log_tail(const Distribution& d, int k, bool upper) {
  if (d.statistic != Statistic::largest && d.statistic != Statistic::smallest) return NAN;
  const bool largest = d.statistic == Statistic::largest;
  const bool far = largest ? upper : !upper;  // the far side's own tail
  const int t = largest ? k : k + 1;          // P(min <= k) = P(min < k + 1)
  double v = NAN;
  const bool ok = with_marginals(
      d, [&](const auto& marg) { return far_extreme_tail(d.n, marg, t, largest, far, v); });
  return ok ? v : NAN;
}

// A point of the largest or smallest count far beyond the body, from the
// cells' marginals alone (distribution.h), where that is certified; NaN
// where it does not apply.
inline double far_log_point(const Distribution& d, int k) {
  if (d.statistic != Statistic::largest && d.statistic != Statistic::smallest) return NAN;
  const bool largest = d.statistic == Statistic::largest;
  double v = NAN;
  const bool ok = with_marginals(
      d, [&](const auto& marg) { return far_extreme_point(d.n, marg, k, largest, v); });
  return ok ? v : NAN;
}

// The values the range can take under the distribution (range_values.h),
// from the supports of its cells' laws over all n trials.
inline RangeValues range_values(const Distribution& d) {
  return with_marginals(d, [&](const auto& marg) {
    const size_t m = marg.size();
    std::vector<int> lo(m), hi(m);
    for (size_t i = 0; i < m; ++i) law_support(marg[i], d.n, lo[i], hi[i]);
    return RangeValues(d.n, std::move(lo), std::move(hi));
  });
}

// ---- one value ----------------------------------------------------------------

// From this many equal cells on, the largest and smallest counts' tails are
// taken by doubling rather than by the sweep (bench/engine.R: the two cost
// about the same near 16 cells, and doubling wins by far beyond).
const int kDoublingCells = 16;

// log P(c_lo <= C_t <= c_hi) over m equal cells by Poissonisation, NaN
// where its kept powers would take more than their share of memory (a
// vector per value of c, each about 80 standard deviations wide).
inline double equal_occupancy_log_range(int n, int m, int t, int c_lo, int c_hi) {
  const double width = std::min<double>(n + 1.0, 80.0 * std::sqrt(static_cast<double>(n)) + 200);
  if ((c_hi - c_lo + 1.0) * width * sizeof(double) > memory_limit(MemoryShare::working_rows))
    return NAN;
  return log_equal_occupancy(n, m, t, c_lo, c_hi);
}

// The equal-cell doubling for the multinomial's largest and smallest count,
// and Poissonisation (equal_occupancy.h) for its order statistics and
// occupancy numbers, where they are the cheaper algorithm; NaN where they
// do not apply.  A result
// below about e^-600 goes to the sweep: a group's distribution can underflow
// there, and the sweep's log domain keeps such paths.
inline double doubling_log_tail(const Distribution& d, int k, bool upper) {
  const int m = d.cells(), n = d.n;
  if (d.model != ModelKind::multinomial || m < kDoublingCells || !equal_cells(d.params))
    return NAN;
  double v;
  if (d.statistic == Statistic::order || d.statistic == Statistic::occupancy) {
    // P(N_(j) > k) = P(C_{k+1} >= j); P(C_t > k) = P(C_t >= k + 1).
    const int t = (d.statistic == Statistic::order) ? k + 1 : d.J;
    const int c = (d.statistic == Statistic::order) ? d.J : k + 1;  // the upper tail is C_t >= c
    if (t < 1 || c < 1 || c > m) return NAN;
    v = upper ? equal_occupancy_log_range(n, m, t, c, m) : equal_occupancy_log_range(n, m, t, 0, c - 1);
  } else if (d.statistic == Statistic::largest) {
    if (static_cast<int64_t>(k) * m < n) return upper ? 0.0 : -INFINITY;
    v = log_equal_cells_tail(n, m, 0, k, upper);
  } else if (d.statistic == Statistic::smallest) {
    if (static_cast<int64_t>(k + 1) * m > n) return upper ? -INFINITY : 0.0;
    v = log_equal_cells_tail(n, m, k + 1, n, !upper);
  } else {
    return NAN;
  }
  return (v < -600.0) ? NAN : v;
}

// The range over equal cells of the multinomial, by its floors, each by
// doubling (equal_cells/range_boxes.h): a floor's rows are only as wide as
// its box, far cheaper than a sweep's at every number of cells.  NaN where
// it does not apply, or for a result below about e^-600 (as above).
inline double doubling_log_range(const Distribution& d, int k, RangeEvent event) {
  const int m = d.cells();
  if (d.model != ModelKind::multinomial || m < 2 || !equal_cells(d.params)) return NAN;
  // The approximation's upper tail, 1 minus its lower one, is 0 below
  // about 1e-16: there the tail is taken as that small.
  double guess = (event == RangeEvent::upper) ? log_range_guess(d, k, event) : NAN;
  if (guess == -INFINITY) guess = std::log(DBL_EPSILON / 2);
  const double v = log_equal_cells_range(d.n, multinomial_model(d.params), k, event, guess);
  return (v < -600.0) ? NAN : v;
}

// The sum of the J largest counts over equal cells: its whole distribution
// (equi_top_sum.h) as logs.  The last one computed is kept, so that the
// values of one call (and of the next call for the same n, m and J) cost
// one computation; a table is stored only once it is finished.
inline const std::vector<double>& top_sum_log_pmf(const Distribution& d) {
  static std::vector<double> pmf;
  static int key_n = -1, key_m = -1, key_J = -1;
  if (d.n != key_n || d.cells() != key_m || d.J != key_J) {
    std::vector<double> fresh = equi::log_top_sum_pmf(d.n, d.cells(), d.J);
    key_n = -1;
    pmf.swap(fresh);
    key_n = d.n, key_m = d.cells(), key_J = d.J;
  }
  return pmf;
}

// Whether the equal-cell recursions (equi_top_sum.h) are the cheaper exact
// method for the sum of the J largest of n trials over m equal cells: where
// their whole distribution costs less than a few values of the sweep
// (top_sum.h) would (bench/jlarge.R).  The binding's "auto" asks this.
const double kTopSumRecursionTerms = 3e7;

inline bool top_sum_recursion_cheaper(int n, int m, int J) {
  return equi::top_sum_terms(n, m, J, kTopSumRecursionTerms) <= kTopSumRecursionTerms;
}

// Whether the recursions serve the sum of the J largest: method bonetti
// (equal cells of the multinomial); corrado is the sweep.
inline bool top_sum_by_recursion(const Distribution& d, Method method) {
  return method == Method::bonetti && d.model == ModelKind::multinomial && equal_cells(d.params);
}

// Whether the corrado family takes Poissonisation over the J-th largest
// count (equal_top_sum.h) for the sum of the J largest: equal cells of the
// multinomial, J from 2 to m - 2 (the others are the extremes).  Its cost
// grows with m but not with the spread of the excess, so over equal cells it
// is the cheaper at every size measured (bench/jlarge.R); a value it cannot
// certify (below about e^-600) goes to the sweep.
inline bool top_sum_by_poisson(const Distribution& d) {
  return d.model == ModelKind::multinomial && equal_cells(d.params) && d.J >= 2 &&
         d.J <= d.cells() - 2;
}

// Whether the corrado family first asks the pass over the count values
// (top_sum_ascending.h) for the sum of the J largest: the multinomial over a
// few cells of unequal probabilities, J = 2 or 3 below m - 1.  Its one pass
// gives the whole distribution, at about 25 times one P(max <= x) at n =
// 1000 over 10 cells of shares 1:10 where the sweep over the levels takes
// 8000 times (bench/jlarge.R).  A value it does not serve goes on to the
// sweep.
inline bool top_sum_by_ascending(const Distribution& d) {
  return d.model == ModelKind::multinomial && !equal_cells(d.params) && d.J >= 2 && d.J <= 3 &&
         d.J <= d.cells() - 2 && d.cells() <= kAscendingMaxCells;
}

// log P(T_J <= k) (upper = false) or log P(T_J > k), k whole in [0, n), by
// the method: the recursions' point probabilities summed, or the sweep over
// the levels of the J-th largest count.  J = m - 1 is n minus the smallest
// count: P(T_J <= k) = P(min > n - k - 1), P(T_J > k) = P(min <= n - k - 1).
inline double log_tail(const Distribution& d0, double x, bool upper);

inline double top_sum_log_tail(const Distribution& d, int k, bool upper,
                               Method method = Method::corrado) {
  if (d.J >= d.cells()) return (k < d.n) == upper ? 0.0 : -INFINITY;  // T_m = n
  if (top_sum_by_recursion(d, method))
    return equi::log_top_sum_tail(top_sum_log_pmf(d), k, !upper);
  if (d.J == d.cells() - 1) {
    Distribution mn = d;
    mn.statistic = Statistic::smallest;
    return log_tail(mn, d.n - k - 1, !upper);
  }
  if (top_sum_by_ascending(d)) {
    const double v = log_top_sum_ascending(d.n, d.params, d.J, k,
                                           upper ? TopSumQuery::upper : TopSumQuery::lower);
    if (!std::isnan(v)) return v;
  }
  if (top_sum_by_poisson(d)) {
    const double v = log_equal_top_sum(d.n, d.cells(), d.J, k,
                                       upper ? TopSumQuery::upper : TopSumQuery::lower);
    if (!std::isnan(v)) return v;
  }
  return with_model(d, [&](const auto& model) {
    return log_top_sum(d.n, model, d.J, k, upper ? TopSumQuery::upper : TopSumQuery::lower);
  });
}

// log P(T_J = k), k whole in [0, n]: as for the tails (J = m - 1: P(min =
// n - k)).
inline double top_sum_log_point(const Distribution& d, int k, Method method = Method::corrado) {
  if (d.J >= d.cells()) return (k == d.n) ? 0.0 : -INFINITY;
  if (top_sum_by_recursion(d, method)) return top_sum_log_pmf(d)[static_cast<size_t>(k)];
  if (d.J == d.cells() - 1) {
    Distribution mn = d;
    mn.statistic = Statistic::smallest;
    return log_point(mn, d.n - k);
  }
  if (top_sum_by_ascending(d)) {
    const double v = log_top_sum_ascending(d.n, d.params, d.J, k, TopSumQuery::point);
    if (!std::isnan(v)) return v;
  }
  if (top_sum_by_poisson(d)) {
    const double v = log_equal_top_sum(d.n, d.cells(), d.J, k, TopSumQuery::point);
    if (!std::isnan(v)) return v;
  }
  return with_model(d, [&](const auto& model) {
    return log_top_sum(d.n, model, d.J, k, TopSumQuery::point);
  });
}

// log P(T <= x) (upper = false) or log P(T > x) (upper = true) by the
// corrado family; x is rounded down.  NaN for NaN or an undefined
// distribution.
//   largest:  P(max <= k), P(max > k) (the sweep's inside and exit masses);
//   smallest: P(min <= k) = P(min < k + 1), P(min > k) = P(min >= k + 1);
//   range:    P(range <= k), P(range > k), summed over the minimum's values.
inline double log_tail(const Distribution& d0, double x, bool upper) {
  if (std::isnan(x) || !defined(d0)) return NAN;
  const Distribution d = as_extreme(d0);
  const double lower_one = upper ? -INFINITY : 0.0, lower_zero = upper ? 0.0 : -INFINITY;
  const double fx = std::floor(x);
  const int top = (d.statistic == Statistic::occupancy) ? d.cells() : d.n;
  if (fx < 0) return lower_zero;
  if (fx >= top) return lower_one;
  int k = static_cast<int>(fx);
  const int n = d.n;
  if (d.statistic == Statistic::top_sum) return top_sum_log_tail(d, k, upper);
  if (d.statistic == Statistic::range) {
    // No mass between the largest attainable value <= k and k: the tails
    // there are the same numbers, computed at that value.
    k = range_values(d).at_or_below(k);
    if (k < 0) return lower_zero;
  }
  const double far = far_log_tail(d, k, upper);
  if (!std::isnan(far)) return far;
  const double v = (d.statistic == Statistic::range)
                       ? doubling_log_range(d, k, upper ? RangeEvent::upper : RangeEvent::lower)
                       : doubling_log_tail(d, k, upper);
  if (!std::isnan(v)) return v;
  // The range does not depend on the order of the cells, and its sweeps
  // prune best with the smaller cells first (range_sweep).
  Distribution ordered = d;
  if (d.statistic == Statistic::range) std::stable_sort(ordered.params.begin(), ordered.params.end());
  const RangeEvent event = upper ? RangeEvent::upper : RangeEvent::lower;
  return with_model(ordered, [&](const auto& model) {
    switch (d.statistic) {
      case Statistic::largest:
        return log_max_tail(n, model, k, upper);
      case Statistic::smallest:
        return log_min_tail(n, model, k + 1, upper);
      case Statistic::range:
        return log_range_sum(n, model, ordered.params, k, event, log_range_guess(d, k, event));
      case Statistic::order:
        return log_order_tail(n, model, d.J, k, upper);
      case Statistic::occupancy:
        return log_occupancy_tail(n, model, d.J, k, upper);
      case Statistic::top_sum:
        break;
    }
    return static_cast<double>(NAN);
  });
}

// log P(T = x) for a whole x in [0, n] (-Inf otherwise), a sum of positive
// terms (exactly -Inf where the value is impossible).
inline double log_point(const Distribution& d0, double x) {
  if (std::isnan(x) || !defined(d0)) return NAN;
  const Distribution d = as_extreme(d0);
  const int top = (d.statistic == Statistic::occupancy) ? d.cells() : d.n;
  if (!std::isfinite(x) || std::floor(x) != x || x < 0 || x > top) return -INFINITY;
  const int k = static_cast<int>(x), n = d.n;
  if (d.statistic == Statistic::occupancy && d.J >= 1 && d.model == ModelKind::multinomial &&
      d.cells() >= kDoublingCells && equal_cells(d.params)) {
    const double v = equal_occupancy_log_range(n, d.cells(), d.J, k, k);
    if (v >= -600.0) return v;
  }
  if (d.statistic == Statistic::top_sum) return top_sum_log_point(d, k);
  const double far = far_log_point(d, k);
  if (!std::isnan(far)) return far;
  if (d.statistic == Statistic::range) {
    if (!range_values(d).attainable(k)) return -INFINITY;
    const double v = doubling_log_range(d, k, RangeEvent::point);
    if (!std::isnan(v)) return v;
  }
  // The range's cells in increasing order of share, as for the tails.
  Distribution ordered = d;
  if (d.statistic == Statistic::range) std::stable_sort(ordered.params.begin(), ordered.params.end());
  return with_model(ordered, [&](const auto& model) {
    switch (d.statistic) {
      case Statistic::largest:
        return log_max_point(n, model, k);
      case Statistic::smallest:
        return log_min_point(n, model, k);
      case Statistic::range:
        return log_range_sum(n, model, ordered.params, k, RangeEvent::point,
                             log_range_guess(d, k, RangeEvent::point));
      case Statistic::order:
        return log_order_point(n, model, d.J, k);
      case Statistic::occupancy:
        return log_occupancy_point(n, model, d.J, k);
      case Statistic::top_sum:
        break;
    }
    return static_cast<double>(NAN);
  });
}

// log P(lower_i <= N_i <= upper_i for every cell i) (outside = false) or
// log P(some count outside its bounds) (outside = true) for n trials under
// the model `kind` with parameters `params`; the bounds are whole numbers,
// one per cell.  NaN for an undefined model or bounds of the wrong length.
inline double log_box_probability(ModelKind kind, int n, const std::vector<double>& params,
                                  const std::vector<int>& lower, const std::vector<int>& upper,
                                  bool outside) {
  Distribution d;
  d.model = kind;
  d.n = n;
  d.params = params;
  if (!defined(d)) return NAN;
  return with_model(d, [&](const auto& model) { return log_box(n, model, lower, upper, outside); });
}

// ---- many values --------------------------------------------------------------

// The value of one tail at a whole threshold k, as the d/p/q functions return
// it: P(T <= k) (lower) or P(T > k), or its logarithm (log_p).  Outside the
// support the answer is 0 or 1 without computation; inside, the logarithm is
// capped at 0 (a sum of positive terms can round a hair above 1).
//
// `tail(k, upper)` gives the logarithm of one tail inside the support; by
// default the corrado family's log_tail.
struct CorradoTail {
  const Distribution& d;
  double operator()(double k, bool upper) const { return log_tail(d, k, upper); }
};

// The equal-cell recursions give one tail of three statistics directly: the
// lower tail of the largest count and of the range, the upper tail of the
// smallest count.  With method bonetti those tails come from them (a value
// a hair outside [0, 1] clamped); every other tail, and every point, from the
// corrado family, which gives them as sums of positive terms.
struct BonettiTail {
  const Distribution& d;
  double operator()(double k, bool upper) const {
    const int n = d.n, m = d.cells();
    WorkMeter meter;
    double v;
    if (d.statistic == Statistic::largest && !upper) v = equi::largest_leq(k, n, m, meter);
    else if (d.statistic == Statistic::range && !upper) v = equi::range_leq(k, n, m, meter);
    else if (d.statistic == Statistic::smallest && upper) v = equi::smallest_geq(k + 1, n, m, meter);
    else if (d.statistic == Statistic::top_sum) return top_sum_log_tail(d, static_cast<int>(k), upper, Method::bonetti);
    else return log_tail(d, k, upper);
    return std::log(std::min(std::max(v, 0.0), 1.0));
  }
};

// Both tails read from the whole distribution, computed once.
struct WholeTail {
  std::shared_ptr<const WholeDistribution> w;
  double operator()(double k, bool upper) const {
    const size_t i = static_cast<size_t>(k);
    return upper ? w->log_upper[i] : w->log_lower[i];
  }
};

// Whether the recursions serve the distribution under `method`: the
// multinomial's largest count, smallest count, range and sum of the J
// largest (the order statistics and occupancy numbers have no recursions).
inline bool recursion_method(Method method, const Distribution& d) {
  return method == Method::bonetti && d.model == ModelKind::multinomial &&
         (d.statistic == Statistic::largest || d.statistic == Statistic::smallest ||
          d.statistic == Statistic::range || d.statistic == Statistic::top_sum);
}

// log P(T = x) under `method`: the recursions' own point probabilities for
// the sum of the J largest with method bonetti, log_point otherwise.
inline double log_point(const Distribution& d0, double x, Method method) {
  const Distribution d = as_extreme(d0);
  if (method == Method::bonetti && d.statistic == Statistic::top_sum && defined(d) &&
      !std::isnan(x) && std::isfinite(x) && std::floor(x) == x && x >= 0 && x <= d.n)
    return top_sum_log_point(d, static_cast<int>(x), Method::bonetti);
  return log_point(d0, x);
}

template <typename Tail = CorradoTail>
class TailTable {
 public:
  TailTable(const Distribution& d, bool lower, bool log_p)
      : TailTable(d, lower, log_p, Tail{d}) {}
  TailTable(const Distribution& d, bool lower, bool log_p, Tail tail)
      : tail_(tail), lower_(lower), log_p_(log_p), support_(support(d)),
        complement_(log_p || d.statistic == Statistic::order ||
                    d.statistic == Statistic::occupancy || d.statistic == Statistic::top_sum) {
    if (d.statistic == Statistic::range && defined(d))
      values_ = std::make_shared<const RangeValues>(range_values(d));
    if ((d.statistic == Statistic::order || d.statistic == Statistic::occupancy) && defined(d))
      rank_ = std::make_shared<const Distribution>(d);
    if (d.statistic == Statistic::range && defined(d) && !lower &&
        std::is_same<Tail, CorradoTail>::value)
      range_ = std::make_shared<const Distribution>(d);
  }
  const Support& range() const { return support_; }
  double operator()(double k) {
    double lv;
    if (k < support_.lo) {
      lv = lower_ ? -INFINITY : 0.0;
    } else if (k >= support_.hi) {
      lv = lower_ ? 0.0 : -INFINITY;
    } else {
      k = evaluated_at(k);
      auto it = seen_.find(k);
      if (it == seen_.end()) it = seen_.emplace(k, log_tail_at(k)).first;
      lv = it->second;
    }
    return log_p_ ? lv : std::exp(lv);
  }

  // The value at k, on the table's scale, and an interval [lo, hi] that
  // holds it.  A value already computed exactly is its own interval; other
  // values come from a probe (general.h): the bound on what it left out plus
  // a margin for rounding, 1e-11 of the value, or of 1 above 1/4, where the
  // tail may be 1 minus the other.  (Neither the recursions nor a whole
  // distribution probe: their values are exact.)
  struct Enclosure {
    double v, lo, hi;
  };
  Enclosure enclose(double k) {
    if constexpr (!std::is_same<Tail, CorradoTail>::value) {
      const double v = (*this)(k);
      return {v, v, v};
    } else {
      if (k < support_.lo || k >= support_.hi) {
        const double v = (*this)(k);
        return {v, v, v};
      }
      const double at = evaluated_at(k);
      if (seen_.count(at)) {
        const double v = (*this)(k);
        return {v, v, v};
      }
      auto it = probed_.find(at);
      if (it == probed_.end()) {
        Probe probe;
        const double lv = log_tail_at(at);
        it = probed_.emplace(at, std::make_pair(lv, probe.log_left_out())).first;
      }
      const double lv = it->second.first;
      const double rounding = std::log(1e-11) + ((lv > std::log(0.25)) ? 0.0 : lv);
      const double err = log_add(it->second.second, rounding);
      const double lo = log_diff(lv, err), hi = std::min(log_add(lv, err), 0.0);
      if (std::isnan(lv) || std::isnan(err)) return {NAN, NAN, NAN};
      return log_p_ ? Enclosure{lv, lo, hi} : Enclosure{std::exp(lv), std::exp(lo), std::exp(hi)};
    }
  }

 private:
  // The value k inside the support is computed at.  A range value that
  // cannot occur takes the tails of the largest one below it that can: the
  // same numbers, so both tails are exactly flat over the gap.
  double evaluated_at(double k) const {
    return values_ ? std::max<double>(values_->at_or_below(static_cast<int>(k)), support_.lo) : k;
  }
  // The requested tail's logarithm; near 1 (above 1/2), with logarithms
  // wanted, log1p of minus the other tail, which is small and exact to its
  // last digits (the whole distribution forms its tails that way already).
  // The ranks between the extremes and the occupancy numbers, which have no
  // whole distribution, take it so for plain probabilities too: a sum near 1
  // rounds by a few ulps of 1, more than the mass between two neighbouring
  // values far out in the other tail, so the tail would not be monotone to
  // the last bit; 1 minus the small tail is.
  //
  // For the ranks and the occupancy numbers the approximation of approx_cdf
  // first says which tail is the large one: that one is then 1 minus the
  // small one, computed alone, when the small one proves to be below 1/2.
  // Only a wrong guess costs both tails.
  //
  // The range's lower tail is the cheaper one by far: its boxes [k, k + d]
  // are narrow, where the upper tail also carries every count above the box
  // (4 to 10 times the work near the median).  So an upper tail that the
  // approximation puts above 1/4 is 1 minus the lower tail, when that proves
  // to be at most 3/4: the difference is at least 1/4, so its relative error
  // is at most 3 times the lower tail's.  A small upper tail is always its
  // own sum of positive terms.
  double log_tail_at(double k) {
    if constexpr (std::is_same<Tail, WholeTail>::value) {
      return std::min(tail_(k, !lower_), 0.0);
    } else {
      if (rank_) {
        const double below = approx_cdf(*rank_, static_cast<int>(k));
        if ((lower_ ? below : 1 - below) > 0.75) {
          const double other = tail_(k, lower_);
          if (other < -kLn2) return log_diff(0.0, other);
        }
      }
      if (range_ && approx_cdf(*range_, static_cast<int>(k)) < 0.75) {
        const double below = tail_(k, false);
        if (below <= std::log(0.75)) return log_diff(0.0, below);
      }
      const double lv = std::min(tail_(k, !lower_), 0.0);
      if (complement_ && lv > -kLn2) {
        const double other = tail_(k, lower_);
        if (!std::isnan(other)) return log_diff(0.0, std::min(other, 0.0));
      }
      return lv;
    }
  }
  Tail tail_;
  bool lower_, log_p_;
  Support support_;
  std::shared_ptr<const RangeValues> values_;  // the range's attainable values
  std::shared_ptr<const Distribution> rank_;   // a rank's or occupancy's distribution
  std::shared_ptr<const Distribution> range_;  // the range's, for an upper tail
  bool complement_;  // near 1, the tail as 1 minus the other
  std::map<double, double> seen_;
  std::map<double, std::pair<double, double>> probed_;  // k -> (log value, log bound left out)
};

// P(at least c of independent events with probabilities q occur), from the
// distribution of their number capped at c, built one event at a time
// (m c steps); past 10^7 steps, a normal with the count's mean and variance.
// Only an approximation's ingredient.
inline double at_least_of_independent(const std::vector<double>& q, int c) {
  const int m = static_cast<int>(q.size());
  if (c <= 0) return 1.0;
  if (c > m) return 0.0;
  if (static_cast<double>(m) * c > 1e7) {
    double mean = 0, var = 0;
    for (double v : q) mean += v, var += v * (1 - v);
    if (!(var > 0)) return (mean >= c - 0.5) ? 1.0 : 0.0;
    return 0.5 * std::erfc((c - 0.5 - mean) / std::sqrt(2 * var));
  }
  std::vector<double> f(static_cast<size_t>(c) + 1, 0.0);  // f[i] = P(min(count, c) = i)
  f[0] = 1.0;
  for (double v : q) {
    f[static_cast<size_t>(c)] += f[static_cast<size_t>(c) - 1] * v;
    for (int i = c - 1; i >= 1; --i) f[i] = f[i] * (1 - v) + f[i - 1] * v;
    f[0] *= 1 - v;
  }
  return f[static_cast<size_t>(c)];
}

// P(K <= x) for one cell's marginal law over all n trials, summed from x
// away from the bulk: the terms below x where x lies below the mode, else 1
// minus the terms above it, each sum stopped once its terms fall below
// 1e-17 of it.  Only an approximation's ingredient (a few ulps per term).
template <typename Law>
double marginal_cdf(const Law& law, int n, int x) {
  if (x < 0) return 0.0;
  if (x >= n || law.none()) return 1.0;
  if (law.certain()) return 0.0;
  const bool below = x < law.mode(n);
  int k = below ? x : x + 1;
  double term = std::exp(law.log_point(n, k)), sum = 0;
  WorkMeter meter;
  while (true) {
    meter.add(1);
    sum += term;
    const double ratio = below ? ((k > 0) ? law.down(n, k) : 0.0) : ((k < n) ? law.up(n, k) : 0.0);
    if (!(ratio > 0)) break;
    term *= ratio;
    k += below ? -1 : 1;
    if (ratio < 1 && term < 1e-17 * sum) break;
  }
  return below ? std::min(1.0, sum) : std::max(0.0, 1 - sum);
}

// A cheap approximation to P(T <= x) for the largest and smallest count, the
// ranks between them and the occupancy numbers (the range's in
// range_approx.h, from the same normals), to start the
// quantile search near its answer: the counts taken as
// independent normals with the model's means and variances (the shares s_i,
// n s_i (1 - s_i) times the model's factor: (N - n) / (N - 1) for draws
// without replacement, (n + A) / (1 + A) for the Dirichlet-multinomial),
//   P(max <= x) ~ prod_i P(N_i <= x),  P(min <= x) ~ 1 - prod_i P(N_i > x),
// with a continuity correction.  Negatively associated counts make these
// close; the search only needs a starting point.
inline double approx_cdf(const Distribution& d, int x) {
  if (d.statistic == Statistic::top_sum && equal_cells(d.params)) return NAN;
  double total = 0;
  for (double v : d.params) total += v;
  const double n = d.n;
  double factor = 1.0;
  if (d.model == ModelKind::hypergeometric) factor = (total > 1) ? (total - n) / (total - 1) : 0.0;
  if (d.model == ModelKind::dirichlet_multinomial) factor = (n + total) / (1 + total);
  // P(N_i <= y), or P(N_i >= y) with `at_least`, for the cell of weight v: a
  // normal with a continuity correction.
  auto cell_tail = [&](double v, double y, bool at_least) {
    const double s = v / total, mean = n * s, sd = std::sqrt(n * s * (1 - s) * factor);
    if (!(sd > 0)) return (at_least ? mean >= y : y >= mean) ? 1.0 : 0.0;
    const double z = ((at_least ? y - 0.5 : y + 0.5) - mean) / sd;
    return 0.5 * std::erfc((at_least ? z : -z) / std::sqrt(2.0));
  };
  if (d.statistic == Statistic::top_sum) {
    // Unequal cells: the J cells of largest share taken as the J largest
    // counts, their sum a normal with the counts' means and variances (the
    // sum's constraint ignored).  Over equal cells (NaN) the search bisects;
    // there one computation serves every value anyway.
    std::vector<double> sh(d.params);
    std::sort(sh.begin(), sh.end(), [](double a, double b) { return a > b; });
    double mean = 0, var = 0;
    for (int i = 0; i < d.J && i < d.cells(); ++i) {
      const double q = sh[i] / total;
      mean += n * q;
      var += n * q * (1 - q) * factor;
    }
    if (!(var > 0)) return (x + 0.5 >= mean) ? 1.0 : 0.0;
    return 0.5 * std::erfc(-(x + 0.5 - mean) / std::sqrt(2 * var));
  }
  if (d.statistic == Statistic::order || d.statistic == Statistic::occupancy) {
    // The counts as independent normals, so that the number of cells
    // reaching a level is a sum of independent indicators:
    //   P(N_(j) <= x) = 1 - P(at least j cells reach x + 1),
    //   P(C_t <= x)   = 1 - P(at least x + 1 cells reach t).
    const bool order = d.statistic == Statistic::order;
    const double level = order ? x + 1.0 : d.J;
    const int need = order ? d.J : x + 1;
    std::vector<double> reach;
    for (double v : d.params) reach.push_back(cell_tail(v, level, true));
    return 1 - at_least_of_independent(reach, need);
  }
  if (d.model == ModelKind::dirichlet_multinomial &&
      (d.statistic == Statistic::largest || d.statistic == Statistic::smallest) &&
      static_cast<double>(d.n) * d.cells() <= 1e7) {
    // The beta-binomial marginals are skewed and far wider than a binomial's,
    // so their exact distribution functions, with the counts independent:
    //   P(max <= x) ~ prod_i F_i(x),  P(min <= x) ~ 1 - prod_i (1 - F_i(x)).
    // Each costs a walk of up to n terms: beyond n m = 10^7 the normals below.
    double log_all = 0;
    for (const BetaBinomialLaw& law : dirichlet_marginals(d.params)) {
      const double f = marginal_cdf(law, d.n, x);
      log_all += std::log((d.statistic == Statistic::largest) ? f : 1 - f);
    }
    return (d.statistic == Statistic::largest) ? std::exp(log_all) : -std::expm1(log_all);
  }
  if (d.statistic == Statistic::range) {  // range_approx.h
    std::vector<double> mean, sd;
    for (double v : d.params) {
      const double s = v / total;
      mean.push_back(n * s);
      // The range is unchanged by a common shift of the counts, so the sum's
      // constraint does not narrow it: Poisson variances, n s_i.
      sd.push_back(std::sqrt(n * s * factor));
    }
    return approx_range_cdf(mean, sd, x);
  }
  double sum_log = 0;
  for (double v : d.params) {
    const double below = cell_tail(v, x, false);
    sum_log += std::log((d.statistic == Statistic::smallest) ? 1 - below : below);
  }
  return (d.statistic == Statistic::largest) ? std::exp(sum_log) : -std::expm1(sum_log);
}

// Smallest k in [lo, hi] with P(T <= k) >= target (lower) or P(T > k) <=
// target (upper), as computed by `cdf` (a TailTable).  A probability of 0
// (lower tail) gives the smallest attainable value; 1 gives the first value
// at which the computed distribution function reaches 1.  Values computed
// along different paths may differ in the last few bits where the
// distribution function is flat, so a relative fuzz of 64 ulps, as qbinom
// uses, keeps the search from stepping over such a flat stretch.
//
// The search is steered by the approximation where there is one, corrected
// by what the exact values say.  With A(u) the value at which the
// approximate distribution function first reaches u, an exact value
// F(k) = v says the approximation is off by delta = k - A(v) at that level,
// and the next probe is A(target) + delta, from the exact value nearest the
// target.  The approximation's error changes slowly with the level, so a
// probe or two lands next to the answer, which the probe of its neighbour
// confirms.  A probe that brings nothing new (the same point, or outside
// the bracket) gives way to galloping away from the last point (steps 1, 2,
// 4, ...) until the answer is bracketed, and bisection inside the bracket.
// The values found are shared by all targets: each starts from the bracket
// and the correction they give.  A probe is evaluated coarsely, to an
// interval certified to hold the exact value (TailTable::enclose, a few
// times cheaper); only where that interval holds the target is the exact
// value computed, so that every decision, and the answer, is the one exact
// values would give.  When the targets are so many that the
// searches would cost more than the whole support, every value of the
// support is computed once instead (the table remembers them).
template <typename Cdf>
std::vector<double> quantile_search(const Distribution& d, Cdf& cdf,
                                    const std::vector<double>& targets, bool lower, bool log_p) {
  const int lo = cdf.range().lo, hi = cdf.range().hi;
  const double fuzz = 64 * 2.220446049250313e-16;
  auto hit = [&](double v, double t) {
    if (lower) {
      if (log_p) return v >= ((t >= 0) ? 0.0 : t + std::log1p(-fuzz));
      return v >= ((t >= 1) ? 1.0 : t * (1 - fuzz));
    }
    return log_p ? v <= t + std::log1p(fuzz) : v <= t * (1 + fuzz);
  };
  const double span = static_cast<double>(hi) - lo + 1;
  std::vector<double> distinct(targets);
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  if (static_cast<double>(distinct.size()) * std::ceil(std::log2(span + 1)) >= span) {
    for (int k = lo; k <= hi; ++k) {
      const ProgressScope part((k - lo) / span, 1.0 / span);
      cdf(k);
    }
  }
  // The approximation on the scale of P(T <= k), and A(u); -1 where there
  // is no approximation, or where it is flat at 0 or 1 there (no level to
  // compare), or u is not a probability.
  const bool approx = !std::isnan(approx_cdf(d, lo));
  auto as_lower = [&](double v) {
    const double u = log_p ? std::exp(v) : v;
    return lower ? u : 1 - u;
  };
  auto first_reaching = [&](double u) {
    if (!approx || !(u > 0 && u < 1)) return -1;
    int a = lo - 1, b = hi;
    while (b - a > 1) {
      const int mid = a + (b - a) / 2;
      if (approx_cdf(d, mid) >= u) b = mid; else a = mid;
    }
    return (b > lo && b < hi) ? b : -1;
  };
  // Values found, for every target: k -> what is known of the value there
  // (the value, an interval holding it, A(its level)).  A probe's interval
  // decides whether k reaches the target when the whole interval lies on
  // one side of it; otherwise the exact value at k decides.
  struct Known {
    double v, lo, hi;
    int level;
  };
  std::map<int, Known> known;
  auto learn = [&](int k, double v, double vlo, double vhi) {
    known[k] = Known{v, vlo, vhi, first_reaching(as_lower(v))};
  };
  auto reaches = [&](int k, double t) {
    const Known& e = known.at(k);
    const bool at_lo = hit(e.lo, t), at_hi = hit(e.hi, t);
    if (at_lo == at_hi && !std::isnan(e.lo)) return at_lo;
    const double v = cdf(k);
    learn(k, v, v, v);
    return hit(v, t);
  };
  std::vector<double> out(targets.size());
  for (size_t i = 0; i < targets.size(); ++i) {
    const double count = static_cast<double>(targets.size());
    const ProgressScope part(static_cast<double>(i) / count, 1.0 / count);
    const double t = targets[i];
    const double u = as_lower(t);
    double a = lo - 1.0, b = hi;  // below the answer; at or above it
    // (reaches() may replace an entry by its exact value, never add one.)
    for (const auto& kv : known) {
      if (reaches(kv.first, t)) b = std::min<double>(b, kv.first);
      else a = std::max<double>(a, kv.first);
    }
    const int aim = first_reaching(u);
    // The next probe.  Close to the answer, the secant of the logits through
    // the two values nearest the target: over a few values the logit of
    // the distribution function is close to linear.  Otherwise A(target)
    // corrected by the values at the ends of the bracket (the nearest in
    // level, the distribution function being monotone): with both known,
    // the correction interpolated between theirs by level; with one, that
    // one's.  -1 without an approximation (and no secant yet).
    auto logit = [](double x) { return std::log(x / (1 - x)); };
    auto corrected = [&]() -> double {
      int k1 = -1, k2 = -1;
      double g1 = INFINITY, g2 = INFINITY;
      if (u > 0 && u < 1) {
        for (const auto& kv : known) {
          const double ue = as_lower(kv.second.v);
          if (!(ue > 0 && ue < 1)) continue;
          const double g = std::fabs(logit(ue) - logit(u));
          if (g < g1) g2 = g1, k2 = k1, g1 = g, k1 = kv.first;
          else if (g < g2) g2 = g, k2 = kv.first;
        }
      }
      if (k2 >= 0 && std::abs(k1 - k2) <= 16 && g1 <= 1) {
        const double z1 = logit(as_lower(known.at(k1).v)), z2 = logit(as_lower(known.at(k2).v));
        const double s = (z1 != z2) ? std::ceil(k1 + (k2 - k1) * (logit(u) - z1) / (z2 - z1)) : NAN;
        if (s > a && s < b) return s;
      }
      if (aim < 0) return -1;
      double shift[2], level[2];
      int have = 0;
      double best = NAN, gap = INFINITY;
      for (double e : {a, b}) {
        const auto it = known.find(static_cast<int>(e));
        if (it == known.end() || it->second.level < 0) continue;
        const double ue = as_lower(it->second.v);
        shift[have] = e - it->second.level;
        level[have++] = ue;
        if (std::fabs(ue - u) < gap) gap = std::fabs(ue - u), best = e - it->second.level;
      }
      if (have == 2 && level[0] < u && u < level[1])
        return std::ceil(aim + shift[0] +
                         (shift[1] - shift[0]) * (u - level[0]) / (level[1] - level[0]));
      return std::isnan(best) ? aim : aim + best;
    };
    double last = NAN, step = 1;
    int dir = 0;  // the side of `last` the answer lies on: -1 at or below, +1 above
    while (b - a > 1) {
      double mid = corrected();
      if (mid > a && mid < b && !known.count(static_cast<int>(mid))) {
        step = 1;
      } else if (aim >= 0 && dir != 0) {
        mid = last + dir * step;  // gallop from the last probe
        step *= 2;
        if (!(mid > a && mid < b)) mid = std::floor((a + b) / 2);
      } else {
        mid = std::floor((a + b) / 2);
      }
      const auto e = cdf.enclose(mid);
      learn(static_cast<int>(mid), e.v, e.lo, e.hi);
      const bool yes = reaches(static_cast<int>(mid), t);
      if (yes) b = mid; else a = mid;
      last = mid;
      dir = yes ? -1 : 1;
    }
    out[i] = b;
  }
  return out;
}

// Evaluates f(table) with the tail table of the method: the one place where
// a binding's request becomes an algorithm.  `count` is about how many
// distinct values will be asked for: enough of them take the whole
// distribution at once.
template <typename F>
auto with_tail_table(const Distribution& d, Method method, bool lower, bool log_p, F f,
                     double count = 1) {
  if (recursion_method(method, d)) {
    TailTable<BonettiTail> table(d, lower, log_p, BonettiTail{d});
    return f(table);
  }
  if (defined(d) && whole_wanted(d, count)) {
    TailTable<WholeTail> table(
        d, lower, log_p,
        WholeTail{kept_whole_distribution(d, log_p)});
    return f(table);
  }
  TailTable<> table(d, lower, log_p);
  return f(table);
}

}  // namespace tallyrank

#endif
