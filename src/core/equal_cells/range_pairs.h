// The joint law of the smallest and the largest count over m exchangeable
// cells, one floor at a time: P(min = a, max = b) for a given a and every b
// at once, as sums of positive terms.
//
// The three models with equal parameters have product form,
//   P(N = (c_1, ..., c_m)) = K prod_i t_{c_i}   on the configurations of sum n:
// the multinomial Poissonised as in equal_cells.h, t_c = P(Poisson(lambda) =
// c) / P(Poisson(lambda) = k0), lambda = n / m, k0 the mode, and K =
// P(Poisson(lambda) = k0)^m / P(Poisson(n) = n); an urn of m colours of B
// balls, t_c proportional to C(B, c); the Dirichlet-multinomial of equal
// concentrations alpha, t_c proportional to (alpha)_c / c!.  The last two
// are tilted by theta^c (a factor theta^n common to every configuration) so
// that their terms peak near n / m, and K is 1 over the sum of the terms of
// every configuration, computed from them.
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
// and K adds about m ulps (from two logarithms, or from the sum of the
// terms, in which their common errors cancel).  The one other error is
// underflow: an operation whose result lies below the double range loses at
// most 2^-1074 of an entry, which completes to configurations of bounded
// total weight (set_unit): err[v] bounds the total for every point,
// multiply-adds counted.  A point whose count's term t_v underflowed has
// its whole bound added instead.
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
  // m equal cells of the multinomial: w_c = P(Poisson(n / m) = c).
  static EqualRangePairs multinomial(int n, int m) {
    const double lambda = static_cast<double>(n) / m;
    EqualRangePairs e(n, m, n, [lambda](int c) { return static_cast<long double>(lambda) / (c + 1); });
    // K = P(Poisson(lambda) = k0)^m / P(Poisson(n) = n), k0 the mode.
    e.set_unit(m * -neg_log_poisson(e.k0_, lambda) + neg_log_poisson(n, n), -m * e.f_bits_);
    return e;
  }
  // m colours of `balls` balls each, n drawn: P(N = c) is proportional to
  // prod_i C(balls, c_i), and the terms are tilted by theta^c (a common
  // factor theta^n over the configurations of sum n) so that the terms'
  // mode lies near n / m, where the mass is.
  static EqualRangePairs hypergeometric(int n, int m, double balls) {
    const double mean = static_cast<double>(n) / m;
    const long double theta = (balls > mean) ? mean / (balls - mean) : 1.0L;
    const int top = static_cast<int>(std::min<double>(balls, n));
    EqualRangePairs e(n, m, top, [balls, theta](int c) {
      return theta * (static_cast<long double>(balls) - c) / (c + 1);
    });
    e.set_unit_from_terms();
    return e;
  }
  // The Dirichlet-multinomial with every alpha_i = alpha: P(N = c) is
  // proportional to prod_i (alpha)_{c_i} / c_i!, tilted the same way.
  static EqualRangePairs dirichlet(int n, int m, double alpha) {
    const double mean = static_cast<double>(n) / m;
    const long double theta = mean / (alpha + mean);
    EqualRangePairs e(n, m, n, [alpha, theta](int c) {
      return theta * (static_cast<long double>(alpha) + c) / (c + 1);
    });
    e.set_unit_from_terms();
    return e;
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
  // The terms t_c = F w_c / w_{k0} for c in [0, top] (0 beyond), from the
  // ratios of neighbours w_{c+1} / w_c = ratio(c), non-increasing in c, from
  // the mode k0 outwards in long double.
  template <typename Ratio>
  EqualRangePairs(int n, int m, int top, Ratio ratio) : n_(n), m_(m) {
    WorkMeter meter;
    k0_ = 0;
    while (k0_ < top && ratio(k0_) >= 1) ++k0_;
    meter.add(k0_);
    std::vector<long double> w(static_cast<size_t>(top) + 1, 0.0L);
    w[k0_] = 1;
    long double mass = 1;
    for (int c = k0_; c < top; ++c) {
      w[c + 1] = w[c] * ratio(c);
      mass += w[c + 1];
    }
    for (int c = k0_; c > 0; --c) {
      w[c - 1] = w[c] / ratio(c - 1);
      mass += w[c - 1];
    }
    meter.add(top);
    // Every term is carried times F, the rows of r cells times F^r: that
    // lifts the entries a point needs far above the double range's floor,
    // while the largest sums of m terms, at most (F sum_c w_c / w_k0)^m,
    // stay far below its top.  F is a power of two, so that carrying it is
    // exact.
    log_mass_ = std::log(static_cast<double>(mass));
    const double log_f = std::min(40.0, (600.0 - m * (log_mass_ + std::log(2.0))) / m);
    f_bits_ = static_cast<int>(std::max(log_f, 0.0) / std::log(2.0));
    t_.assign(static_cast<size_t>(n) + 1, 0.0);
    for (int c = 0; c <= top; ++c) t_[c] = static_cast<double>(std::ldexp(w[c], f_bits_));
    // Binomial coefficients C(r, u), r <= m, as doubles (exact: m is small).
    choose_.assign(static_cast<size_t>(m + 1) * (m + 1), 0.0);
    for (int r = 0; r <= m; ++r) {
      choose(r, 0) = 1;
      for (int u = 1; u <= r; ++u) choose(r, u) = choose(r, u - 1) * (r - u + 1) / u;
    }
  }

  // The unit of the points, K / F^m = exp(log_unit) 2^shift (as the law
  // gives it), and what an operation of row r that underflows can cost a
  // point, in that unit: 2^-1074 of an entry completes to at most C(m, r)
  // configurations, each with the terms of its other m - r cells, whose
  // total is at most (F sum_c w_c / w_k0)^(m - r).  (For the multinomial
  // that is 2^-1074 (P(Poisson(lambda) = k0) / F)^r of the Poisson world's
  // mass, which is at most 1 in all.)
  void set_unit(double log_unit, int shift) {
    log_unit_ = log_unit;
    shift_ = shift;
    const double log_cell = log_mass_ + f_bits_ * std::log(2.0);
    loss_.assign(static_cast<size_t>(m_) + 1, 0.0);
    for (int r = 0; r <= m_; ++r)
      loss_[r] = std::exp(std::log(choose(m_, r)) + (m_ - r) * log_cell + std::log(0x1p-1074));
  }

  // The unit from the terms themselves, 1 / Z with Z = sum over the
  // configurations of sum n of prod_i t_{c_i}, the coefficient of z^n in
  // (sum_c t_c z^c)^m: one cell at a time, each row kept to the sums that
  // can still reach n and to its entries above 2^-1000 of its largest (the
  // rest weigh less than that relative to Z, far below its rounding).
  // Z is a sum of positive terms, within a few ulps per cell; and the
  // terms' common relative errors cancel in the quotient.
  void set_unit_from_terms() {
    const int n = n_, m = m_;
    WorkMeter meter;
    int lo = 0, hi = n;
    while (lo < n && t_[lo] == 0) ++lo;
    while (hi > lo && t_[hi] == 0) --hi;
    std::vector<double> row(1, 1.0), next;  // row[q]: sum lo_r + q
    int row_lo = 0;
    for (int r = 1; r <= m; ++r) {
      // Sums of r cells that can still reach n with m - r more.
      const int s0 = std::max(row_lo + lo, n - (m - r) * hi);
      const int s1 = std::min(row_lo + static_cast<int>(row.size()) - 1 + hi, n - (m - r) * lo);
      if (s1 < s0) {
        set_unit(INFINITY, 0);
        return;
      }
      next.assign(static_cast<size_t>(s1 - s0) + 1, 0.0);
      for (int q = 0; q < static_cast<int>(row.size()); ++q) {
        const double x = row[q];
        if (x == 0) continue;
        const int s = row_lo + q;  // add one cell of count c: s + c in [s0, s1]
        const int c0 = std::max(lo, s0 - s), c1 = std::min(hi, s1 - s);
        if (c0 > c1) continue;
        add_scaled(next.data() + (s + c0 - s0), t_.data() + c0, x, c1 - c0 + 1);
        meter.add(c1 - c0 + 1);
      }
      // Trim to the entries above 2^-1000 of the largest.
      double big = 0;
      for (double v : next) big = std::max(big, v);
      int a = 0, b = static_cast<int>(next.size()) - 1;
      while (a < b && next[a] < big * 0x1p-1000) ++a;
      while (b > a && next[b] < big * 0x1p-1000) --b;
      row.assign(next.begin() + a, next.begin() + b + 1);
      row_lo = s0 + a;
    }
    const double z = (row_lo == n && !row.empty()) ? row[0] : 0.0;
    int e = 0;
    const double mant = std::frexp(z, &e);
    set_unit(z > 0 ? -std::log(mant) : INFINITY, -e);
  }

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
  int k0_ = 0, f_bits_ = 0;
  double log_mass_ = 0;  // log sum_c w_c / w_k0
  std::vector<double> t_;
  std::vector<double> choose_;
  std::vector<double> loss_;  // by row: a point's cost of one underflow
  double log_unit_ = 0;       // log K
  int shift_ = 0;             // K / F^m = K 2^shift_
};

}  // namespace tallyrank

#endif
