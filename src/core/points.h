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

// stirlerr(x) at x = 0, 1/2, 1, ..., 15 (entry 2x), rounded to nearest from
// values computed once in 70-digit decimal arithmetic, from
//   log Gamma(k + 1) = log k!,
//   log Gamma(k + 3/2) = log(sqrt(pi) (1/2) (3/2) ... (k + 1/2)),
// and checked against the asymptotic series (10 terms) at 15, where the two
// agree to 2e-21.  Stored rather than computed at run time, so that the
// result does not depend on the platform's long double.
const double kStirlerrHalves[31] = {
    0.0,                        // 0: a place holder (stirlerr(0) is never used)
    1.5342640972002734529138394e-1,  // 0.5
    8.1061466795327258219670264e-2,  // 1
    5.4814121051917653896138702e-2,  // 1.5
    4.1340695955409294093822081e-2,  // 2
    3.3162873519936287485110510e-2,  // 2.5
    2.7677925684998339148789293e-2,  // 3
    2.3746163656297495971330279e-2,  // 3.5
    2.0790672103765093111522772e-2,  // 4
    1.8488450532673185230779357e-2,  // 4.5
    1.6644691189821192163194865e-2,  // 5
    1.5134973221917378873513837e-2,  // 5.5
    1.3876128823070747998745727e-2,  // 6
    1.2810465242920226924250655e-2,  // 6.5
    1.1896709945891770095055724e-2,  // 7
    1.1104559758206917326630755e-2,  // 7.5
    1.0411265261972096497478567e-2,  // 8
    9.7994161261588032983903734e-3,  // 8.5
    9.2554621827127329177286366e-3,  // 9
    8.7687001341393854629550473e-3,  // 9.5
    8.3305634333628712564693187e-3,  // 10
    7.9341145643140205472495625e-3,  // 10.5
    7.5736754879518407949720242e-3,  // 11
    7.2445543013203831795461966e-3,  // 11.5
    6.9428401072095298656641527e-3,  // 12
    6.6652470327076824423561809e-3,  // 12.5
    6.4089941880042070684396311e-3,  // 13
    6.1717122630394576475346048e-3,  // 13.5
    5.9513701127588477356244160e-3,  // 14
    5.7462165130101156820261025e-3,  // 14.5
    5.5547335519628013710386900e-3,  // 15
};

// The asymptotic series of stirlerr(z) = 1/(12 z) - 1/(360 z^3) + ... for
// any real z > 15, with as many terms as the size needs: the first omitted
// term (691 / (360360 z^11) up to 35) is below 2.2e-16 in absolute value for
// 15 < z <= 16 and below 1.1e-16 from 16 on, and below 3e-17 beyond 35.
inline double stirlerr_series(double z) {
  const double S0 = 1.0 / 12, S1 = 1.0 / 360, S2 = 1.0 / 1260, S3 = 1.0 / 1680,
               S4 = 1.0 / 1188;
  const double zz = z * z;
  if (z > 500) return (S0 - S1 / zz) / z;
  if (z > 80) return (S0 - (S1 - S2 / zz) / zz) / z;
  if (z > 35) return (S0 - (S1 - (S2 - S3 / zz) / zz) / zz) / z;
  return (S0 - (S1 - (S2 - (S3 - S4 / zz) / zz) / zz) / zz) / z;
}

// stirlerr(n) for a whole number n >= 0 (or a half-integer up to 15):
// stored up to 15 (correctly rounded), the series above it.
inline double stirlerr(double n) {
  if (n <= 15.0) return kStirlerrHalves[static_cast<int>(n + n)];
  return stirlerr_series(n);
}

// stirlerr(z) - stirlerr(z + 1) = (z + 1/2) log(1 + 1/z) - 1 for real z > 0.
// With u = 1 / (2 z + 1), (z + 1/2) log(1 + 1/z) = atanh(u) / u, so
//   stirlerr(z) - stirlerr(z + 1) = sum_{j >= 1} u^(2j) / (2j + 1),
// a series of positive terms (ratio at most 1/4 for z >= 1/2), summed to
// a few ulps.  Below 1/2 the closed form, as (z + 1/2)(log1p(z) - log z) - 1:
// its two logs are positive and its value is above 0.098, so the
// subtraction loses at most a few bits, an absolute error of a few ulps of 1.
inline double stirlerr_step(double z) {
  if (z < 0.5) return (z + 0.5) * (std::log1p(z) - std::log(z)) - 1.0;
  const double u = 1.0 / (2.0 * z + 1.0), u2 = u * u;
  double term = u2, sum = 0.0;
  for (int j = 1; j < 100; ++j) {
    const double next = sum + term / (2 * j + 1);
    if (next == sum) break;
    sum = next;
    term *= u2;
  }
  return sum;
}

// stirlerr(z) = log Gamma(z + 1) - (z + 1/2) log z + z - log sqrt(2 pi) for
// any real z > 0 (the shape parameters of the Dirichlet-multinomial are not
// whole numbers).  Whole and half-integer z use stirlerr; a real z <= 15 is
// stepped up by ones past 15,
//   stirlerr(z) = sum_{i < k} stirlerr_step(z + i) + stirlerr(z + k),
// a sum of positive terms.  Measured against log-gamma in extended
// precision: absolute error at most 3.1e-16 for z >= 1/2 (the series' omitted
// term at 15 < z + k <= 16, plus a few ulps of each step), at most 6e-16
// below (the closed-form step), and relative error at most 4e-16 where the
// value exceeds 1 (z below about 0.1).  The absolute error is what matters
// where it enters the logarithm of a probability.  It uses no log-gamma, so
// it does not depend on the platform's long double.
inline double stirlerr_real(double z) {
  if (z > 15.0 || z + z == std::floor(z + z)) return stirlerr(z);
  double sum = 0.0;
  for (; z <= 15.0; z += 1.0) sum += stirlerr_step(z);
  return sum + stirlerr_series(z);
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
