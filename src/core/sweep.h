// Truncated sequential conditioning over cells of any probabilities.
//
// The counts are generated one cell at a time.  Cell 0 holds Bin(n, p0); when
// cells 0..i-1 hold j trials together, cell i holds Bin(n - j, q_i) with
//   q_i = p_i / (p_i + ... + p_{m-1}),
// and the last cell takes what is left.  The event "every count lies in
// [lo, hi]" is imposed on each cell as it is added, so the state carried from
// cell to cell is
//   state[j] = P(cells 0..i hold j trials together, each count in [lo, hi]).
#ifndef TALLYRANK_CORE_SWEEP_H
#define TALLYRANK_CORE_SWEEP_H

#include "host.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace tallyrank {

// Probabilities above this are treated as 1 (the cell takes every trial left).
const double kCertain = 0.99999999999999;
// First-cell probabilities below this are treated as 0.
const double kImpossible = 1e-300;

// ---------------------------------------------------------------------------
// Binomial window: row[k] = P(Bin(n, p) = k) for start <= k <= end.
//
// One entry is formed directly, (1 - p)^n at k = 0 or the log-gamma value at
// the floor of the mean pulled into the window; every other entry follows from
// its neighbour by the ratio of consecutive binomial probabilities
//   P(k + 1) / P(k) = (n - k) / (k + 1) * p / (1 - p).
// Anchoring at the mean keeps the first value representable when (1 - p)^n
// underflows or the window starts above 0.
inline void binom_window(std::vector<double>& row, int n, double p, int start, int end) {
  if (end < start) return;
  if (std::isnan(p)) {  // no distribution to speak of: say so in every entry
    for (int k = start; k <= end; ++k) row[k] = NAN;
    return;
  }
  if (p > kCertain) {
    for (int k = start; k <= end; ++k) row[k] = (k == n) ? 1.0 : 0.0;
    return;
  }
  if (p < kImpossible) {
    for (int k = start; k <= end; ++k) row[k] = (k == 0) ? 1.0 : 0.0;
    return;
  }
  const double comp = 1.0 - p;
  const double odds = p / comp;
  const double inv_odds = comp / p;

  if (start == 0) {
    // (1 - p)^n is used only while it is a normal double: once subnormal it
    // carries few significant bits and every entry built on it inherits the
    // loss, so the anchored start below is taken instead.
    double v = std::pow(comp, static_cast<double>(n));
    if (v >= DBL_MIN) {
      row[0] = v;
      if (end <= 0) return;
      for (int k = 1; k <= end; ++k) {
        const double factor = ((static_cast<double>(n - k) + 1.0) * odds) / k;
        v = v * factor;
        row[k] = v;
      }
      return;
    }
  }

  const int k_mean = std::min(end, static_cast<int>(std::floor(p * n)));
  const int k0 = std::max(start, k_mean);
  double L;
  if (k0 < 0 || k0 > n) {
    L = -INFINITY;
  } else {
    L = lgamma(static_cast<double>(n) + 1.0) - lgamma(static_cast<double>(k0) + 1.0) -
        lgamma(static_cast<double>(n - k0) + 1.0) + static_cast<double>(k0) * std::log(p) +
        static_cast<double>(n - k0) * std::log(comp);
  }
  const double anchor = std::exp(L);
  row[k0] = anchor;
  for (int k = k0; k < end; ++k)
    row[k + 1] = row[k] * ((static_cast<double>(n - k) * odds) / (static_cast<double>(k) + 1.0));
  if (k_mean > start) {
    double v = anchor;
    for (int k = k0; k > start; --k) {
      v = v * ((static_cast<double>(k) * inv_odds) / (static_cast<double>(n - k) + 1.0));
      row[k - 1] = v;
    }
  }
}

// ---------------------------------------------------------------------------
// One conditioning step: add a cell with conditional probability q, its count
// bounded to [lo, hi].  With j trials in the earlier cells, the cell's count is
// Bin(r, q), r = n - j, and
//   next[j + k] += state[j] * P(Bin(r, q) = k),   lo <= k <= min(hi, r).
// Each row starts from w[j] = P(Bin(n - j, q) = lo) and climbs by the ratio
// P(k + 1) / P(k) = (r - k) / (k + 1) * q / (1 - q).
inline void condition_cell(std::vector<double>& state, std::vector<double>& next, int n,
                    double q, int lo, int hi) {
  const double comp = 1.0 - q;
  const double odds = (comp > 1e-300) ? q / comp : 0.0;
  std::fill(next.begin(), next.end(), 0.0);

  if (q > kCertain) {
    // The cell takes every trial left.
    for (int j = 0; j <= n; ++j) {
      const int r = n - j;
      if (state[j] != 0 && lo <= r && r <= hi) next[n] = state[j] + next[n];
    }
    state.swap(next);
    return;
  }

  std::vector<double> w(static_cast<size_t>(n) + 1, 0.0);
  if (lo == 0) {
    // w[j] = (1 - q)^(n - j), by repeated multiplication from j = n down.
    w[n] = 1.0;
    for (int j = n; j >= 1; --j) {
      w[j - 1] = w[j] * comp;
      if (w[j - 1] == 0) break;
    }
  } else if (q > 0) {
    // P(Bin(r, q) = lo) is largest near r = lo / q; start there (in log space)
    // and run the ratio in r both ways:
    //   P_r+1(lo) / P_r(lo) = (r + 1) (1 - q) / (r + 1 - lo).
    const double ratio = lo / q;
    const int r0 = (ratio >= n) ? n : static_cast<int>(std::ceil(ratio));
    const int j0 = n - r0;
    if (lo <= r0) {
      const double L = lgamma(static_cast<double>(r0) + 1.0) -
                       lgamma(static_cast<double>(lo) + 1.0) -
                       lgamma(static_cast<double>(r0 - lo) + 1.0) +
                       static_cast<double>(lo) * std::log(q) +
                       static_cast<double>(r0 - lo) * std::log(comp);
      w[j0] = std::exp(L);
      for (int j = j0, r = r0; w[j] != 0 && r > lo; ++j, --r)
        w[j + 1] = (static_cast<double>(r - lo) * w[j]) / (static_cast<double>(r) * comp);
      if (j0 > 0) {
        for (int j = j0, r = r0; w[j] != 0 && j >= 1; --j, ++r)
          w[j - 1] = ((static_cast<double>(r + 1) * w[j]) * comp) /
                     static_cast<double>(r + 1 - lo);
      }
    }
  }

  // A row whose starting weight is not a normal double (it underflowed to 0
  // or is subnormal, the usual case once r is in the thousands: (1 - q)^r
  // underflows while the mass near r q is large) is weighted afresh by the
  // binomial window, which anchors at the row's mean in log space and runs
  // the ratios outward, so every entry that matters keeps full relative
  // precision.  `row` is its scratch space.
  std::vector<double> row;
  long long work = 0;
  for (int j = 0; j <= n; ++j) {
    if (j % 1024 == 0) poll();
    if (state[j] == 0) continue;
    const int r = n - j;
    const int top = std::min(hi, r);
    if (lo > top) continue;
    const double s = state[j];
    if (w[j] >= DBL_MIN || std::isnan(w[j])) {  // NaN weights carry on as NaN
      double f = w[j];
      for (int k = lo; k <= top; ++k) {
        next[j + k] = (s * f) + next[j + k];
        if (k < top)
          f = f * ((static_cast<double>(r - k) * odds) / (static_cast<double>(k) + 1.0));
      }
    } else {
      if (row.empty()) row.resize(static_cast<size_t>(n) + 1);
      binom_window(row, r, q, lo, top);
      for (int k = lo; k <= top; ++k) next[j + k] = (s * row[k]) + next[j + k];
    }
    // A single step over large n can run long between the polls by entry:
    // poll also by the multiply-adds done, about every few milliseconds.
    work += top - lo + 1;
    if (work >= (1LL << 22)) {
      poll();
      work = 0;
    }
  }
  state.swap(next);
}

// The rows of one evaluation hold n + 1 doubles each: the state and its
// scratch row, and in a middle cell the weight row and the re-anchored row.
// Refuse, before allocating, a size whose rows would take more than half the
// machine's memory: the system would otherwise end R itself.
inline void check_row_memory(int n, int m) {
  const double rows = (m > 2) ? 4.0 : 2.0;
  const double need = rows * (static_cast<double>(n) + 1.0) * sizeof(double);
  const double have = physical_memory_bytes();
  if (have > 0 && need > have / 2) {
    throw resource_error(format("size = %d needs %.1f GB of working memory for this method, "
                                "more than half of this machine's %.1f GB",
                                n, need / 1073741824.0, have / 1073741824.0));
  }
}

// P(every count in [lo, hi]) by sequential conditioning.  The first cell's
// row is restricted to [w0, w1]; the last cell's count lies in [lo, hi]
// exactly when the others hold j in [r0, r1] trials.
inline double condition_all(int n, const std::vector<double>& p, int lo, int hi, int w0,
                     int w1, int r0, int r1) {
  const int m = static_cast<int>(p.size());
  if (m == 0) return (n == 0) ? 1.0 : 0.0;  // no cells: only zero trials fit
  if (m == 1) return (lo <= n && n <= hi) ? 1.0 : 0.0;

  check_row_memory(n, m);
  std::vector<double> tail(static_cast<size_t>(m) + 1, 0.0);
  for (int i = m - 1; i >= 0; --i) tail[i] = tail[i + 1] + p[i];

  std::vector<double> state(static_cast<size_t>(n) + 1, 0.0);
  std::vector<double> scratch(static_cast<size_t>(n) + 1, 0.0);

  if (p[0] > kCertain) {
    if (w0 <= n && n <= w1) state[n] = 1.0;
  } else {
    binom_window(state, n, p[0], w0, w1);
  }
  for (int i = 1; i <= m - 2; ++i) condition_cell(state, scratch, n, p[i] / tail[i], lo, hi);

  double sum = 0.0;
  for (int j = r0; j <= r1; ++j) sum += state[j];
  return (sum < 1.0) ? sum : 1.0;
}

}  // namespace tallyrank

#endif
