// One floor of the range over m equal cells, by Poissonisation and doubling.
//
// With the counts independent Poisson(lambda), lambda = n / m, conditioned on
// their sum being n (equal_cells.h), the event "min = k and max <= k + d" is
// the event that every count lies in [k, k + d] and some count equals k.  A
// cell's count falls in one of three classes:
//   G: k < count <= k + d,   E: count = k,   O: count > k + d
// (a count below k is outside both events), and a group of cells is described
// by the distributions of its sum split by which classes it has seen: flag 1
// for "some E", flag 2 for "some O".  Two groups combine by
//   z[u] = sum over s | t = u of x[s] * y[t]   (* a convolution),
// each term a product of positive rows, so with F the flags of the event,
//   P(min = k, max <= k + d) = z_m[1](n) / P(Poisson(n) = n)   (flags 0 and 1),
//   P(min = k, max >  k + d) = z_m[3](n) / P(Poisson(n) = n)   (flags 0 to 3),
// both sums of positive terms: the upper tail is never the lower one taken
// from something larger.  The flags are combined as
//   z[1] = x[1] (y[0] + y[1]) + x[0] y[1], and with O
//   z[2] = x[2] (y[0] + y[2]) + x[0] y[2],
//   z[3] = x[3] (y[0] + y[1] + y[2] + y[3]) + x[1] (y[2] + y[3])
//          + x[2] (y[1] + y[3]) + x[0] y[3],
// 3 convolutions per combination for the lower event and 9 for the upper.
//
// The rows are pruned and their dropped mass carried as in equal_cells.h; a
// floor's rows are only as wide as its box allows (G spans d counts), which
// is what makes a floor cheaper than a box of the largest count.
//
// Accuracy: a Poisson term has a few ulps; the m-fold product multiplies a
// segment's common anchor error by at most m, so a floor has a relative
// error of at most about 3 m ulps plus a few per level of doubling (about
// 1e-13 at m = 100); pruning adds an absolute error certified by the caller.
// Entries more than the double range below their row's largest underflow:
// results below about e^-600 are taken from the sweep instead.
#ifndef TALLYRANK_CORE_EQUAL_CELLS_RANGE_BOXES_H
#define TALLYRANK_CORE_EQUAL_CELLS_RANGE_BOXES_H

#include "../equal_cells.h"
#include "../general.h"

#include <array>
#include <cmath>
#include <vector>

namespace tallyrank {

struct FlagGroup {
  std::array<Row, 4> row;  // by flags: 1 = some count at the floor, 2 = some above the box
  ScaledSum dropped;
};

// x * y limited to sums <= cap, added to `to`.
inline void add_product(Row& to, const Row& x, const Row& y, int cap, WorkMeter& meter) {
  if (x.empty() || y.empty()) return;
  accumulate(to, convolve(x, y, cap, meter));
}

// The positive sum of several rows.
inline Row row_sum(std::initializer_list<const Row*> rows, int n) {
  Row s(n, false, kDoublingRows);
  for (const Row* r : rows) accumulate(s, *r);
  return s;
}

// x * x limited to sums <= cap, added to `to`: each product x_i x_j with i
// != j is taken once and doubled (exactly), so a square costs half a
// convolution.
inline void add_square(Row& to, const Row& x, int cap, WorkMeter& meter) {
  if (x.empty() || 2 * x.lo() > cap) return;
  Row c(cap, false, kDoublingRows);
  const int top = std::min(cap, 2 * x.hi());
  c.open(2 * x.lo(), top);
  c.scale = 2 * x.scale;
  const double* xv = x.data();
  const int w = std::min(x.width(), top - c.lo() + 1);
  for (int i = 0; i < w; ++i) {
    const double xi = xv[i];
    if (xi == 0) continue;
    if (2 * i > top - c.lo()) break;
    c.data()[2 * i] += xi * xi;
    const int jmax = std::min(x.width() - 1, top - c.lo() - i);
    if (jmax > i) {
      add_scaled(c.data() + 2 * i + 1, xv + i + 1, 2 * xi, jmax - i);
      meter.add(jmax - i);
    }
  }
  accumulate(to, c);
}

// The square of a group, z = x * x, by the same rules with the products
// that appear twice taken once and doubled:
//   z[0] = x[0]^2,  z[1] = x[1] (2 x[0] + x[1]),  z[2] = x[2] (2 x[0] + x[2]),
//   z[3] = x[3] (2 x[0] + 2 x[1] + 2 x[2] + x[3]) + 2 x[1] x[2],
// 1.5 convolutions for the lower event (3 for a product) and 4.5 for the
// upper one (9): the doubling's squarings are most of its combinations.
inline FlagGroup square_flags(const FlagGroup& x, int states, int cap, double log_cut,
                              WorkMeter& meter) {
  FlagGroup z;
  for (auto& r : z.row) r = Row(cap, false, kDoublingRows);
  auto twice = [&](std::initializer_list<const Row*> rows) {  // 2 (sum of rows), exactly
    Row s = row_sum(rows, cap);
    if (!s.empty()) {
      for (int j = s.lo(); j <= s.hi(); ++j) s[j] *= 2;
    }
    return s;
  };
  auto twice_plus = [&](std::initializer_list<const Row*> doubled, const Row& once) {
    Row s = twice(doubled);
    accumulate(s, once);
    return s;
  };
  add_square(z.row[0], x.row[0], cap, meter);
  add_product(z.row[1], x.row[1], twice_plus({&x.row[0]}, x.row[1]), cap, meter);
  if (states == 4) {
    add_product(z.row[2], x.row[2], twice_plus({&x.row[0]}, x.row[2]), cap, meter);
    add_product(z.row[3], x.row[3], twice_plus({&x.row[0], &x.row[1], &x.row[2]}, x.row[3]),
                cap, meter);
    add_product(z.row[3], x.row[1], twice({&x.row[2]}), cap, meter);
  }
  z.dropped = x.dropped;
  z.dropped.add(x.dropped);
  for (int s = 0; s < states; ++s) tidy(z.row[s], log_cut, z.dropped);
  return z;
}

inline FlagGroup combine_flags(const FlagGroup& x, const FlagGroup& y, int states, int cap,
                               double log_cut, WorkMeter& meter) {
  FlagGroup z;
  for (auto& r : z.row) r = Row(cap, false, kDoublingRows);
  add_product(z.row[0], x.row[0], y.row[0], cap, meter);
  const Row y01 = row_sum({&y.row[0], &y.row[1]}, cap);
  add_product(z.row[1], x.row[1], y01, cap, meter);
  add_product(z.row[1], x.row[0], y.row[1], cap, meter);
  if (states == 4) {
    const Row y02 = row_sum({&y.row[0], &y.row[2]}, cap);
    add_product(z.row[2], x.row[2], y02, cap, meter);
    add_product(z.row[2], x.row[0], y.row[2], cap, meter);
    const Row all = row_sum({&y01, &y.row[2], &y.row[3]}, cap);
    const Row y23 = row_sum({&y.row[2], &y.row[3]}, cap);
    const Row y13 = row_sum({&y.row[1], &y.row[3]}, cap);
    add_product(z.row[3], x.row[3], all, cap, meter);
    add_product(z.row[3], x.row[1], y23, cap, meter);
    add_product(z.row[3], x.row[2], y13, cap, meter);
    add_product(z.row[3], x.row[0], y.row[3], cap, meter);
  }
  z.dropped = x.dropped;
  z.dropped.add(y.dropped);
  for (int s = 0; s < states; ++s) tidy(z.row[s], log_cut, z.dropped);
  return z;
}

// The entry at n of the flags-`want` row of x * y (both groups' rows as in
// combine_flags), in units exp(unit).
inline double flags_at(const FlagGroup& x, const FlagGroup& y, int want, int n, double unit) {
  double v = 0;
  for (int s = 0; s < 4; ++s)
    for (int t = 0; t < 4; ++t)
      if ((s | t) == want) v += convolve_at(x.row[s], y.row[t], n, unit);
  return v;
}

// The most cells above the box for which the upper event is summed over
// their number (equal_cells_range_upper_by_count): up to 8 that sum cost
// less than the four flags (at n = 1e4 over 10 cells, a tail near 1e-8:
// 0.49 s with the sum up to 8, 0.66 s up to 3, 0.84 s with four flags
// throughout); over 100 cells, where J reaches 30, summing for every J took
// 4.7 times as long as the four flags.
inline const int kFewAbove = 8;

// The group of no cells: sum 0, no flag.
inline FlagGroup no_cells(int cap) {
  FlagGroup acc;
  for (auto& row : acc.row) row = Row(cap, false, kDoublingRows);
  acc.row[0].open(0, 0);
  acc.row[0][0] = 1.0;
  return acc;
}

// The group of r cells, all of its rows (the doubling of the flags).
inline FlagGroup power_flags(const FlagGroup& cell, int r, int states, int cap, double log_cut,
                             WorkMeter& meter) {
  FlagGroup acc = no_cells(cap);
  FlagGroup power = cell;
  for (int bits = r; bits > 0; bits >>= 1) {
    if (bits & 1) acc = combine_flags(acc, power, states, cap, log_cut, meter);
    if (bits > 1) power = square_flags(power, states, cap, log_cut, meter);
  }
  return acc;
}

// The sum of a row's entries, as a log (-Inf for an empty row).
inline double log_row_mass(const Row& x) {
  double s = 0;
  for (int j = x.lo(); j <= x.hi(); ++j) s += x[j];
  return (s > 0) ? std::log(s) + x.scale : -INFINITY;
}

// The upper event of a floor by the number j of cells above the box.  With
// min = k and max > k + d, j >= 1 cells lie above k + d and the other m - j
// in [k, k + d] with some at k, so
//   P(min = k, max > k + d) P(Poisson(n) = n)
//       = sum_{j=1}^{J} C(m, j) sum_s O^j(s) L_{m-j}(n - s),
// O the Poisson terms above k + d, L_r the flag-1 row of r cells in the
// lower event's classes; j (k + d + 1) + (m - j) k <= n bounds j by J =
// (n - m k) / (d + 1).  Near the body J is 1 to 3: L comes from the lower
// event's narrow rows (two flags, not four) and O^j from J - 1 convolutions
// of one cell's tail, each term read once at n, where the four flags of
// the direct doubling carry every count above the box through every
// combination (about 9 times the lower event's work at n = 600 over 6
// cells).  A product of two rows, each short of its true mass by at most
// its dropped bound, is short by at most dx M_y + M_x dy + dx dy (M the
// masses found), which bounds the dropped mass of each term.
inline double equal_cells_range_upper_by_count(int n, int m, int k, int d, int J, double log_cut,
                                               double& dropped_log) {
  const double lambda = static_cast<double>(n) / m;
  const double log_norm = -neg_log_poisson(n, n);  // log P(Poisson(n) = n)
  const double cut = log_cut + log_norm;
  const int top = k + d;
  WorkMeter meter;
  FlagGroup cell;
  for (auto& r : cell.row) r = Row(n, false, kDoublingRows);
  cell.row[0] = poisson_segment(lambda, k + 1, top, n, cut, cell.dropped, meter);
  cell.row[1] = poisson_segment(lambda, k, k, n, cut, cell.dropped, meter);
  ScaledSum o_dropped;
  const Row O = poisson_segment(lambda, top + 1, n, n, cut, o_dropped, meter);
  // L[j]: the group of m - j cells; the largest sum read is n - (top + 1).
  const int cap = n - (top + 1);
  std::vector<FlagGroup> L(static_cast<size_t>(J) + 1);
  L[J] = power_flags(cell, m - J, 2, cap, cut, meter);
  for (int j = J - 1; j >= 1; --j) L[j] = combine_flags(L[j + 1], cell, 2, cap, cut, meter);
  std::vector<Row> Oj(static_cast<size_t>(J) + 1);
  std::vector<ScaledSum> od(static_cast<size_t>(J) + 1);
  Oj[1] = O;
  od[1] = o_dropped;
  for (int j = 2; j <= J; ++j) {
    Oj[j] = convolve(Oj[j - 1], O, n - (m - j) * k, meter);
    od[j] = od[j - 1];
    od[j].add(o_dropped);
    tidy(Oj[j], cut, od[j]);
  }
  double unit = -INFINITY;
  for (int j = 1; j <= J; ++j)
    if (!Oj[j].empty() && !L[j].row[1].empty())
      unit = std::max(unit, Oj[j].scale + L[j].row[1].scale);
  ScaledSum dropped;
  double v = 0;
  double choose = 1;  // C(m, j): j C(m, j) is a whole number, exact below 2^53
  for (int j = 1; j <= J; ++j) {
    choose = choose * (m - j + 1) / j;
    const double lc = std::log(choose);
    const double dx = od[j].log(), dy = L[j].dropped.log();
    const double mx = log_row_mass(Oj[j]), my = log_row_mass(L[j].row[1]);
    dropped.add(1.0, lc + dx + log_add(my, dy));
    dropped.add(1.0, lc + log_add(mx, dx) + dy);
    if (unit > -INFINITY) v += choose * convolve_at(Oj[j], L[j].row[1], n, unit);
  }
  dropped_log = dropped.log() - log_norm;
  if (std::isnan(v)) return NAN;
  return (v > 0) ? std::log(v) + unit - log_norm : -INFINITY;
}

// The point P(min = k, max = k + d) takes the classes G: k < count < k + d,
// E: count = k and, in the place of O, T: count = k + d, both flags wanted
// (for d = 0, E alone).
//
// log P(min = k and range <= d, > d or = d) for n trials over m equal cells, 0 <= k <=
// n / m.  `log_cut` is relative to P(Poisson(n) = n); the bound on the
// dropped mass, on the same scale as the result, comes back through
// `dropped_log`.  The upper event takes the sum over the cells above the
// box where at most kFewAbove of them fit.
inline double equal_cells_range_floor(int n, int m, int k, int d, RangeEvent event,
                                      double log_cut, double& dropped_log) {
  if (event == RangeEvent::upper) {
    const int64_t J = (static_cast<int64_t>(n) - static_cast<int64_t>(m) * k) / (d + 1);
    if (J >= 1 && J <= kFewAbove && J < m)
      return equal_cells_range_upper_by_count(n, m, k, d, static_cast<int>(J), log_cut,
                                              dropped_log);
  }
  const double lambda = static_cast<double>(n) / m;
  const double log_norm = -neg_log_poisson(n, n);  // log P(Poisson(n) = n)
  const double cut = log_cut + log_norm;
  const bool two_flags = event == RangeEvent::upper || (event == RangeEvent::point && d > 0);
  const int states = two_flags ? 4 : 2;
  const int want = two_flags ? 3 : 1;
  WorkMeter meter;
  FlagGroup cell;
  for (auto& r : cell.row) r = Row(n, false, kDoublingRows);
  const int top = static_cast<int>(std::min<int64_t>(n, static_cast<int64_t>(k) + d));
  const int g_top = (event == RangeEvent::point) ? top - 1 : top;
  cell.row[0] = poisson_segment(lambda, k + 1, g_top, n, cut, cell.dropped, meter);
  cell.row[1] = poisson_segment(lambda, k, k, n, cut, cell.dropped, meter);
  if (event == RangeEvent::upper)
    cell.row[2] = poisson_segment(lambda, top + 1, n, n, cut, cell.dropped, meter);
  else if (two_flags)
    cell.row[2] = poisson_segment(lambda, top, top, n, cut, cell.dropped, meter);
  FlagGroup acc = no_cells(n);
  FlagGroup power = cell;
  for (int bits = m; bits > 0; bits >>= 1) {
    if (bits == 1) {
      // The last combination: only the entry at n is wanted.
      double unit = -INFINITY;
      for (int s = 0; s < 4; ++s)
        for (int t = 0; t < 4; ++t)
          if (!acc.row[s].empty() && !power.row[t].empty())
            unit = std::max(unit, acc.row[s].scale + power.row[t].scale);
      ScaledSum dropped = acc.dropped;
      dropped.add(power.dropped);
      dropped_log = dropped.log() - log_norm;
      if (unit == -INFINITY) return -INFINITY;
      const double v = flags_at(acc, power, want, n, unit);
      if (std::isnan(v)) return NAN;
      return (v > 0) ? std::log(v) + unit - log_norm : -INFINITY;
    }
    if (bits & 1) acc = combine_flags(acc, power, states, n, cut, meter);
    power = square_flags(power, states, n, cut, meter);
  }
  dropped_log = -INFINITY;
  return -INFINITY;  // m = 0 cannot reach here
}

// A floor as the term of the sum over the minimum's values (general.h):
// exit 0 the floor's probability, its dropped-mass bound, and nothing lost
// (results below e^-600 are left to the sweep by the caller).
inline auto equal_cells_range_term(int n, int m, int d, RangeEvent event) {
  return [n, m, d, event](int k, double log_cut, bool) {
    SweepResult r;
    r.exits.resize(1);
    double dropped_log;
    const double v = equal_cells_range_floor(n, m, k, d, event, log_cut, dropped_log);
    r.exits[0].add(1.0, v);
    r.dropped.add(1.0, dropped_log);
    return r;
  };
}

// log P(range <= d), P(range > d) or P(range = d) over m equal cells: the
// floors summed in the order of their bounds, as the sweep's are
// (log_sum_over_min), each by doubling.
//
// Below the lowest floor of the lower event, low, no box [k, k + d] holds
// the trials, so there the upper event is min = k, and those floors
// together are P(min < low), one tail of the smallest count (one doubling
// in the place of a floor's each): P(range > d) = P(min < low) + the
// floors from low on, two sums of positive terms, each certified.  The
// first is skipped where m times a Chernoff bound on P(N_1 < low) puts it
// below e^-30 of the tolerance beside the second; a result below e^-600
// is left to the caller, as the floors' are.  `log_guess`, a rough value of
// an upper tail (NaN: none), sets the first cut where the result needs it,
// so that a small tail takes one round of its floors, not two (the dropped
// bound comes out about 7 + log m above the cut: 16 at m = 100).
template <typename Model>
double log_equal_cells_range(int n, const Model& model, int d, RangeEvent event,
                             double log_guess = NAN) {
  const int m = model.cells();
  int klo, khi;
  range_floors(n, m, d, event, klo, khi);
  double first = kFirstLogCut;
  if (event == RangeEvent::upper && std::isfinite(log_guess))
    first = std::min(first, log_guess + std::log(precision().tolerance / 2) - 12.0 -
                                std::log(static_cast<double>(m)));
  if (event == RangeEvent::upper) {
    int low, high;
    range_floors(n, m, d, RangeEvent::lower, low, high);
    if (low > klo) {
      const double rest = log_sum_over_min(n, model, equal_cells_range_term(n, m, d, event), low,
                                           khi, no_extra, first);
      if (std::isnan(rest)) return rest;
      const double bound = std::log(static_cast<double>(m)) +
                           log_chernoff(n, 1.0 / m, low - 1, true);
      if (bound < rest + std::log(precision().tolerance) - 30.0) return rest;
      const double head = log_equal_cells_tail(n, m, low, n, true);
      if (std::isnan(head) || head < -600.0) return NAN;
      return log_add(head, rest);
    }
  }
  return log_sum_over_min(n, model, equal_cells_range_term(n, m, d, event), klo, khi, no_extra,
                          first);
}

}  // namespace tallyrank

#endif
