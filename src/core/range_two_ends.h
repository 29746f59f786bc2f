// The range of the multinomial over well-separated shares from its two ends:
// the law of the smallest count among the one or two smallest cells, and one
// pass over the count values for the largest among the few largest cells,
// all floors of the range sharing the pass.
//
// Where the shares differ enough, the smallest count is nearly always in the
// set L of the g <= 2 smallest cells and the largest in the set H of the h
// largest, and the cells between (M) neither (range_merged.h bounds such
// crossings, P(N_l <= N_0) and P(N_l >= N_{m-1})).  Then
//   P(range <= d) ~ sum_v sum_{k >= v - d} P(min_L = k, max_H = v),
// and likewise the upper tail (k < v - d) and the point (k = v - d): the
// configurations where this differs from the range's event have a cell
// outside L at or below min_L (so at or below N_0) or one outside H at or
// above max_H (so at or above N_{m-1}), each counted at one v, so the
// difference is at most 2 sum_l [P(N_l <= N_0) + P(N_l >= N_{m-1})] over
// the cells outside L and outside H respectively.
//
// Poissonised, the counts are independent Poisson(mu_l = n p_l) conditioned
// on their sum n: P(N = c) = K prod_l w_l(c_l), K = 1 / P(Poisson(n) = n),
// and M's cells together are one Poisson(mu_M).  So
//   P(min_L = k, max_H = v) = K sum_s F_k(n - s) D_v(s),
// with F_k(j) the weight of min_L = k and sum_L = j (for one cell w_0(k) at
// j = k; for two, w_0(k) w_1(j - k) [j >= 2k] + w_1(k) w_0(j - k) [j > 2k])
// and D_v(s) the weight of max_H = v with M and H holding s together.  The
// rows D_v come from one pass over the values v in increasing order: a state
// is the set X of H's cells placed so far (counts <= v) with a row over s,
// starting from M's Poisson row; placing cell q at v moves (X, s) to
// (X + q, s + v) with weight w_q(v), and what reaches X = H at v is D_v.
// The tails sum F_k over the floors from either end (positive rows), so
// each is a sum of positive terms, and the point takes F_{v-d} alone.
//
// Every count (and M's sum) is kept within a window outside which its
// marginal Chernoff bounds leave at most its share of a quarter of the error
// allowed: the configurations with some count outside are dropped, at most
// that quarter in all.  The crossings take another quarter.  The allowance
// is half the tolerance of a rough value of the result (`log_guess`); a
// result that turns out smaller, with the bounds then too large for it,
// gives NaN, and the other methods serve.  So do shares too close for two
// small and six large cells, and results below about e^-600 (where products
// of terms might fall below the double range).
//
// Accuracy: the Poisson terms have a few ulps each (points.h); a term of the
// result is a product of at most nine of them and the sums add positive
// numbers: about 1e-14 relative, plus the certified bounds above (at most
// half the tolerance of the result).  The shares are rounded to doubles once
// (one ulp each), which moves a result by up to about n ulps, as in the
// sweeps' conditional probabilities: 1e-11 at 1e5 trials.
#ifndef TALLYRANK_CORE_RANGE_TWO_ENDS_H
#define TALLYRANK_CORE_RANGE_TWO_ENDS_H

#include "general.h"
#include "points.h"
#include "range_merged.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tallyrank {

const int kTwoEndsLow = 2;   // cells that may hold the smallest count, at most
const int kTwoEndsHigh = 6;  // and the largest: 2^6 sets of them in the pass

// [lo, hi] such that Bin(n, p) lies outside with chance at most e^log_out
// by its Chernoff bounds.
inline void chernoff_window(int n, double p, double log_out, int& lo, int& hi) {
  const double mean = n * p;
  const double step = std::max(1.0, std::sqrt(mean * (1 - p)));
  lo = static_cast<int>(std::floor(mean));
  while (lo > 0 && log_chernoff(n, p, lo - 1, true) > log_out)
    lo = std::max(0, lo - static_cast<int>(step));
  while (lo < mean && lo > 0 && log_chernoff(n, p, lo, true) <= log_out) ++lo;
  hi = static_cast<int>(std::ceil(mean));
  while (hi < n && log_chernoff(n, p, hi + 1, false) > log_out)
    hi = std::min(n, hi + static_cast<int>(step));
  while (hi > mean && hi < n && log_chernoff(n, p, hi, false) <= log_out) --hi;
}

// log P(range <= d), P(range > d) or P(range = d) for n trials over cells of
// shares `share` (in increasing order), or NaN where this method does not
// serve (above).
inline double log_range_two_ends(int n, const std::vector<double>& share, int d, RangeEvent event,
                                 double log_guess) {
  const int m = static_cast<int>(share.size());
  if (m < 3 || n < 1 || std::isnan(log_guess) || log_guess == -INFINITY) return NAN;
  const double total = compensated_suffix_sums(share)[0];
  if (!(total > 0) || !std::isfinite(total)) return NAN;
  std::vector<double> p(static_cast<size_t>(m));
  for (int l = 0; l < m; ++l) p[l] = share[l] / total;
  if (!(p[0] > 0)) return NAN;
  // What the result allows (half the tolerance), on the guess; a quarter of
  // it to the crossings, a quarter to the windows.
  const double allowed = log_guess + std::log(precision().tolerance / 2);
  const double log_quarter = allowed - std::log(4.0);
  // Crossing parts (range_merged.h).
  std::vector<double> below, above;
  if (!crossing_bounds(n, p, below, above)) return NAN;
  // The fewest cells at each end whose crossings outside fit half of the
  // quarter each.
  auto outside = [&](const std::vector<double>& part, int from, int to) {
    double s = -INFINITY;
    for (int l = from; l < to; ++l) s = log_add(s, part[l]);
    return s;
  };
  int g = 1, h = 1;
  while (g <= kTwoEndsLow && outside(below, g, m) > log_quarter - std::log(2.0)) ++g;
  while (h <= kTwoEndsHigh && outside(above, 0, m - h) > log_quarter - std::log(2.0)) ++h;
  if (g > kTwoEndsLow || h > kTwoEndsHigh || g + h > m) return NAN;
  const double log_crossing = log_add(outside(below, g, m), outside(above, 0, m - h));

  // Windows: each cell and M's sum out on either side with chance at most a
  // quarter / (2 (m + 1)).
  const double log_out = log_quarter - std::log(2.0 * (m + 1));
  // M's share, and the sum of the shares as the weights use them (kept
  // cells and M), each a compensated sum.
  std::vector<double> mid(p.begin() + g, p.begin() + (m - h));
  const double pM = mid.empty() ? 0.0 : compensated_suffix_sums(mid)[0];
  std::vector<double> used(p.begin(), p.begin() + g);
  used.insert(used.end(), p.begin() + (m - h), p.end());
  used.push_back(pM);
  const double used_total = compensated_suffix_sums(used)[0];
  std::vector<int> lo(static_cast<size_t>(m)), hi(static_cast<size_t>(m));
  for (int l = 0; l < m; ++l) {
    if (l >= g && l < m - h) continue;
    chernoff_window(n, p[l], log_out, lo[l], hi[l]);
  }
  int mlo, mhi;
  chernoff_window(n, pM, log_out, mlo, mhi);
  const double log_windows = log_quarter;  // 2 (m + 1) one-sided bounds at most

  // Poisson weights over the windows (each within the double range: a
  // window ends where the Chernoff bound passes e^log_out, far above e^-700
  // for any result the guess allows to be computed here).
  if (log_out < -600) return NAN;
  auto weights = [&](double mu, int a, int b) {
    std::vector<double> w(static_cast<size_t>(b - a + 1));
    for (int c = a; c <= b; ++c) w[c - a] = std::exp(-neg_log_poisson(c, mu));
    return w;
  };
  // The trials in L: j in [jlo, jhi]; the floors k in [klo, khi].
  int jlo = 0, jhi = 0, klo = lo[0], khi = hi[0];
  for (int l = 0; l < g; ++l) {
    jlo += lo[l];
    jhi += hi[l];
    klo = std::min(klo, lo[l]);
    khi = std::min(khi, hi[l]);
  }
  // H and M hold s = n - j.
  const int slo = std::max(0, n - jhi), shi = n - jlo;
  if (slo > shi || klo > khi) return NAN;
  const int width = shi - slo + 1;
  // Work: the pass touches each set's row once per cell and value.
  {
    double vals = 0;
    for (int l = m - h; l < m; ++l) vals = std::max(vals, static_cast<double>(hi[l] - lo[l] + 1));
    double span = mhi - mlo + 1;
    for (int l = m - h; l < m; ++l) span += hi[l] - lo[l];
    const double work = vals * h * std::ldexp(1.0, h - 1) * span;
    if (work > 2e9) return NAN;
  }
  check_row_memory(n, (1 << h) + 3 + 2 * (khi - klo + 1), std::max(width, mhi - mlo + 1) + 0.0);
  WorkMeter meter;

  // F_k(n - s) over the floors, and its sums over the floors from either end.
  const int floors = khi - klo + 1;
  std::vector<std::vector<double>> wl(static_cast<size_t>(g));
  for (int l = 0; l < g; ++l) wl[l] = weights(n * p[l], lo[l], hi[l]);
  auto w_low = [&](int l, int c) { return (c < lo[l] || c > hi[l]) ? 0.0 : wl[l][c - lo[l]]; };
  std::vector<std::vector<double>> F(static_cast<size_t>(floors), std::vector<double>(width, 0.0));
  for (int k = klo; k <= khi; ++k) {
    std::vector<double>& row = F[k - klo];
    meter.add(width);
    if (g == 1) {
      const int s = n - k;
      if (s >= slo && s <= shi) row[s - slo] = w_low(0, k);
      continue;
    }
    const double a0 = w_low(0, k), a1 = w_low(1, k);
    for (int s = slo; s <= shi; ++s) {
      const int j = n - s, rest = j - k;
      if (rest < k) continue;
      double f = a0 * w_low(1, rest);
      if (rest > k) f += a1 * w_low(0, rest);
      row[s - slo] = f;
    }
  }
  // Sums from either end: up[i] = sum_{k >= klo + i} F_k, down[i] = sum_{k <= klo + i} F_k.
  std::vector<std::vector<double>> cum;
  if (event != RangeEvent::point) {
    cum.assign(static_cast<size_t>(floors), std::vector<double>(width, 0.0));
    const bool from_top = event == RangeEvent::lower;
    for (int i = 0; i < floors; ++i) {
      const int at = from_top ? floors - 1 - i : i, prev = from_top ? at + 1 : at - 1;
      meter.add(width);
      for (int s = 0; s < width; ++s) cum[at][s] = F[at][s] + (i > 0 ? cum[prev][s] : 0.0);
    }
  }
  // The row of the floors that go with max_H = v: lower, k >= v - d; upper,
  // k <= v - d - 1; point, k = v - d.  Null where none.
  auto floors_for = [&](int v) -> const std::vector<double>* {
    const int k = v - d;
    switch (event) {
      case RangeEvent::lower:
        if (k > khi) return nullptr;
        return &cum[std::max(k, klo) - klo];
      case RangeEvent::upper:
        if (k - 1 < klo) return nullptr;
        return &cum[std::min(k - 1, khi) - klo];
      case RangeEvent::point:
        break;
    }
    if (k < klo || k > khi) return nullptr;
    return &F[k - klo];
  };

  // The pass over H's values.  Set X's row covers s in [base[X], base[X] +
  // len[X]): M's window plus the windows of X's cells, cut at shi (s only
  // grows as cells are placed).
  const int sets = 1 << h;
  std::vector<int> base(static_cast<size_t>(sets)), len(static_cast<size_t>(sets));
  std::vector<std::vector<double>> G(static_cast<size_t>(sets));
  for (int X = 0; X < sets; ++X) {
    int a = mlo, b = mhi;
    for (int q = 0; q < h; ++q)
      if (X & (1 << q)) a += lo[m - h + q], b += hi[m - h + q];
    b = std::min(b, shi);
    base[X] = a;
    len[X] = std::max(0, b - a + 1);
    if (X != sets - 1) G[X].assign(static_cast<size_t>(len[X]), 0.0);
  }
  {
    const std::vector<double> wm = weights(n * pM, mlo, mhi);
    for (int s = 0; s < len[0]; ++s) G[0][s] = wm[s];
  }
  std::vector<std::vector<double>> wh(static_cast<size_t>(h));
  int vlo = n, vhi = 0;
  for (int q = 0; q < h; ++q) {
    const int l = m - h + q;
    wh[q] = weights(n * p[l], lo[l], hi[l]);
    vlo = std::min(vlo, lo[l]);
    vhi = std::max(vhi, hi[l]);
  }
  std::vector<double> Dv(static_cast<size_t>(width));
  double sum = 0;
  for (int v = vlo; v <= vhi; ++v) {
    std::fill(Dv.begin(), Dv.end(), 0.0);
    bool reached = false;
    for (int q = 0; q < h; ++q) {
      const int l = m - h + q;
      if (v < lo[l] || v > hi[l]) continue;
      const double w = wh[q][v - lo[l]];
      const int bit = 1 << q;
      for (int X = 0; X < sets; ++X) {
        if ((X & bit) || len[X] == 0) continue;
        const int Y = X | bit;
        const std::vector<double>& from = G[X];
        // Entries s of X land at s + v in Y.
        const int a = base[X], b = base[X] + len[X] - 1;
        meter.add(len[X]);
        if (Y == sets - 1) {
          const int s0 = std::max(a, slo - v), s1 = std::min(b, shi - v);
          for (int s = s0; s <= s1; ++s) Dv[s + v - slo] += w * from[s - a];
          reached = reached || s0 <= s1;
        } else {
          std::vector<double>& to = G[Y];
          const int s0 = std::max(a, base[Y] - v), s1 = std::min(b, base[Y] + len[Y] - 1 - v);
          for (int s = s0; s <= s1; ++s) to[s + v - base[Y]] += w * from[s - a];
        }
      }
    }
    if (!reached) continue;
    const std::vector<double>* f = floors_for(v);
    if (!f) continue;
    double dot = 0;
    for (int s = 0; s < width; ++s) dot += Dv[s] * (*f)[s];
    sum += dot;
  }
  if (!(sum > 0)) return NAN;
  // Products that fell below the double range lost at most one smallest
  // double each, a negligible amount beside a result above e^-600.
  if (std::log(sum) < -600) return NAN;
  // K with the shares' own sum: prod_l e^{-n p_l} = e^{-n} e^{-n (sum p - 1)}.
  const double log_result =
      std::log(sum) + neg_log_poisson(n, n) + n * (used_total - 1.0);
  // The bounds against what the result allows.
  const double log_error = log_add(log_crossing, log_windows);
  if (log_error > log_result + std::log(precision().tolerance / 2)) return NAN;
  if (precision().cut_shift != 0)
    precision().log_left_out = log_add(precision().log_left_out, log_error);
  return log_result;
}

}  // namespace tallyrank

#endif
