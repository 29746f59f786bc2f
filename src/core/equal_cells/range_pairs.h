// The joint law of the smallest and the largest count over m equal cells of
// the multinomial, one floor at a time: P(min = a, max = b) for a given a
// and every b at once, as sums of positive terms.
//
// Poissonised as in equal_cells.h: with lambda = n / m, k0 the mode of
// Poisson(lambda) and t_c = P(Poisson(lambda) = c) / P(Poisson(lambda) = k0),
//   P(N = (c_1, ..., c_m)) = K prod_i t_{c_i},
//   K = P(Poisson(lambda) = k0)^m / P(Poisson(n) = n).
// A configuration with min = a < max = b has i >= 1 cells at a and m - i
// cells in (a, b], at least one of them at b, so
//   P(min = a, max = b) = K sum_{i=1}^{m-1} C(m, i) t_a^i D_{m-i}^b(n - i a),
// where, writing A_r^h(s) for the terms of r ordered cells in (a, h] with
// sum s (the coefficients of (sum_{c=a+1}^{h} t_c z^c)^r) and D_r^h for
// those with at least one cell at h,
//   D_r^h(s) = sum_{u=1}^{r} C(r, u) t_h^u A_{r-u}^{h-1}(s - u h),
//   A_r^h = A_r^{h-1} + D_r^h      (u counts the cells at h).
// One pass over the ceilings h = a + 1, a + 2, ... therefore gives every b,
// each ceiling adding its D's to the A's: additions and products of positive
// numbers only, no difference anywhere.  (m a = n adds the one configuration
// with every count at a, of terms t_a^m.)
//
// Only what is read is computed.  D_r^h is read at s = n - (m - r) a = cap_r
// alone; A_r^h is read again only by a later ceiling h' > h, at s - u h' with
// s <= cap_{r+u}, that is at or below cap_r - (h + 1 - a).  So after ceiling h
// the row of r cells is needed over [r (a + 1), cap_r - (h + 1 - a)] and its
// D at cap_r: the rows are at most n - m a + 1 long (the trials beyond m a,
// a handful of standard deviations near the body) and shrink as the ceiling
// rises, and the ceilings end at n - (m - 1) a, the largest count possible.
// A floor costs about m S^2 log(S) / 2 multiply-adds, S = n - m a: a few
// hundred thousand near the body at n = 1000 over 10 cells.
//
// Accuracy: t_c is walked in long double from the mode (an ulp a step where
// long double is double); each entry of a row is a sum of positive terms
// whose relative error grows by a few ulps per ceiling it has passed, so a
// point carries at most about 2 (b - a + m) ulps (2e-13 at b - a = 1000),
// and K, from two logarithms of a few ulps each, adds about m ulps.  The one
// other error is underflow: an operation whose result lies below the double
// range loses at most 2^-1074 of the Poisson world's mass (its relative-term
// entry times P(Poisson(lambda) = k0)^r <= 1), and a unit of that mass adds
// at most C(m, r) <= 2^m to any point's terms, each divided by P(Poisson(n) =
// n): err[v] bounds the total for every point, multiply-adds counted.
// A point whose count t_v underflowed has its whole bound added instead.
#ifndef TALLYRANK_CORE_EQUAL_CELLS_RANGE_PAIRS_H
#define TALLYRANK_CORE_EQUAL_CELLS_RANGE_PAIRS_H

#include "../host.h"
#include "../logsum.h"
#include "../points.h"
#include "../rows.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace tallyrank {

class EqualRangePairs {
 public:
  EqualRangePairs(int n, int m) : n_(n), m_(m) {
    const double lambda = static_cast<double>(n) / m;
    const int k0 = static_cast<int>(std::floor(lambda));
    const double log_g0 = -neg_log_poisson(k0, lambda);  // log P(Poisson(lambda) = k0)
    const double log_norm = neg_log_poisson(n, n);       // -log P(Poisson(n) = n)
    // Every term is carried times F, the rows of r cells times F^r: that
    // lifts the entries a point needs far above the double range's floor
    // (see above), while the largest sums of m terms, about (F sqrt(2 pi
    // lambda))^m, stay far below its top, and K / F^m stays in range.
    const double log_mass = 0.5 * std::log(2 * M_PI * std::max(lambda, 1.0)) + 1.0;
    double log_f = std::min(40.0, (600.0 - m * (log_mass + std::log(2.0))) / m);
    log_f = std::min(log_f, (m * log_g0 + log_norm + 650.0) / m);
    // F a power of two, so that carrying it is exact.
    const int f_bits = static_cast<int>(std::max(log_f, 0.0) / std::log(2.0));
    log_f = f_bits * std::log(2.0);
    // F t_c over [0, n] by ratios of neighbours from the mode: t_{c+1} / t_c
    // = lambda / (c + 1).
    t_.assign(static_cast<size_t>(n) + 1, 0.0);
    const long double f = std::ldexp(1.0L, f_bits);
    long double t = f;
    t_[k0] = static_cast<double>(f);
    for (int c = k0; c < n; ++c) {
      t *= static_cast<long double>(lambda) / (c + 1);
      t_[c + 1] = static_cast<double>(t);
    }
    t = f;
    for (int c = k0; c > 0; --c) {
      t *= static_cast<long double>(c) / lambda;
      t_[c - 1] = static_cast<double>(t);
    }
    log_unit_ = m * log_g0 + log_norm;
    shift_ = -m * f_bits;
    // Binomial coefficients C(r, u), r <= m, as doubles (exact: m is small).
    choose_.assign(static_cast<size_t>(m + 1) * (m + 1), 0.0);
    for (int r = 0; r <= m; ++r) {
      choose(r, 0) = 1;
      for (int u = 1; u <= r; ++u) choose(r, u) = choose(r, u - 1) * (r - u + 1) / u;
    }
    // What an operation of row r that underflows can cost a point: 2^-1074
    // of an entry is 2^-1074 (P(Poisson(lambda) = k0) / F)^r of the Poisson
    // world's mass, which completes to at most C(m, r) configurations.
    loss_.assign(static_cast<size_t>(m) + 1, 0.0);
    for (int r = 0; r <= m; ++r)
      loss_[r] = std::exp(std::log(choose(m, r)) + (r - m) * (log_g0 - log_f) +
                          std::log(0x1p-1074));
  }

  // P(min = a, max = v) added to point[v] for v in [a, top], with its bound
  // on the error besides rounding added to err[v]; `bound(v)` is the log of
  // a bound on P(min = a, max = v), taken where a count's term underflowed.
  template <typename Bound>
  void floor(int a, int top, std::vector<ScaledSum>& point, std::vector<ScaledSum>& err,
             Bound bound) const {
    const int n = n_, m = m_;
    if (top < a) return;
    std::vector<double> value(static_cast<size_t>(top - a) + 1, 0.0);  // in units K / F^m
    if (static_cast<long long>(m) * a > n) return;
    const int S = n - m * a;  // the trials above the floor in every cell
    const double ta = t_[a];
    WorkMeter meter;
    if (S == 0) value[0] = std::pow(ta, m);  // every count at a
    // Rows r = 0..m-2: row r holds A_r at s = lo_r + q, lo_r = r (a + 1).
    const int last = std::min(top, n - (m - 1) * a);
    if (last <= a) {
      finish(a, top, ta, value, std::vector<double>(static_cast<size_t>(m) + 1, 0.0), point, err,
             bound);
      return;
    }
    check_row_memory(n, m, S + 1.0);
    std::vector<std::vector<double>> A(static_cast<size_t>(std::max(m - 1, 1)));
    for (int r = 0; r <= m - 2; ++r) {
      const int len = S - r + 1;  // [r (a + 1), cap_r]
      A[r].assign(static_cast<size_t>(std::max(len, 0)), 0.0);
    }
    A[0][0] = 1.0;  // no cells: sum 0
    // The read's weights C(m, i) t_a^i for the m - i cells above the floor.
    std::vector<double> read(static_cast<size_t>(m), 0.0);
    {
      double w = 1;
      for (int i = 1; i < m; ++i) {
        w *= ta;
        read[m - i] = choose(m, i) * w;
      }
    }
    std::vector<double> D(static_cast<size_t>(S) + 1), th(static_cast<size_t>(m) + 1);
    std::vector<double> ops(static_cast<size_t>(m) + 1, 0.0);
    for (int h = a + 1; h <= last; ++h) {
      const int rise = h - a;
      th[0] = 1;
      for (int u = 1; u <= m; ++u) th[u] = th[u - 1] * t_[h];
      double at_h = 0;
      // Descending r: D_r uses the rows below r before this ceiling adds to them.
      for (int r = m - 1; r >= 1; --r) {
        const int lo = r * (a + 1);
        const int cap = n - (m - r) * a;
        const int keep = (r <= m - 2) ? cap - (rise + 1) : lo - 1;  // rows kept up to here
        // The entries of D_r wanted: [lo, keep] and cap.
        double at_cap = 0;
        const int width = keep - lo + 1;
        if (width > 0) std::fill(D.begin(), D.begin() + width, 0.0);
        for (int u = 1; u <= r; ++u) {
          const double w = choose(r, u) * th[u];
          if (!(w > 0)) break;
          const int rlo = (r - u) * (a + 1);  // row r - u starts here
          const int shift = u * h;
          // The cap entry: A_{r-u}(cap - u h).
          const int sc = cap - shift;
          if (sc >= rlo && sc - rlo < static_cast<int>(A[r - u].size()))
            at_cap += w * A[r - u][sc - rlo];
          // The kept entries s in [max(lo, rlo + shift), keep].
          const int s0 = std::max(lo, rlo + shift);
          if (s0 <= keep) {
            add_scaled(D.data() + (s0 - lo), A[r - u].data() + (s0 - shift - rlo), w,
                       keep - s0 + 1);
            ops[r] += keep - s0 + 1;
          }
        }
        ops[r] += r;
        ops[m] += 1;
        if (width > 0) {
          double* row = A[r].data();
          for (int q = 0; q < width; ++q) row[q] += D[q];
          meter.add(static_cast<long long>(r) * width);
        }
        at_h += read[r] * at_cap;
      }
      value[h - a] = at_h;
      meter.add(m);
    }
    finish(a, top, ta, value, ops, point, err, bound);
  }

 private:
  double& choose(int r, int u) { return choose_[static_cast<size_t>(r) * (m_ + 1) + u]; }
  double choose(int r, int u) const { return choose_[static_cast<size_t>(r) * (m_ + 1) + u]; }

  // The values and their bounds into the caller's sums.  A value is brought
  // from units of K / F^m to units of K by 2^(-m f_bits), exactly while it
  // stays a normal double; only one below that takes the inexact scale
  // log(K / F^m) (an error of about |log K / F^m| ulps, for points far below
  // the double range).
  template <typename Bound>
  void finish(int a, int top, double ta, const std::vector<double>& value,
              const std::vector<double>& ops, std::vector<ScaledSum>& point,
              std::vector<ScaledSum>& err, Bound bound) const {
    // The underflows, in units of K / F^m.
    double uf = 0;
    for (int r = 0; r <= m_; ++r) uf += ops[r] * loss_[r];
    for (int v = a; v <= top; ++v) {
      const double x = value[v - a];
      const double y = std::ldexp(x, shift_);
      if (y >= DBL_MIN) point[v].add(y, log_unit_);
      else point[v].add(x, log_unit_ + shift_ * kLn2);
      err[v].add(uf, log_unit_ + shift_ * kLn2);
      if (!(ta > 0) || !(t_[v] > 0)) err[v].add_log(bound(v));
    }
  }

  int n_, m_;
  std::vector<double> t_;
  std::vector<double> choose_;
  std::vector<double> loss_;  // by row: a point's cost of one underflow
  double log_unit_ = 0;       // log K
  int shift_ = 0;             // K / F^m = K 2^shift_
};

}  // namespace tallyrank

#endif
