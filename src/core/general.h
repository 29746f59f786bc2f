// The largest count, the smallest count and the range of counts drawn from
// any model of sequential laws (the multinomial with any cell
// probabilities), in both tails, each as a sum of positive terms.
//
//   P(max <= x) = P(every count in [0, x])              (the sweep's inside mass)
//   P(max >  x) = sum_i P(cell i is the first above x)  (its exit mass above)
//   P(min >= c) = P(every count in [c, n])
//   P(min <  c) = sum_i P(cell i is the first below c)
//   P(range <= d) = sum_k P(min = k, max <= k + d)
//   P(range >  d) = sum_k P(min = k, max >  k + d)
//
// Results are natural logarithms (-Inf for 0), so probabilities far below the
// smallest double keep full relative precision.
//
// Accuracy.  Every term is a product of positive numbers and every sum adds
// positive numbers, so rounding gives a relative error of a few ulps per
// operation along the longest chain: the binomial anchor (a few ulps at any
// size), at most a few hundred ratio steps along a pruned row, and m steps of
// the sweep.  Pruning adds an absolute error that is certified to stay below
// 1e-15 of the result: each evaluation starts from a cut of 1e-25, and
// repeats with a cut scaled to the result when the bound on the dropped mass
// is larger than that (in the log domain for results below about 1e-280).
#ifndef TALLYRANK_CORE_GENERAL_H
#define TALLYRANK_CORE_GENERAL_H

#include "equal_cells.h"
#include "events.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tallyrank {

// Relative size of the dropped-mass bound that an evaluation accepts.
const double kPruneTolerance = 1e-15;
const double kFirstLogCut = -57.565;  // log(1e-25)

// The precision evaluations are certified to.  Normally kPruneTolerance.
// A quantile search's probes only need to tell whether the distribution
// function lies above or below the target, rarely closer than 1e-3 of it,
// and cheaper evaluations serve them: inside a Probe every evaluation
// starts from a cut 1e15 times coarser and takes its first result, and the
// certified bounds on what each left out are collected.  The value found
// then lies within that bound (about 1e-4 of it at this cut), plus the
// rounding of the terms, of the exact sum; the search takes an exact
// evaluation only where that enclosure holds the target.  A probe costs
// about a third of an exact evaluation (0.49 s against 1.47 s for the
// largest count of 1e4 draws over 20 Dirichlet-multinomial cells, 0.022 s
// against 0.058 s for 1e4 trials over 100 unequal cells).  Sums over
// floors skip terms below kProbeTolerance / 10 of the sum instead of
// kPruneTolerance / 10, the skipped bounds counted in what is left out.
const double kProbeTolerance = 1e-4;
const double kProbeCutShift = 34.539;  // log(1e15)

struct Precision {
  double tolerance = kPruneTolerance;
  double cut_shift = 0;
  double log_left_out = -INFINITY;  // the bounds collected while probing
};

inline Precision& precision() {
  static Precision p;
  return p;
}

class Probe {
 public:
  Probe() : saved_(precision()) {
    precision().tolerance = kProbeTolerance;
    precision().cut_shift = kProbeCutShift;
    precision().log_left_out = -INFINITY;
  }
  ~Probe() { precision() = saved_; }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  // log of the sum of the bounds on the mass left out so far.
  double log_left_out() const { return precision().log_left_out; }

 private:
  Precision saved_;
};

// Runs `attempt(log_cut, log_domain, pruned, lost)` -> log result until the
// bounds on the mass dropped by pruning and lost below the double range are
// each at most half of the tolerance in force (kPruneTolerance, or a probe's)
// of the result: a pruned bound that is too large lowers the cut as the
// bound says, a lost one moves the state into the log domain.  Returns the
// log result; inside a Probe, the bounds it accepted are added to the
// probe's.
template <typename Attempt>
double certified(Attempt attempt, double first_log_cut = kFirstLogCut) {
  Precision& precise = precision();
  double log_cut = first_log_cut + precise.cut_shift;
  bool log_domain = false;
  double result = -INFINITY;
  for (int round = 0; round < 12; ++round) {
    double pruned, lost;
    result = attempt(log_cut, log_domain, pruned, lost);
    if (std::isnan(result)) return result;
    const double allowed = std::log(precise.tolerance / 2) + result;
    const bool lost_ok = log_domain || lost <= allowed;
    // A probe takes its first result that found something, whatever the
    // bound: the search asks for the exact value where the bound is too wide
    // to decide.
    const bool probing = precise.cut_shift != 0 && result > -INFINITY && lost_ok;
    if ((pruned <= allowed && lost_ok) || probing) {
      if (precise.cut_shift != 0)
        precise.log_left_out =
            log_add(precise.log_left_out, log_add(pruned, log_domain ? -INFINITY : lost));
      return result;
    }
    if (!lost_ok) {
      log_domain = true;
      // A cut found by stepping down from nothing found may lie far below
      // what the result needs; the log domain costs a log and an exp per
      // term, and its windows widen with a lower cut, so it starts from a cut
      // just below the result's allowance (a pruned bound that then comes
      // out too large lowers it again below).
      if (pruned <= allowed && result > -INFINITY) log_cut = std::max(log_cut, allowed - 40.0);
    }
    if (pruned > allowed) {
      // The bound scales about linearly with the cut: aim 10x below, and at
      // most e^-25 of what is allowed (each dropped piece is below the cut,
      // and there are far fewer than e^25 of them).  With nothing found at
      // all, the result is below the pruned mass, and may be far below: step
      // down geometrically in the logarithm.
      // (The pruned bound, weighed by importance, is itself a fair guess of
      // a small result: no more than 200 below it at a step, or half of its
      // own logarithm where that is more: far from the body a bound can lie
      // thousands of units of log above the result, as for P(min = 100) =
      // e^-3162.5 with 1e4 trials over 100 cells of shares 1:100, which
      // steps of 200 do not reach within the rounds.)
      double next = (result == -INFINITY)
                        ? std::min(log_cut - 120.0,
                                   std::max(2.0 * pruned - 60.0,
                                            pruned - std::max(200.0, -0.5 * pruned)))
                        : std::min(log_cut + (allowed - pruned) - std::log(10.0), allowed - 25.0);
      if (next >= log_cut) next = log_cut - 10.0;
      log_cut = next;
    }
  }
  // Not certified within the rounds: a probe's enclosure says nothing.
  if (precise.cut_shift != 0) precise.log_left_out = INFINITY;
  return result;
}

// log P(max <= x) (upper = false) or log P(max > x) (upper = true), x a whole
// number in [0, n).  The upper tail's exits are weighed by the model's exit
// bound (see sweep), so a far tail is pruned as tightly as a near one.
template <typename Model>
double log_max_tail(int n, const Model& model, int x, bool upper) {
  const int m = model.cells();
  if (static_cast<int64_t>(x) * m < n) return upper ? 0.0 : -INFINITY;
  const ExitImportance imp = model.exit_importance(n, x, true);
  const InsideImportance in = model.inside_importance(n, 0, x);
  return certified([&](double log_cut, bool log_domain, double& pruned, double& lost) {
    SweepResult r = upper ? bounded_sweep(n, model, 0, x, log_cut, log_domain, imp)
                          : bounded_sweep(n, model, 0, x, log_cut, log_domain, in);
    pruned = r.dropped.log();
    lost = r.lost.log();
    return r.exits[upper ? kAbove : kInside].log();
  });
}

// log P(min >= c) (upper = true) or log P(min < c) (upper = false), c a whole
// number in [1, n]; the lower tail's exits weighed as for log_max_tail.
template <typename Model>
double log_min_tail(int n, const Model& model, int c, bool upper) {
  const int m = model.cells();
  if (static_cast<int64_t>(c) * m > n) return upper ? -INFINITY : 0.0;
  const ExitImportance imp = model.exit_importance(n, c, false);
  const InsideImportance in = model.inside_importance(n, c, n);
  return certified([&](double log_cut, bool log_domain, double& pruned, double& lost) {
    SweepResult r = upper ? bounded_sweep(n, model, c, n, log_cut, log_domain, in)
                          : bounded_sweep(n, model, c, n, log_cut, log_domain, imp);
    pruned = r.dropped.log();
    lost = r.lost.log();
    return r.exits[upper ? kInside : kBelow].log();
  });
}

// The sum of the terms over `order` = (log bound, k) pairs, taken in
// decreasing order of the bound until the bounds left are negligible.
// `extra(log_cut)` is the log of a bound on an error the terms make together
// beyond their own dropped mass (range_merged.h), counted with it.
template <typename Term, typename Extra>
double log_sum_in_order(std::vector<std::pair<double, int>> order, Term term, Extra extra,
                        double first_log_cut = kFirstLogCut) {
  // The comparisons are charged to the meter, so that sorting a long list
  // stays interruptible (a throw from the comparator leaves the list valid
  // and frees the sort's buffer).
  WorkMeter meter;
  std::stable_sort(order.begin(), order.end(),
                   [&meter](const std::pair<double, int>& u, const std::pair<double, int>& v) {
                     meter.add(1);
                     return u.first > v.first;
                   });
  // rest[i] = log of the sum of the bounds order[i..].
  std::vector<double> rest(order.size() + 1, -INFINITY);
  for (size_t i = order.size(); i-- > 0;) {
    meter.add(kLogPointWork);
    rest[i] = log_add(rest[i + 1], order[i].first);
  }
  return certified([&](double log_cut, bool log_domain, double& pruned, double& lost) {
    ScaledSum total, gone, under;
    for (size_t i = 0; i < order.size(); ++i) {
      if (!total.zero() && rest[i] < total.log() + std::log(precision().tolerance / 10)) {
        gone.add(1.0, rest[i]);
        break;
      }
      SweepResult r = term(order[i].second, log_cut, log_domain);
      total.add(r.exits[0]);
      gone.add(r.dropped);
      under.add(r.lost);
      poll();
    }
    pruned = log_add(gone.log(), extra(log_cut));
    lost = under.log();
    return total.log();
  }, first_log_cut);
}

inline double no_extra(double) { return -INFINITY; }

template <typename Term>
double log_sum_in_order(std::vector<std::pair<double, int>> order, Term term) {
  return log_sum_in_order(std::move(order), term, no_extra);
}

// Sum over the value k of the minimum, k = 0..n/m, of the terms
// `term(k, log_cut, log_domain)` (each a sweep).
//
// For a model whose cells obey the Chernoff bounds of their shares p_i, the
// terms are taken in decreasing order of a cheap bound on P(min = k),
//   P(min = k) <= min( sum_i P(N_i <= k), prod_i P(N_i >= k) ),
// each factor a Chernoff bound; the product bounds P(every N_i >= k)
// because the counts of the multinomial and of the urn are negatively
// associated (increasing events of distinct cells are at most
// independent), and far tighter than the smallest factor where several
// small cells would all have to be large; once the bounds of the terms not yet taken add
// up to less than kPruneTolerance / 10 of the sum so far, they are counted as
// dropped mass and the rest skipped.  Without such bounds every k is taken,
// in increasing order, and none is skipped.
//
// Only the values in [klo, khi] are taken (the caller knows that the terms
// outside are 0: for the range's events the counts must fit the box).
template <typename Model, typename Term, typename Extra = double (*)(double)>
double log_sum_over_min(int n, const Model& model, Term term, int klo = 0, int khi = INT_MAX,
                        Extra extra = no_extra, double first_log_cut = kFirstLogCut) {
  const int m = model.cells();
  const int kmax = std::min(n / m, khi);
  klo = std::max(klo, 0);
  if (klo > kmax) return -INFINITY;
  // The list of values and their bounds: three doubles' worth per value.
  check_row_memory(n, 3, kmax - klo + 1.0);
  std::vector<std::pair<double, int>> order;
  order.reserve(static_cast<size_t>(kmax) + 1);  // no copy of a long list while it grows
  WorkMeter meter;
  for (int k = klo; k <= kmax; ++k) {
    meter.add(3 * kLogPointWork * m);  // two Chernoff bounds and an exp per cell
    if (!model.bounded()) {
      order.push_back({0.0, k});
      continue;
    }
    const std::vector<double>& p = model.shares();
    double below = 0;  // sum_i P(N_i <= k)
    double above = 0;  // prod_i P(N_i >= k), as a log
    for (int i = 0; i < m; ++i) {
      below += std::exp(log_chernoff(n, p[i], k, true));
      above += log_chernoff(n, p[i], k, false);
    }
    order.push_back({std::min(std::log(below), above), k});
  }
  return log_sum_in_order(order, term, extra, first_log_cut);
}

// The terms of the range's tails and point probabilities, per value k of the
// minimum: P(min = k, range <= d or > d) and P(min = k, max = k + d).
template <typename Model>
auto range_tail_term(int n, const Model& model, int d, bool upper) {
  return [&model, n, d, upper](int k, double log_cut, bool log_domain) {
    SweepResult r = range_sweep(n, model, k, d, upper, log_cut, log_domain);
    if (upper) r.exits[0] = r.exits[1];
    return r;
  };
}

template <typename Model>
auto range_point_term(int n, const Model& model, int d) {
  return [&model, n, d](int k, double log_cut, bool log_domain) {
    return point_sweep(n, model, k, k + d, true, true, log_cut, log_domain);
  };
}

// log P(range <= d) (upper = false) or log P(range > d) (upper = true), d a
// whole number in [0, n).
//
// The minimum's values that can carry mass: m cells with min = k and max <=
// k + d hold between m k and k + (m - 1)(k + d) trials; with max > k + d at
// least m k + d + 1; with max = k + d between m k + d and k + (m - 1)(k + d).
// (Whatever bounds the model puts on a cell only narrow this.)  Floors
// outside [klo, khi] are skipped: their sweeps would find nothing.
enum class RangeEvent { lower, upper, point };

inline void range_floors(int n, int m, int d, RangeEvent event, int& klo, int& khi) {
  const int64_t need = static_cast<int64_t>(n) - static_cast<int64_t>(m - 1) * d;
  const int low = (need <= 0) ? 0 : static_cast<int>((need + m - 1) / m);
  switch (event) {
    case RangeEvent::lower:
      klo = low, khi = n / m;
      break;
    case RangeEvent::upper:
      klo = 0, khi = (d < n) ? (n - d - 1) / m : -1;
      break;
    case RangeEvent::point:
      klo = low, khi = (n - d) / m;
      break;
  }
}

template <typename Model>
double log_range_tail(int n, const Model& model, int d, bool upper) {
  const int m = model.cells();
  if (m <= 1) return upper ? -INFINITY : 0.0;
  int klo, khi;
  range_floors(n, m, d, upper ? RangeEvent::upper : RangeEvent::lower, klo, khi);
  return log_sum_over_min(n, model, range_tail_term(n, model, d, upper), klo, khi);
}

// Point probabilities, each a sum of positive terms (exactly 0 where
// impossible): log P(max = x), log P(min = x), log P(range = x), x a whole
// number in [0, n].
template <typename Model>
double log_max_point(int n, const Model& model, int x) {
  if (static_cast<int64_t>(x) * model.cells() < n) return -INFINITY;
  return certified([&](double log_cut, bool log_domain, double& pruned, double& lost) {
    SweepResult r = point_sweep(n, model, 0, x, false, true, log_cut, log_domain);
    pruned = r.dropped.log();
    lost = r.lost.log();
    return r.exits[0].log();
  });
}

template <typename Model>
double log_min_point(int n, const Model& model, int x) {
  if (static_cast<int64_t>(x) * model.cells() > n) return -INFINITY;
  return certified([&](double log_cut, bool log_domain, double& pruned, double& lost) {
    SweepResult r = point_sweep(n, model, x, n, true, false, log_cut, log_domain);
    pruned = r.dropped.log();
    lost = r.lost.log();
    return r.exits[0].log();
  });
}

template <typename Model>
double log_range_point(int n, const Model& model, int d) {
  const int m = model.cells();
  if (m <= 1) return (d == 0) ? 0.0 : -INFINITY;
  int klo, khi;
  range_floors(n, m, d, RangeEvent::point, klo, khi);
  return log_sum_over_min(n, model, range_point_term(n, model, d), klo, khi);
}

// log P(every count in [lo, hi]) (upper = false) or log P(some count
// outside it) (upper = true) over m equal cells, by Poissonisation and
// doubling (equal_cells.h), certified like the sweep.  For the largest count
// lo = 0 and hi = x; for the smallest lo = c and hi = n.
//
// Its dropped mass is measured against P(sum = n), about 1/sqrt(2 pi n), so
// the first cut is deeper than the sweep's (1e-40): a small tail then needs
// no second round, at the price of slightly wider windows.
inline double log_equal_cells_tail(int n, int m, int lo, int hi, bool upper) {
  return certified(
      [&](double log_cut, bool, double& pruned, double& lost) {
        lost = -INFINITY;
        return equal_cells_attempt(n, m, lo, hi, upper, log_cut, pruned);
      },
      -92.1);
}

}  // namespace tallyrank

#endif
