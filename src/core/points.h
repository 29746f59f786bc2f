// Point probabilities in saddle-point form: the binomial and the Poisson, to
// full relative precision at any size, and the two functions they are built
// from.  (The hypergeometric and beta-binomial points in laws.h are built
// from the same two.)
//
// Writing b(k; r, q) = C(r, k) q^k (1 - q)^(r - k), Stirling's series with its
// remainder kept exactly gives (Loader's saddle-point form)
//
//   log b(k; r, q) = stirlerr(r) - stirlerr(k) - stirlerr(r - k)
//                    - bd0(k, r q) - bd0(r - k, r (1 - q))
//                    - log(2 pi k (r - k) / r) / 2,
//
//   stirlerr(n) = log(n!) - log(sqrt(2 pi n) (n / e)^n)   (about 1 / (12 n)),
//   bd0(x, M)   = x log(x / M) + M - x                     (>= 0, the deviance).
//
// Every term is small or exactly what the answer is made of: no two large
// numbers cancel, unlike log-gamma differences, whose rounding error is
// eps * log(r!) and grows with r.  The relative error of b is a few ulps plus
// eps * (bd0 terms), that is a few ulps near the mode and at most eps * |log b|
// in the far tails, where that is the error of representing the exponent
// itself.  Both the count and the size are doubles holding whole numbers, so
// sizes beyond the int range cost nothing extra.
#ifndef TALLYRANK_CORE_POINTS_H
#define TALLYRANK_CORE_POINTS_H

#include <cmath>

namespace tallyrank {

// log(sqrt(2 pi))
const double kLogSqrt2Pi = 0.918938533204672741780329736406;
// log(2 pi)
const double kLog2Pi = 1.837877066409345483560659472811;

// stirlerr(n) for a whole number n >= 0 (stirlerr(0) = 0 by convention; it is
// never used at 0).  Up to 15 from log-gamma in extended precision, whose
// absolute error there (about 1e-18) is far below one ulp of the result's
// contribution; above 15 from the asymptotic series, whose first omitted term
// is below 2e-17 in absolute value at n = 16 and falls like n^-11.
inline double stirlerr(double n) {
  if (n <= 15.0) {
    static const long double* table = [] {
      static long double t[16];
      t[0] = 0.0L;
      for (int i = 1; i <= 15; ++i) {
        const long double x = i;
        t[i] = lgammal(x + 1.0L) - (x + 0.5L) * logl(x) + x -
               0.918938533204672741780329736406L;
      }
      return t;
    }();
    return static_cast<double>(table[static_cast<int>(n)]);
  }
  const double S0 = 1.0 / 12, S1 = 1.0 / 360, S2 = 1.0 / 1260, S3 = 1.0 / 1680,
               S4 = 1.0 / 1188;
  const double nn = n * n;
  if (n > 500) return (S0 - S1 / nn) / n;
  if (n > 80) return (S0 - (S1 - S2 / nn) / nn) / n;
  if (n > 35) return (S0 - (S1 - (S2 - S3 / nn) / nn) / nn) / n;
  return (S0 - (S1 - (S2 - (S3 - S4 / nn) / nn) / nn) / nn) / n;
}

// stirlerr(z) = log Gamma(z + 1) - (z + 1/2) log z + z - log sqrt(2 pi) for
// any real z > 0 (the shape parameters of the Dirichlet-multinomial are not
// whole numbers).  Above 15 the asymptotic series serves any real argument;
// below, log-gamma in extended precision, whose absolute error (about 1e-18
// times log Gamma(z + 1), which is below 30 there) is far below one ulp of
// the result's contribution; whole numbers use the table.
inline double stirlerr_real(double z) {
  if (z > 15.0 || z == std::floor(z)) return stirlerr(z);
  const long double x = z;
  return static_cast<double>(lgammal(x + 1.0L) - (x + 0.5L) * logl(x) + x -
                             0.918938533204672741780329736406L);
}

// bd0(x, M) for x >= 0, M > 0, given also the difference d = M - x: near
// x = M the series is summed from d itself, so that a difference far below x
// (a large shape parameter and a small count) keeps the digits that forming
// M - x would lose; away from it the plain form from M, which the caller
// computes directly, since x + d would lose M's digits when M is far below x.
inline double bd0_diff(double x, double M, double d) {
  if (x == 0) return M;
  if (std::fabs(d) < 0.1 * (x + M)) {
    double v = -d / (x + M);
    double s = -d * v;
    double ej = 2 * x * v;
    v = v * v;
    for (int j = 1; j < 1000; ++j) {
      ej *= v;
      const double s1 = s + ej / (2 * j + 1);
      if (s1 == s) return s1;
      s = s1;
    }
    return s;
  }
  return x * std::log(x / M) + M - x;
}

// bd0(x, M) = x log(x / M) + M - x for x >= 0, M > 0.  Near x = M the two
// parts cancel, so there it is summed as the series
//   bd0 = (x - M) v + 2 x sum_{j>=1} v^(2j+1) / (2j + 1),  v = (x - M) / (x + M),
// whose terms are all positive; its relative error is a few ulps.  (M - x is
// exact wherever the series is used, so this is bd0_diff with d = M - x.)
inline double bd0(double x, double M) { return bd0_diff(x, M, M - x); }

// log P(Bin(r, q) = k) for whole numbers 0 <= k <= r, 0 < q < 1, with the
// complement 1 - q passed separately (`q1`) so that a caller who knows it more
// accurately than 1 - q (a ratio of tail sums, say) keeps that accuracy.
// -Inf for k outside [0, r].
inline double log_binom_point(double k, double r, double q, double q1) {
  if (k < 0 || k > r) return -INFINITY;
  if (k == 0) {
    if (r == 0) return 0.0;
    return (q < 0.1) ? -bd0(r, r * q1) - r * q : r * std::log(q1);
  }
  if (k == r) return (q1 < 0.1) ? -bd0(r, r * q) - r * q1 : r * std::log(q);
  const double lc = stirlerr(r) - stirlerr(k) - stirlerr(r - k) - bd0(k, r * q) -
                    bd0(r - k, r * q1);
  const double lf = kLog2Pi + std::log(k) + std::log1p(-k / r);
  return lc - 0.5 * lf;
}

// g(x, M) = -log P(Poisson(M) = x) = log(x! e^M / M^x) for a whole x >= 0
// and M >= 0 (M > 0 when x > 0; +Inf for x > 0 and M = 0):
//   g(x, M) = stirlerr(x) + log(2 pi x) / 2 + bd0(x, M),   g(0, M) = M.
// Its parts are small or exactly what the answer is made of, so its error is
// a few ulps of max(1, g): the Poisson point has a few ulps of relative error
// near the mode and at most eps * g in the far tails.
inline double neg_log_poisson(double x, double M) {
  if (x == 0) return M;
  return stirlerr(x) + 0.5 * (kLog2Pi + std::log(x)) + bd0(x, M);
}

}  // namespace tallyrank

#endif
