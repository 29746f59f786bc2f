// The whole distribution of the largest or the smallest count over m equal
// cells of the multinomial, by Poissonisation around a few base levels.
//
// With the counts as independent Poisson counts conditioned on their sum n,
// split the cells of a configuration whose largest count is x by a base
// level b < x: J cells lie in (b, x] (at least one of them at x), the other
// m - J at or below b.  So
//   P(max = x) = sum_J C(m, J) sum_s R_J(s) H_J(n - s) / P(sum of m cells = n),
//   R_J = a^{*(m - J)}, a the Poisson terms on [0, b],
//   H_J = J cells in (b, x], at least one at x,
// every term positive.  The rows R_J depend on the base only: computed once
// (a doubling for m - Jc cells, then one cell at a time down to J = 1), they
// serve every x of the base's range, each of which only adds its short
// rows H_J (J cells of a few values each) and one dot product per J.  The
// smallest count is the mirror image (b > x, the J cells in [x, b)).
//
// Each base takes its own Poisson mean rho * lambda (lambda = n / m): the
// mean that puts the expected sum of m cells, each held to the range of its
// x values, at n, so that the rows' mass lies where the dot products read
// them and a pruning cut relative to the result serves all of them.  Any
// mean gives the same conditional law: a configuration's terms under
// rho * lambda are those under lambda times rho^{sum - m k0} (k0 = floor(n /
// m)), the same factor rho^{n - m k0} for every configuration of sum n.
// The cells' terms are ratios to P(Poisson(lambda) = k0), walked in long
// double, and the rows keep exact binary exponents, so that the common
// factor exp(m log P(Poisson(lambda) = k0) - log P(Poisson(n) = n)) is the
// only inexact constant between the bases: the caller scales the points of
// all bases by one factor so that the distribution sums to 1.
//
// Certificate: a row's pruned mass (at the ends of its window, as in the
// sweep) bounds its error in the mass of the Poisson world; the J terms not
// summed are bounded by Young's inequality, ||R_J||_inf ||H_J||_1 <=
// max(a) |a|^(m-J-1) J t(x) |h|^(J-1) (t(x) the term at x, h the terms
// between b and x).  A point passes when both are within half the
// tolerance of it; those that fail after a few lower cuts are left to the
// caller's other routes.
//
// Accuracy: each cell term within an ulp of its ratio (walked in long
// double: 1e-19 a step with 80 bits, an ulp a step where long double is
// double), a few ulps per convolution level (log2 m + Jc + J levels, tens
// to a few hundred), the certified pruning bound (1e-15); besides, the
// common factor's error, which the caller's normalisation removes.
// Measured: tails within 3e-14 of the doubling's single values at n = 1e4
// over 100 cells, within 1e-14 at n = 2e4 over 1000; a point of e^-1302
// (n = 2000 over 1000 cells, every count 2) within 2e-16 of its closed form
// in the log.
#ifndef TALLYRANK_CORE_EQUAL_CELLS_WHOLE_EXTREMES_H
#define TALLYRANK_CORE_EQUAL_CELLS_WHOLE_EXTREMES_H

#include "../general.h"
#include "exact_rows.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace tallyrank {
namespace equi_whole {

// Poisson(mu) terms over [a, b] relative to the largest of them, by the
// ratios of neighbours from the most probable count in [a, b] outwards;
// only the counts within 40 standard deviations (and 40) of it, beyond which
// the terms are below e^-800 of it.  For the bases' choices only, which
// need a few digits.
struct TermSpan {
  int a = 0;
  std::vector<double> t;
};
inline TermSpan relative_terms(double mu, int a, int b) {
  TermSpan s;
  if (a > b) return s;
  const int mode = static_cast<int>(std::min<double>(std::floor(mu), 2147483000.0));
  const int k0 = std::min(std::max(mode, a), b);
  const int reach = static_cast<int>(40 * std::sqrt(std::max(mu, 1.0)) + 40);
  const int lo = std::max(a, k0 - reach), hi = std::min<long long>(b, static_cast<long long>(k0) + reach);
  s.a = lo;
  s.t.assign(static_cast<size_t>(hi - lo + 1), 0.0);
  s.t[static_cast<size_t>(k0 - lo)] = 1;
  double t = 1;
  for (int k = k0; k < hi; ++k) s.t[static_cast<size_t>(k + 1 - lo)] = (t *= mu / (k + 1));
  t = 1;
  for (int k = k0; k > lo; --k) s.t[static_cast<size_t>(k - 1 - lo)] = (t *= k / mu);
  return s;
}

// Conditional mean of Poisson(mu) given N <= x (largest) or N >= x.
inline double truncated_mean(double mu, int n, int x, bool largest) {
  const TermSpan s = largest ? relative_terms(mu, 0, x) : relative_terms(mu, x, n);
  double w = 0, wk = 0;
  for (size_t i = 0; i < s.t.size(); ++i) {
    w += s.t[i];
    wk += s.t[i] * (s.a + static_cast<double>(i));
  }
  return wk / w;
}

// The share of the cells held to <= x (largest) or >= x whose count lies
// beyond b: P(b < N <= x | N <= x) or P(x <= N < b | N >= x).
inline double share_beyond(double mu, int n, int b, int x, bool largest) {
  const TermSpan s = largest ? relative_terms(mu, 0, x) : relative_terms(mu, x, n);
  double all = 0, in = 0;
  for (size_t i = 0; i < s.t.size(); ++i) {
    const int k = s.a + static_cast<int>(i);
    all += s.t[i];
    if (largest ? k > b : k < b) in += s.t[i];
  }
  return all > 0 ? in / all : 1.0;
}

// log P(N <= x) (largest) or log P(N >= x) for N ~ Poisson(mu), to a few
// digits.
inline double log_poisson_side(double mu, int n, int x, bool largest) {
  if (largest ? x < 0 : x > n) return -INFINITY;
  const TermSpan s = largest ? relative_terms(mu, 0, x) : relative_terms(mu, x, n);
  const int k0 = static_cast<int>(std::min<double>(std::max<double>(std::floor(mu), s.a), s.a + s.t.size() - 1.0));
  double w = 0;
  for (double v : s.t) w += v;
  return std::log(w) - neg_log_poisson(k0, mu);
}

// log rho such that m cells of Poisson(rho lambda), each held to <= x
// (largest) or >= x, have an expected sum of n: bisection, capped at
// |log rho| <= 12 where no mean reaches n (x at n / m itself).
inline double tilt_for(int n, int m, double lambda, int x, bool largest, WorkMeter& meter) {
  const double target = static_cast<double>(n) / m;
  double a = largest ? 0.0 : -12.0, b = largest ? 12.0 : 0.0;
  const double terms = 80 * std::sqrt(std::max(lambda, 1.0)) + 80;
  for (int it = 0; it < 40; ++it) {
    meter.add(static_cast<long long>(terms));
    const double c = 0.5 * (a + b);
    const double mean = truncated_mean(lambda * std::exp(c), n, x, largest);
    if (mean < target) a = c;  // the mean grows with rho
    else b = c;
  }
  return 0.5 * (a + b);
}

// What one base gives: per x of its range, log P(extreme = x) in the common
// unit, whether it passed, and for those that failed log(error / allowed).
struct BaseOutcome {
  std::vector<double> log_point, log_deficit;
  std::vector<char> passed;
};

struct Setup {
  int n, m, k0, r;  // r = n - m k0
  bool largest;
  double lambda, log_A;  // lambda = n / m, log P(Poisson(lambda) = k0)
  long long g_exp;       // the common factor exp(G) = 2^g_exp exp(g_frac)
  double g_frac;
  double tol;
};

// C(m, J) for J = 0..m as long double mantissas with exact exponents, and
// their logarithms (for the bounds).
struct Binomials {
  std::vector<long double> v;
  std::vector<long long> e;
  std::vector<double> lg;
  explicit Binomials(int m)
      : v(static_cast<size_t>(m) + 1), e(static_cast<size_t>(m) + 1), lg(static_cast<size_t>(m) + 1) {
    long double c = 1.0L;
    long long ce = 0;
    for (int J = 0; J <= m; ++J) {
      if (J > 0) {
        long long k;
        c = ld_frexp(c * (m - J + 1) / J, k);
        ce += k;
      }
      v[J] = c;
      e[J] = ce;
      lg[J] = std::log(static_cast<double>(c)) + ce * kLn2;
    }
  }
  double log(int J) const { return lg[J]; }
};

// One base b serving x in [xa, xb] (x > b for the largest count, x < b for
// the smallest) under the Poisson mean exp(log_rho) lambda, its rows cut so
// that a point of exp(log_small) in that Poisson world passes (J up to Jc).
inline BaseOutcome run_base(const Setup& S, const Binomials& C, int b, int xa, int xb,
                            double log_rho_wanted, int Jc, double log_small) {
  const int n = S.n, m = S.m;
  const bool up = S.largest;
  const int nx = xb - xa + 1;
  BaseOutcome out;
  out.log_point.assign(static_cast<size_t>(nx), -INFINITY);
  out.log_deficit.assign(static_cast<size_t>(nx), INFINITY);
  out.passed.assign(static_cast<size_t>(nx), 0);
  WorkMeter meter;
  // The mean is lambda times the double rho, and rho's logarithm that of
  // the double: the factor rho^(n - m k0) below is then the walk's own.
  const double rho = std::exp(log_rho_wanted);
  const double log_rho = std::log(rho);
  const long double mu = static_cast<long double>(S.lambda) * rho;
  // A cell's term under mu is its walked ratio r(k) times exp(s0):
  // r(k) = rho^(k - k0) P_lambda(k) / P_lambda(k0).
  const double s0 = S.log_A + S.k0 * log_rho - S.lambda * std::expm1(log_rho);
  const double log_tol = std::log(0.25 * S.tol);
  // Walk r(k) from k0: wholly over the cells between b and x, and over the
  // base side until its geometric tail is below a cut that no weight can
  // need (every weight below m 2^(m - 1) and the deepest row cut).
  const double deep_cut = log_small + log_tol - std::log(2.0 * m) - (m - 1) * kLn2 - 40;
  std::vector<long double> upw(1, 1.0L), downw;  // r(k0 + i), r(k0 - 1 - i)
  {
    long double t = 1.0L;
    for (int k = S.k0; k < (up ? xb : n); ++k) {
      meter.add(1);
      t *= mu / (k + 1);
      upw.push_back(t);
      const double rn = static_cast<double>(mu / (k + 2));
      if (!up && k + 1 >= b && rn < 1 &&
          ld_log(t) + s0 + std::log(rn / (1 - rn)) < deep_cut)
        break;
    }
    t = 1.0L;
    for (int k = S.k0; k > (up ? 0 : xa); --k) {
      meter.add(1);
      t *= k / mu;
      downw.push_back(t);
      const double rn = static_cast<double>((k - 1) / mu);
      if (up && k - 1 <= b && rn < 1 &&
          ld_log(t) + s0 + std::log(rn / (1 - rn)) < deep_cut)
        break;
    }
  }
  int wlo = S.k0 - static_cast<int>(downw.size());
  int whi = S.k0 + static_cast<int>(upw.size()) - 1;
  auto r_at = [&](int k) -> long double {
    return (k >= S.k0) ? upw[static_cast<size_t>(k - S.k0)] : downw[static_cast<size_t>(S.k0 - 1 - k)];
  };
  auto log_term = [&](int k) { return ld_log(r_at(k)) + s0; };
  // The cells between b and x (all of the range) and the bounds' inputs.
  const int ext_lo = up ? b + 1 : xa, ext_hi = up ? xb : b - 1;
  double log_q_all = -INFINITY, log_t_max = -INFINITY;
  for (int k = ext_lo; k <= ext_hi; ++k) log_q_all = log_add(log_q_all, log_term(k));
  for (int x = xa; x <= xb; ++x) log_t_max = std::max(log_t_max, log_term(x));
  // A row's pruned mass reaches a point through C(m, J) times H_J's largest
  // entry, at most J t(x) q^(J-1): in all at most m t(x) (1 + q)^(m-1).
  const double log_weight = std::log(static_cast<double>(m)) + log_t_max + (m - 1) * std::log1p(std::exp(log_q_all));
  const double log_cut = log_small + log_tol - log_weight - std::log(2.0 * m + Jc + 1);
  // The base side pruned at the rows' cut over m cells: from its far end
  // inwards while the terms and the walk's geometric remainder stay below.
  ScaledSum cell_dropped;
  {
    const double cell_cut = log_cut - std::log(static_cast<double>(m));
    double rem = -INFINITY;
    if (up && wlo > 0) {
      const double rn = static_cast<double>(wlo / mu);
      rem = log_term(wlo) + std::log(rn / (1 - rn));
    }
    if (!up && whi < n) {
      const double rn = static_cast<double>(mu / (whi + 1));
      rem = log_term(whi) + std::log(rn / (1 - rn));
    }
    if (up) {
      while (wlo < b && wlo < S.k0 && log_add(rem, log_term(wlo)) < cell_cut) rem = log_add(rem, log_term(wlo++));
    } else {
      while (whi > b && whi > S.k0 && log_add(rem, log_term(whi)) < cell_cut) rem = log_add(rem, log_term(whi--));
    }
    cell_dropped.add_log(rem);
  }
  // One exponent for every cell row: entries r(k) 2^-E, exact r-world values.
  long double big = 0;
  for (int k = wlo; k <= whi; ++k) big = std::max(big, r_at(k));
  long long E;
  ld_frexp(big, E);
  auto cell_row = [&](int a, int c) {
    BRow row;
    a = std::max(a, wlo);
    c = std::min(c, whi);
    if (a > c) return row;
    row.lo = a;
    row.e = E;
    for (int k = a; k <= c; ++k) row.v.push_back(static_cast<double>(ld_ldexp(r_at(k), -E)));
    return row;
  };
  auto log_mass = [&](const BRow& row, int cells) -> double {
    if (row.empty()) return -INFINITY;
    double s = 0;
    for (double x : row.v) s += x;
    return std::log(s) + row.e * kLn2 + cells * s0;
  };
  auto log_largest = [&](const BRow& row, int cells) -> double {
    if (row.empty()) return -INFINITY;
    return std::log(*std::max_element(row.v.begin(), row.v.end())) + row.e * kLn2 + cells * s0;
  };
  const BRow base = up ? cell_row(wlo, b) : cell_row(b, whi);
  if (base.empty()) return out;
  const double log_Q = log_add(log_mass(base, 1), cell_dropped.log());
  const double log_a_max = log_largest(base, 1);
  // The windows each R_J is needed on: its dot products, and the sums that
  // reach those of R_(J-1) through one more base cell.
  std::vector<int> R_lo(static_cast<size_t>(Jc) + 1, 0), R_hi(static_cast<size_t>(Jc) + 1, n);
  for (int J = 1; J <= Jc; ++J) {
    const int dlo = n - J * ext_hi, dhi = n - J * ext_lo;
    R_lo[J] = (J == 1) ? dlo : std::min(dlo, R_lo[J - 1] - base.hi());
    R_hi[J] = (J == 1) ? dhi : std::max(dhi, R_hi[J - 1] - base.lo);
  }
  const int rows = Jc + 8;
  // Progress: the rows' convolutions, each about the base row's width times
  // the group's (sqrt(cells) base widths), dominate.
  {
    const double bw = static_cast<double>(base.v.size());
    meter.expect((2 * std::log2(m + 1.0) + Jc) * bw * bw * std::sqrt(static_cast<double>(m)));
  }
  std::vector<BRow> R(static_cast<size_t>(Jc) + 1);
  std::vector<ScaledSum> Rdrop(static_cast<size_t>(Jc) + 1);
  {
    // R_Jc = a^{*(m - Jc)} by binary powering: a group's pruned mass is the
    // sum of its parts' (each a sub-probability) and its own trims.
    BRow acc, power = base;
    acc.v.assign(1, 1.0);
    int acc_cells = 0, pow_cells = 1;
    ScaledSum acc_drop, pow_drop = cell_dropped;
    for (int bits = m - Jc; bits > 0; bits >>= 1) {
      if (bits & 1) {
        acc = convolve(acc, power, 0, n, n, rows, meter);
        acc_cells += pow_cells;
        acc_drop.add(pow_drop);
        trim(acc, log_cut, acc_cells * s0, acc_drop);
      }
      if (bits > 1) {
        power = convolve(power, power, 0, n, n, rows, meter);
        pow_cells *= 2;
        pow_drop.add(pow_drop);
        trim(power, log_cut, pow_cells * s0, pow_drop);
      }
    }
    clip(acc, R_lo[Jc], R_hi[Jc]);
    R[Jc] = acc;
    Rdrop[Jc] = acc_drop;
    for (int J = Jc - 1; J >= 1; --J) {
      R[J] = convolve(R[J + 1], base, R_lo[J], R_hi[J], n, rows, meter);
      Rdrop[J] = Rdrop[J + 1];
      Rdrop[J].add(cell_dropped);
      trim(R[J], log_cut, (m - J) * s0, Rdrop[J]);
    }
  }
  int Jtop = Jc;
  while (Jtop >= 1 && m - Jtop > 0 && R[Jtop].empty() && Rdrop[Jtop].zero()) --Jtop;
  meter.expect(meter.done() * 1.25);  // the values' rows and dot products after them
  // Each x of the range.
  for (int x = xa; x <= xb; ++x) {
    const int i = x - xa;
    const BRow lt = up ? cell_row(b + 1, x - 1) : cell_row(x + 1, b - 1);  // strictly between
    const BRow hit = cell_row(x, x);
    const BRow le = up ? cell_row(b + 1, x) : cell_row(x, b - 1);
    if (hit.empty()) continue;
    const double log_q = log_mass(le, 1), log_t = log_term(x);
    // Bounds on the terms J' > J: term_J <= C(m, J) ||R_J||_inf ||H_J||_1,
    // ||H_J||_1 <= J t(x) q^(J-1) (which cell is at x, the others
    // anywhere), ||R_J||_inf <= max(a) Q^(m-J-1) (Young), 1 for J = m.
    std::vector<double> rem(static_cast<size_t>(m) + 1, -INFINITY);
    meter.add(kLogPointWork * m);
    {
      double acc = -INFINITY;
      for (int J = m; J >= 1; --J) {
        rem[J] = acc;
        const double lr = (J < m) ? log_a_max + (m - J - 1) * log_Q : 0.0;
        acc = log_add(acc, C.log(J) + std::log(static_cast<double>(J)) + log_t + (J - 1) * log_q + lr);
      }
      rem[0] = acc;  // every J, for a base whose rows are all empty
    }
    // The windows of the H rows: the sums that can reach a dot product,
    // directly or through the cells still to be added (each in [u_lo, u_hi]).
    const int u_lo = up ? b + 1 : x, u_hi = up ? x : b - 1;
    std::vector<int> H_lo(static_cast<size_t>(Jtop) + 2), H_hi(static_cast<size_t>(Jtop) + 2);
    for (int J = Jtop; J >= 1; --J) {
      int dlo = INT_MAX / 2, dhi = INT_MIN / 2;  // no dot product
      if (m - J == 0) dlo = dhi = n;
      else if (!R[J].empty()) dlo = n - R[J].hi(), dhi = n - R[J].lo;
      H_lo[J] = (J == Jtop) ? dlo : std::min(dlo, H_lo[J + 1] - u_hi);
      H_hi[J] = (J == Jtop) ? dhi : std::max(dhi, H_hi[J + 1] - u_lo);
    }
    BRow HA, HS;  // J cells strictly between; J cells with one at least at x
    HA.v.assign(1, 1.0);
    BinSum sum;
    ScaledSum sum_w, err;  // the point and its error bound in the Poisson world
    int J = 1;
    for (; J <= Jtop; ++J) {
      BRow next = convolve(HS, le, H_lo[J], H_hi[J], n, rows, meter);
      accumulate(next, convolve(HA, hit, H_lo[J], H_hi[J], n, rows, meter));
      HA = convolve(HA, lt, H_lo[J], H_hi[J], n, rows, meter);
      HS = std::move(next);
      if (!HS.empty()) {
        double dot = 0;
        long long de = HS.e;
        if (m - J == 0) {
          dot = HS.at(n);
        } else if (!R[J].empty()) {
          const BRow& RJ = R[J];
          const int sa = std::max(RJ.lo, n - HS.hi()), sb = std::min(RJ.hi(), n - HS.lo);
          const double* rv = RJ.v.data() - RJ.lo;
          const double* hv = HS.v.data() - HS.lo;
          for (int s = sa; s <= sb; ++s) dot += rv[s] * hv[n - s];
          meter.add(std::max(0, sb - sa + 1));
          de += RJ.e;
        }
        if (dot > 0) {
          long long k;
          const long double f = ld_frexp(static_cast<long double>(dot) * C.v[J], k);
          sum.add(f, de + C.e[J] + k);
          sum_w.add(dot, C.log(J) + de * kLn2 + m * s0);
        }
        if (m - J > 0 && !Rdrop[J].zero())
          err.add_log(C.log(J) + Rdrop[J].log() + log_largest(HS, J));
      }
      if (!sum_w.zero() && rem[J] < log_tol + sum_w.log()) break;
    }
    err.add_log(rem[std::min(J, Jtop)]);
    if (sum_w.zero()) {
      if (err.zero()) out.passed[i] = 1;  // an exact 0
      continue;
    }
    // The exponents are added as integers first: the rows' binary exponent
    // and the common factor's cancel to the result's own.
    out.log_point[i] = std::log(static_cast<double>(sum.v)) + (sum.e + S.g_exp) * kLn2 + S.g_frac -
                       S.r * log_rho;
    const double deficit = err.log() - (std::log(0.5 * S.tol) + sum_w.log());
    if (!(deficit > 0)) out.passed[i] = 1;
    else out.log_deficit[i] = deficit;
  }
  return out;
}

}  // namespace equi_whole

// Fills log_point[x] for the x in [lo, hi] that the base-level method
// certifies, marking them in `done`, and leaves the others as they are.
// The points are in the common unit described above: the caller scales
// them to their distribution's total.
inline void equal_cells_whole_body(int n, int m, bool largest, int lo, int hi,
                                   std::vector<double>& log_point, std::vector<char>& done) {
  using namespace equi_whole;
  if (m < 2 || n < 1 || lo > hi) return;
  Setup S;
  S.n = n;
  S.m = m;
  S.largest = largest;
  S.lambda = static_cast<double>(n) / m;
  S.k0 = n / m;
  S.r = n - m * S.k0;
  S.log_A = -neg_log_poisson(S.k0, S.lambda);
  const double G = m * S.log_A + neg_log_poisson(n, m * S.lambda);
  S.g_exp = std::llround(G / kLn2);
  S.g_frac = G - S.g_exp * kLn2;
  S.tol = precision().tolerance;
  const Binomials C(m);
  // Values the extreme cannot take.
  const int xlo_possible = (n + m - 1) / m, xhi_possible = S.k0;
  for (int x = lo; x <= hi; ++x) {
    if (largest ? x < xlo_possible : x > xhi_possible) {
      log_point[x] = -INFINITY;
      done[x] = 1;
    }
  }
  const int xs = largest ? std::max(lo, xlo_possible) : lo;
  const int xe = largest ? hi : std::min(hi, xhi_possible);
  if (xs > xe) return;
  // Each base's range is as wide as keeps the expected number of cells
  // between b and x, under the mean that centres x, at most kBetween (the
  // rows R_J then reach J of a few tens at most), and at most 1.5 standard
  // deviations of a cell's count (the rows H_J of an x are J (x - b) wide).
  const double kBetween = 24;
  const int kWidth = std::max(4, static_cast<int>(std::ceil(1.5 * std::sqrt(S.lambda))));
  WorkMeter meter;
  auto between = [&](int b, int x, double log_rho) {
    meter.add(static_cast<long long>(80 * std::sqrt(std::max(S.lambda, 1.0)) + 80));
    return m * share_beyond(S.lambda * std::exp(log_rho), n, b, x, largest);
  };
  int b = largest ? xs - 1 : xe + 1;
  while (largest ? b < xe : b > xs) {
    // The widest range whose farthest value has at most kBetween cells
    // between b and itself under the mean of the range's middle: the count
    // grows with the width, so a bisection over it.
    const int wmax = std::min(largest ? xe - b : b - xs, kWidth);
    auto fits = [&](int w) {
      const int mid = largest ? b + (w + 1) / 2 : b - (w + 1) / 2;
      return between(b, largest ? b + w : b - w, tilt_for(n, m, S.lambda, mid, largest, meter)) <= kBetween;
    };
    int w = 1;
    if (wmax > 1 && fits(wmax)) {
      w = wmax;
    } else {
      int bad = wmax;  // w fits, bad does not (or is the cap)
      while (bad - w > 1) {
        const int c = (w + bad) / 2;
        (fits(c) ? w : bad) = c;
      }
    }
    const int xa = largest ? b + 1 : b - w, xb = largest ? b + w : b - 1;
    const double log_rho = tilt_for(n, m, S.lambda, (xa + xb) / 2, largest, meter);
    // J up to where the binomial count of cells between b and x falls
    // below e^-50 of its largest term.
    const double mu_far = between(b, largest ? xb : xa, log_rho);
    const double share = std::min(1.0 - 1e-12, std::max(1e-300, mu_far / m));
    int Jc = std::max(1, static_cast<int>(std::ceil(mu_far)));
    {
      auto lpmf = [&](int J) {
        return std::lgamma(m + 1.0) - std::lgamma(J + 1.0) - std::lgamma(m - J + 1.0) +
               J * std::log(share) + (m - J) * std::log1p(-share);
      };
      const double top = lpmf(std::min(m, Jc));
      while (Jc < m && lpmf(Jc) > top - 50) ++Jc;
    }
    // The first cut: the smallest point of the range as independent cells
    // would give it, times the density of their sum at n.
    const double mu = S.lambda * std::exp(log_rho);
    double log_small = INFINITY;
    for (int x = xa; x <= xb; ++x) {
      meter.add(static_cast<long long>(160 * std::sqrt(std::max(mu, 1.0)) + 160));
      const double lx = m * log_poisson_side(mu, n, x, largest);
      const double lx1 = m * log_poisson_side(mu, n, largest ? x - 1 : x + 1, largest);
      // Where the two do not differ to a few digits, one cell at x alone.
      const double v = (lx - lx1 > 1e-3) ? log_diff(lx, lx1)
                                         : std::log(static_cast<double>(m)) - neg_log_poisson(x, mu) + lx1;
      log_small = std::min(log_small, v - 0.5 * std::log(2 * M_PI * (n + 1.0)));
    }
    if (!std::isfinite(log_small)) log_small = -700;
    std::vector<char> todo(static_cast<size_t>(xb - xa + 1), 1);
    // Progress: each base its share of the values.
    const double values = xe - xs + 1.0;
    const ProgressScope part((largest ? xa - xs : xe - xb) / values, (xb - xa + 1) / values);
    for (int round = 0; round < 3; ++round) {
      const BaseOutcome o = run_base(S, C, b, xa, xb, log_rho, Jc, log_small);
      double worst = -INFINITY;
      for (int x = xa; x <= xb; ++x) {
        const int i = x - xa;
        if (!todo[i]) continue;
        if (o.passed[i]) {
          log_point[x] = o.log_point[i];
          done[x] = 1;
          todo[i] = 0;
        } else {
          worst = std::max(worst, o.log_deficit[i]);
        }
      }
      if (worst == -INFINITY || !std::isfinite(worst)) break;
      log_small -= worst + 3;
    }
    b = largest ? xb : xa;
  }
}

}  // namespace tallyrank

#endif
