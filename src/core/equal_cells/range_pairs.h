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
#include <limits>
#include <type_traits>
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
    // The ratios (alpha + c) / (c + 1) fall with c only for alpha >= 1:
    // below, the terms are log-convex, and far_floors' bounds need them
    // log-concave.
    e.log_concave_ = alpha >= 1;
    return e;
  }

  // P(min = a, max = v) added to point[v] for v in [a, top], with its bound
  // on the error besides rounding added to err[v]; `bound(v)` is the log of
  // a bound on P(min = a, max = v), taken where a count's term underflowed.
  template <typename Bound>
  void floor(int a, int top, std::vector<ScaledSum>& point, std::vector<ScaledSum>& err,
             Bound bound) const {
    floor_in<double>(a, top, t_, point, err, bound);
  }

  // The same floor in long double, for points below the double range.
  // floor()'s one error besides rounding is its underflows, each of 2^-1074
  // of an entry; far below the double range they are bounded by more than
  // the points themselves (at n = 600 over 6 cells, from about e^-700 on).
  // Where long double reaches further (x86's extended format to 2^-16445)
  // the same sums lose only its far smaller underflows.  It costs several
  // times floor() (no vector arithmetic), and serves the points that
  // floor() leaves uncertain when logarithms are wanted.
  static constexpr bool kWideReaches =
      std::numeric_limits<long double>::min_exponent < std::numeric_limits<double>::min_exponent;
  template <typename Bound>
  void wide_floor(int a, int top, std::vector<ScaledSum>& point, std::vector<ScaledSum>& err,
                  Bound bound) const {
    floor_in<long double>(a, top, wide_t_, point, err, bound);
  }

 private:
  static double log_of(double v) { return std::log(v); }
  static double log_of(long double v) { return ld_log(v); }
  // y[q] += x w[q] for q < len (add_scaled in double).
  template <typename T>
  static void scaled_add(T* y, const T* w, T x, int len) {
    if constexpr (std::is_same<T, double>::value) {
      add_scaled(y, w, x, len);
    } else {
      for (int q = 0; q < len; ++q) y[q] += x * w[q];
    }
  }

  // floor() in the arithmetic T, over the terms t (t_ or wide_t_).
  template <typename T, typename Bound>
  void floor_in(int a, int top, const std::vector<T>& t, std::vector<ScaledSum>& point,
                std::vector<ScaledSum>& err, Bound bound) const {
    const int n = n_, m = m_;
    if (top < a) return;
    std::vector<T> value(static_cast<size_t>(top - a) + 1, 0);  // in units K / F^m
    if (static_cast<long long>(m) * a > n) return;
    const int S = n - m * a;  // the trials above the floor in every cell
    const T ta = t[a];
    WorkMeter meter;
    if (S == 0) {  // every count at a
      value[0] = 1;
      for (int i = 0; i < m; ++i) value[0] *= ta;
    }
    // Rows r = 0..m-2: row r holds A_r at s = lo_r + q, lo_r = r (a + 1).
    const int last = std::min(top, n - (m - 1) * a);
    if (last <= a) {
      finish(a, top, t, value, std::vector<double>(static_cast<size_t>(m) + 1, 0.0), point, err,
             bound);
      return;
    }
    const int words = static_cast<int>(sizeof(T) / sizeof(double));
    check_row_memory(n, m * words, S + 1.0);
    std::vector<std::vector<T>> A(static_cast<size_t>(std::max(m - 1, 1)));
    for (int r = 0; r <= m - 2; ++r) {
      const int len = S - r + 1;  // [r (a + 1), cap_r]
      A[r].assign(static_cast<size_t>(std::max(len, 0)), 0);
    }
    A[0][0] = 1;  // no cells: sum 0
    // The read's weights C(m, i) t_a^i for the m - i cells above the floor.
    std::vector<T> read(static_cast<size_t>(m), 0);
    {
      T w = 1;
      for (int i = 1; i < m; ++i) {
        w *= ta;
        read[m - i] = static_cast<T>(choose(m, i)) * w;
      }
    }
    std::vector<T> D(static_cast<size_t>(S) + 1), th(static_cast<size_t>(m) + 1);
    std::vector<double> ops(static_cast<size_t>(m) + 1, 0.0);
    for (int h = a + 1; h <= last; ++h) {
      const int rise = h - a;
      th[0] = 1;
      for (int u = 1; u <= m; ++u) th[u] = th[u - 1] * t[h];
      T at_h = 0;
      // Descending r: D_r uses the rows below r before this ceiling adds to them.
      for (int r = m - 1; r >= 1; --r) {
        const int lo = r * (a + 1);
        const int cap = n - (m - r) * a;
        const int keep = (r <= m - 2) ? cap - (rise + 1) : lo - 1;  // rows kept up to here
        // The entries of D_r wanted: [lo, keep] and cap.
        T at_cap = 0;
        const int width = keep - lo + 1;
        if (width > 0) std::fill(D.begin(), D.begin() + width, T(0));
        for (int u = 1; u <= r; ++u) {
          const T w = static_cast<T>(choose(r, u)) * th[u];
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
            scaled_add(D.data() + (s0 - lo), A[r - u].data() + (s0 - shift - rlo), w,
                       keep - s0 + 1);
            ops[r] += keep - s0 + 1;
          }
        }
        ops[r] += r;
        ops[m] += 1;
        if (width > 0) {
          T* row = A[r].data();
          for (int q = 0; q < width; ++q) row[q] += D[q];
          meter.add(static_cast<long long>(r) * width);
        }
        at_h += read[r] * at_cap;
      }
      value[h - a] = at_h;
      meter.add(m);
    }
    finish(a, top, t, value, ops, point, err, bound);
  }

 public:
  // The pairs far_floors holds at once (16 bytes each).
  static constexpr double kFarBuffer = 2e6;

  // The floor below which far_floors serves: the largest a with
  // m sum_{c <= a} t_c at most 2^-72 of the largest term.  Below it the
  // counts other than the smallest lie above the floor but for a weight far
  // below the points' rounding (see far_floors).  The pass costs about as
  // much as the widest floor and pays only where it replaces many (at n =
  // 1000 over 10 cells, 17 floors below the cut, it cost 20% more than
  // those floors one by one): 0 below kFarFloors floors.
  static const int kFarFloors = 48;
  int far_cut() const {
    if (!log_concave_) return 0;
    long double below = 0, top = 0;
    for (double t : t_) top = std::max<long double>(top, t);
    int a = 0;
    for (int c = 0; c < k0_; ++c) {
      below += t_[c];
      if (m_ * below > top * 0x1p-72L) break;
      a = c + 1;
    }
    return a >= kFarFloors ? a : 0;
  }

  // The floors a in [a_lo, a_c) at once: P(min = a, max = v) added to
  // sum[v - a] for v in (a, top], with its bound on the error besides
  // rounding added to err[v - a], for the floors that certify (marked in
  // `taken`; the others are left to floor()).  The other counts are split
  // at a_c: those above it are r cells in (a_c, v] with one at v, D_r^v;
  // those in (a, a_c] are k cells of weight Q_k, so
  //   P(min = a, max = v) = K sum_i C(m, i) t_a^i
  //       sum_k C(m - i, k) sum_s Q_k(s) D_{m-i-k}^v(n - i a - s).
  // One pass over the ceilings v with the floor a_c gives every D at every
  // sum, so the term k = 0 of every floor is an entry read.  The term k = 1
  // is summed over the kNear counts just below a_c, where its weight lies
  // (the terms t_c fall fast below the body), and the rest of it and the
  // terms k >= 2 are bounded: Q_k has total weight T^k (T the terms' sum
  // over the counts concerned) and its sums lie in a window, so a term is at
  // most C(m - i, k) T^k times the largest entry of D_{m-i-k}^v over the
  // window moved down.  D's term of one cell at v is r t_v times a row of
  // r - 1 cells, which is log-concave (a convolution of Poisson terms over
  // an interval), so its largest entry over a window is at an end or at the
  // row's peak; the terms of two or more cells at v are bounded by their
  // suffix maxima.  Where the range is far out in its upper tail the other
  // counts give up trials to the two extremes and come down towards a_c:
  // there the bound grows, and the floors it does not certify go to
  // floor().  `rest` bounds the other floors' terms per d (logs), `logs`
  // whether points below the normal range need a certificate, `bound(a,
  // v)` the log of a bound on P(min = a, max = v), taken where a term
  // underflowed.
  //
  // Cost: one floor's pass (rows as wide as the sums the lowest floor
  // reads, about n - r a_c), plus m^2 (kNear + m) / 2 operations per pair;
  // at n = 1e4 over 10 cells the 692 floors below a_c = 692 take about 2 s,
  // against 66 s one at a time.
  //
  // Accuracy: each value as floor()'s (sums of positive terms, a few ulps
  // per ceiling), with the bounds above counted in err; a floor is taken
  // only where they are within 2^-54 of its values plus 2^-64 of the pass's
  // part of each point.
  template <typename Bound>
  void far_floors(int a_lo, int a_c, int top, const std::vector<double>& rest, bool logs,
                  std::vector<ScaledSum>& sum,
                  std::vector<ScaledSum>& err, std::vector<char>& taken, Bound bound) const {
    const int n = n_, m = m_;
    top = std::min(top, n);
    if (a_lo >= a_c || top <= a_c || m < 2) return;
    const int kNear = 32;
    // Every floor's values and bounds, in units of K / F^m, until the floor
    // is known to certify (buffer of at most kFarBuffer pairs, else no
    // floor is taken here).
    const int H = top - a_c;
    if (static_cast<double>(a_c - a_lo) * H > kFarBuffer) return;
    check_row_memory(n, 2, static_cast<double>(a_c - a_lo) * H);
    std::vector<double> val(static_cast<size_t>(a_c - a_lo) * H, 0.0), bnd(val.size(), 0.0);
    WorkMeter meter;
    // Row r: sums [lo_r, hi_r], lo_r = r (a_c + 1), hi_r = n - (m - r) a_lo
    // (the largest read, at the lowest floor).
    std::vector<int> lo(static_cast<size_t>(m)), hi(static_cast<size_t>(m));
    for (int r = 0; r < m; ++r) {
      lo[r] = r * (a_c + 1);
      hi[r] = n - (m - r) * a_lo;
    }
    double width = 0;
    for (int r = 0; r < m; ++r) width += std::max(hi[r] - lo[r] + 1, 0);
    check_row_memory(n, 3, width);
    auto len = [&](int r) { return std::max(hi[r] - lo[r] + 1, 0); };
    std::vector<std::vector<double>> A(static_cast<size_t>(m)), D(static_cast<size_t>(m)),
        tail(static_cast<size_t>(m));
    for (int r = 0; r < m; ++r) {
      A[r].assign(static_cast<size_t>(len(r)), 0.0);
      D[r].assign(static_cast<size_t>(len(r)), 0.0);
      tail[r].assign(static_cast<size_t>(len(r)) + 1, 0.0);
    }
    if (len(0) > 0) A[0][0] = 1.0;  // no cells: sum 0
    // Per floor: the weights C(m, i) t_a^i (0 where they underflow, their
    // terms then bounded) and T = sum over (a, a_c] of t_c.
    const int F = a_c - a_lo;
    std::vector<double> w(static_cast<size_t>(F) * m, 0.0), T(static_cast<size_t>(F), 0.0);
    std::vector<double> wb(w.size(), 0.0), Tk(w.size(), 0.0), lw(w.size(), 0.0);
    std::vector<char> lost(static_cast<size_t>(F), 0);
    // below[c - a_lo]: the terms' sum over [a_lo, c], from the smallest up
    // (so that a difference of two is free of cancellation: the terms rise).
    std::vector<long double> below(static_cast<size_t>(F) + 1, 0.0L);
    for (int c = a_lo; c <= a_c; ++c) below[c - a_lo] = (c > a_lo ? below[c - 1 - a_lo] : 0.0L) + t_[c];
    {
      long double run = 0;
      for (int a = a_c - 1; a >= a_lo; --a) {
        run += t_[a + 1];
        T[a - a_lo] = static_cast<double>(run);
        // A power below the normal range is inexact: its term is bounded
        // instead, by wb (from the logarithm, above the true weight by its
        // relative rounding and the smallest subnormal); so are T^k.
        double p = 1;
        const double lt = std::log(t_[a]), lT = std::log(T[a - a_lo]);
        for (int i = 1; i < m; ++i) {
          const size_t at = static_cast<size_t>(a - a_lo) * m + i;
          p *= t_[a];
          if (!(p >= DBL_MIN)) p = 0;
          w[at] = choose(m, i) * p;
          lw[at] = std::log(choose(m, i)) + i * lt;
          wb[at] = (p > 0) ? w[at] : 1.0001 * std::exp(lw[at]) + 0x1p-1074;
          Tk[at] = 1.0001 * std::exp(i * lT) + 0x1p-1074;
          if (p == 0 && i == 1) lost[a - a_lo] = 1;
        }
      }
    }
    std::vector<double> th(static_cast<size_t>(m) + 1);
    std::vector<int> peak(static_cast<size_t>(m), 0);
    std::vector<double> ops(static_cast<size_t>(m), 0.0);  // multiply-adds into each row
    for (int h = a_c + 1; h <= top; ++h) {
      th[0] = 1;
      for (int u = 1; u <= m; ++u) th[u] = th[u - 1] * t_[h];
      // The peaks of the rows before this ceiling: each is log-concave (a
      // convolution of Poisson terms over an interval), so its largest
      // entry over a window is at an end of the window or at the peak.
      for (int r = 0; r <= m - 2; ++r) {
        int p = 0;
        for (int q = 1; q < len(r); ++q)
          if (A[r][q] > A[r][p]) p = q;
        peak[r] = lo[r] + p;
        meter.add(len(r));
      }
      // D_r over its whole row, from the rows before this ceiling: first
      // the terms of two or more cells at h, whose suffix maxima bound
      // them, then the term of one.
      for (int r = 1; r < m; ++r) {
        std::fill(D[r].begin(), D[r].end(), 0.0);
        for (int u = r; u >= 1; --u) {
          if (u == 1) {
            double mx = 0;
            for (int q = len(r) - 1; q >= 0; --q) tail[r][q] = mx = std::max(mx, D[r][q]);
            meter.add(len(r));
          }
          const double wu = choose(r, u) * th[u];
          const int shift = u * h;
          const int s0 = std::max(lo[r], lo[r - u] + shift);
          const int s1 = std::min(hi[r], hi[r - u] + shift);
          if (s0 > s1) continue;
          if (!(wu > 0)) {  // underflowed: each product lost is counted
            ops[r] += s1 - s0 + 1;
            continue;
          }
          add_scaled(D[r].data() + (s0 - lo[r]), A[r - u].data() + (s0 - shift - lo[r - u]), wu,
                     s1 - s0 + 1);
          ops[r] += s1 - s0 + 1;
          meter.add(s1 - s0 + 1);
        }
      }
      auto at = [&](const std::vector<std::vector<double>>& row, int r, int s) {
        return (s >= lo[r] && s <= hi[r]) ? row[r][s - lo[r]] : 0.0;
      };
      auto tail_from = [&](int r, int s) {
        if (s > hi[r]) return 0.0;
        return tail[r][std::max(s, lo[r]) - lo[r]];
      };
      // A bound on D_r over the sums [s0, s1]: one cell at h, r t_h times
      // the row of r - 1 cells over the window moved down by h, plus the
      // suffix maximum of the terms of two or more (a relative 1e-4 covers
      // the rounding of the entries compared).
      auto window = [&](int r, int s0, int s1) {
        const int q = r - 1;
        const int y0 = std::max(s0 - h, lo[q]), y1 = std::min(s1 - h, hi[q]);
        double one = 0;
        if (y0 <= y1) {
          const int p = std::min(std::max(peak[q], y0), y1);
          one = std::max(std::max(A[q][y0 - lo[q]], A[q][y1 - lo[q]]), A[q][p - lo[q]]);
        }
        return 1.0001 * (r * th[1] * one) + tail_from(r, s0);
      };
      // Reads and bounds per floor.
      for (int a = a_lo; a < a_c && h - a <= n; ++a) {
        const double* wa = w.data() + static_cast<size_t>(a - a_lo) * m;
        const double* wba = wb.data() + static_cast<size_t>(a - a_lo) * m;
        const double* tka = Tk.data() + static_cast<size_t>(a - a_lo) * m;
        const double* lwa = lw.data() + static_cast<size_t>(a - a_lo) * m;
        double v = 0, e = 0;
        for (int i = 1; i < m; ++i) {
          const int s = n - i * a;
          const double wi = wba[i];
          if (wa[i] > 0) {
            v += wa[i] * at(D, m - i, s);
          } else {
            // An underflowed weight: its term from the logarithms.
            const double x = at(D, m - i, s);
            if (x > 0) e += 1.0001 * std::exp(lwa[i] + std::log(x)) + 0x1p-1074;
          }
          if (i <= m - 2) {
            // One cell in (a, a_c]: exactly for the kNear counts below a_c
            // (where its terms lie: t_c falls fast below the body), the rest
            // bounded.
            const int c0 = std::max(a + 1, a_c - kNear + 1);
            const int r = m - i - 1;
            double one = 0;
            for (int c = c0; c <= a_c; ++c) one += t_[c] * at(D, r, s - c);
            v += wi * (m - i) * one;
            if (c0 > a + 1) {
              // Terms below the double range count 2^-1074 each.
              const double rest = 1.0001 * static_cast<double>(below[c0 - 1 - a_lo] - below[a - a_lo]) +
                                  (c0 - 1 - a) * 0x1p-1074;
              e += wi * (m - i) * rest * window(r, s - (c0 - 1), s - (a + 1));
            }
            meter.add(a_c - c0 + 1);
          }
          for (int k = 2; k <= m - i - 1; ++k)
            e += wi * choose(m - i, k) * tka[k] * window(m - i - k, s - k * a_c, s - k * (a + 1));
        }
        meter.add(m * m / 2);
        const size_t q = static_cast<size_t>(a - a_lo) * H + (h - a_c - 1);
        val[q] = v;
        bnd[q] = e;
      }
      for (int r = 1; r <= m - 2; ++r) {
        double* row = A[r].data();
        const double* dr = D[r].data();
        for (int q = 0; q < len(r); ++q) row[q] += dr[q];
        meter.add(len(r));
      }
    }
    // A floor is taken when each of its pairs' bounds is within 2^-54 of
    // its value plus 2^-64 of the pass's part of the range point it adds to
    // (so that a few thousand floors' bounds stay far inside the
    // tolerance).  A floor where the other counts come near a_c (in the
    // far upper tail of the range, where they give up trials to the two
    // extremes) is left to the per-floor method.  The underflows, 2^-1074
    // of an entry each, complete to configurations of bounded total weight
    // over all the pass's reads together (set_unit): their bound is added
    // once to every point.
    // Without logs, a point certainly below the normal range needs no
    // certificate: the pass's values with their bounds and `rest`, the
    // caller's bound on the other floors' terms (logs), bound it.
    const double unit = log_unit_ + shift_ * kLn2;
    std::vector<char> free(static_cast<size_t>(n) + 1, 0);
    if (!logs) {
      std::vector<ScaledSum> up(static_cast<size_t>(n) + 1);
      for (int a = a_lo; a < a_c; ++a)
        for (int h = a_c + 1; h <= top && h - a <= n; ++h) {
          const size_t q = static_cast<size_t>(a - a_lo) * H + (h - a_c - 1);
          up[h - a].add(val[q] + bnd[q], unit);
          if (lost[a - a_lo] || !(t_[h] > 0)) up[h - a].add_log(bound(a, h));
        }
      for (int d = 0; d <= n; ++d)
        free[d] = log_add(up[d].log(), rest[d]) < std::log(0.5 * DBL_MIN);
      meter.add(val.size());
    }
    // The pass's values summed per point, a lower bound on each point.
    std::vector<double> low(static_cast<size_t>(n) + 1, 0.0);
    for (int a = a_lo; a < a_c; ++a)
      for (int h = a_c + 1; h <= top && h - a <= n; ++h)
        low[h - a] += val[static_cast<size_t>(a - a_lo) * H + (h - a_c - 1)];
    meter.add(val.size());
    bool any = false;
    for (int a = a_lo; a < a_c; ++a) {
      bool good = true;
      for (int h = a_c + 1; h <= top && h - a <= n && good; ++h) {
        const size_t q = static_cast<size_t>(a - a_lo) * H + (h - a_c - 1);
        good = bnd[q] <= 0x1p-54 * val[q] + 0x1p-64 * low[h - a] || free[h - a];
      }
      meter.add(H);
      if (!good) continue;
      taken[a] = 1;
      any = true;
      for (int h = a_c + 1; h <= top && h - a <= n; ++h) {
        const size_t q = static_cast<size_t>(a - a_lo) * H + (h - a_c - 1);
        const int d = h - a;
        const double y = std::ldexp(val[q], shift_);
        if (y >= DBL_MIN) sum[d].add(y, log_unit_);
        else sum[d].add(val[q], unit);
        err[d].add(bnd[q], unit);
        if (lost[a - a_lo] || !(t_[h] > 0)) err[d].add_log(bound(a, h));
      }
    }
    double uf = 0;
    for (int r = 1; r < m; ++r) uf += ops[r] * loss_[r];
    if (any)
      for (int d = 1; d <= std::min(n, top - a_lo); ++d) err[d].add(uf, unit);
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
    wide_t_.assign(static_cast<size_t>(n) + 1, 0.0L);
    for (int c = 0; c <= top; ++c) {
      wide_t_[c] = ld_ldexp(w[c], f_bits_);
      t_[c] = static_cast<double>(wide_t_[c]);
    }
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
    reach_.assign(static_cast<size_t>(m_) + 1, 0.0);
    for (int r = 0; r <= m_; ++r) {
      reach_[r] = std::exp(std::log(choose(m_, r)) + (m_ - r) * log_cell);
      loss_[r] = reach_[r] * 0x1p-1074;
    }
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
  // In long double a value goes over as its mantissa (rounded to double,
  // half an ulp) and its exponent, and the underflows cost 2^-16445 (the
  // format's smallest step) where 2^-1074 above.
  template <typename T, typename Bound>
  void finish(int a, int top, const std::vector<T>& t, const std::vector<T>& value,
              const std::vector<double>& ops, std::vector<ScaledSum>& point,
              std::vector<ScaledSum>& err, Bound bound) const {
    // The underflows, in units of K / F^m times the format's smallest step.
    double uf = 0;
    for (int r = 0; r <= m_; ++r) uf += ops[r] * reach_[r];
    const double log_step = log_of(std::numeric_limits<T>::denorm_min());
    const T ta = t[a];
    for (int v = a; v <= top; ++v) {
      const T x = value[v - a];
      if (std::is_same<T, double>::value) {
        const double y = std::ldexp(static_cast<double>(x), shift_);
        if (y >= DBL_MIN) point[v].add(y, log_unit_);
        else point[v].add(static_cast<double>(x), log_unit_ + shift_ * kLn2);
      } else if (x > 0) {
        long long e = 0;
        const double mant = static_cast<double>(ld_frexp(x, e));
        point[v].add(mant, log_unit_ + (shift_ + static_cast<double>(e)) * kLn2);
      }
      err[v].add(uf, log_unit_ + shift_ * kLn2 + log_step);
      if (!(ta > 0) || !(t[v] > 0)) err[v].add_log(bound(v));
    }
  }

  int n_, m_;
  int k0_ = 0, f_bits_ = 0;
  bool log_concave_ = true;  // the terms t_c (the multinomial's and the urn's are)
  double log_mass_ = 0;  // log sum_c w_c / w_k0
  std::vector<double> t_;
  std::vector<long double> wide_t_;  // t_ in long double, where t_ may underflow
  std::vector<double> choose_;
  std::vector<double> loss_;   // by row: a point's cost of one underflow
  std::vector<double> reach_;  // loss_ over 2^-1074: the configurations an entry completes to
  double log_unit_ = 0;       // log K
  int shift_ = 0;             // K / F^m = K 2^shift_
};

}  // namespace tallyrank

#endif
