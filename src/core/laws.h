// Conditional laws of one cell's count given the trials still unassigned.
//
// Sequential conditioning adds the cells one at a time: with r trials left,
// the next cell's count K has a law that depends on r only.  Every law used
// here is an urn: given that k of the first r' trials (of the r left) went
// into the cell, the next one does with probability pi(k, r').  For the
// multinomial that probability is a constant q, and K ~ Bin(r, q).
//
// A law offers what the sweep needs, and nothing about R:
//   log_point(r, k)  log P(K = k), accurate to a few ulps at any r (the one
//                    anchor formula of the law);
//   up(r, k)         P(K = k + 1) / P(K = k), for 0 <= k < r;
//   down(r, k)       P(K = k - 1) / P(K = k), for 0 < k <= r;
//   mode(r)          a most probable count;
//   log_concave()    whether the ratios up(r, k) fall as k grows, so that
//                    beyond the mode the terms fall at least geometrically and
//                    a remainder can be bounded by term * ratio / (1 - ratio);
//   certain(), none()  the degenerate laws K = r and K = 0;
//   lowest(r), highest(r)  the support of K, an interval within [0, r];
//   peak(r, a, b)    a most probable count within [a, b] (needed only when the
//                    law is not log-concave: otherwise it is the mode clamped
//                    to [a, b]);
//   up_bound(r, k), down_bound(r, k)  bounds on up(r, k') for all k' >= k and
//                    on down(r, k') for all k' <= k, which bound the remainder
//                    of a walk when the ratios do not fall monotonically.
#ifndef TALLYRANK_CORE_LAWS_H
#define TALLYRANK_CORE_LAWS_H

#include "logsum.h"
#include "points.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace tallyrank {

// The members every log-concave law shares.  For such a law the ratios
// up(r, k) fall as k grows, so the most probable count of a segment [a, b] is
// the mode clamped to it, and the ratios themselves bound every later ratio
// (up(r, k') <= up(r, k) for k' >= k, down likewise for k' <= k).
template <typename Law>
struct LogConcaveLaw {
  bool log_concave() const { return true; }
  int peak(int r, int a, int b) const {
    return std::min(std::max(self().mode(r), a), b);
  }
  double up_bound(int r, int k) const { return self().up(r, k); }
  double down_bound(int r, int k) const { return self().down(r, k); }

 private:
  const Law& self() const { return static_cast<const Law&>(*this); }
};

// K ~ Bin(r, q).  The complement q1 = 1 - q is kept as given, since a caller
// often knows it more accurately than 1 - q (a ratio of tail sums).
class BinomialLaw : public LogConcaveLaw<BinomialLaw> {
 public:
  BinomialLaw(double q, double q1) : q_(q), q1_(q1) {
    nan_ = std::isnan(q) || std::isnan(q1);
    odds_ = (q1 > 0) ? q / q1 : INFINITY;
    inv_odds_ = (q > 0) ? q1 / q : INFINITY;
  }
  bool is_nan() const { return nan_; }
  bool certain() const { return !nan_ && q1_ <= 0; }
  bool none() const { return !nan_ && q_ <= 0; }

  double log_point(int r, int k) const {
    return log_binom_point(static_cast<double>(k), static_cast<double>(r), q_, q1_);
  }
  // P(k + 1) / P(k) = (r - k) / (k + 1) * q / (1 - q)
  double up(int r, int k) const {
    return (static_cast<double>(r - k) * odds_) / (static_cast<double>(k) + 1.0);
  }
  // P(k - 1) / P(k) = k / (r - k + 1) * (1 - q) / q
  double down(int r, int k) const {
    return (static_cast<double>(k) * inv_odds_) / (static_cast<double>(r - k) + 1.0);
  }
  // floor((r + 1) q), the largest of the most probable counts, within [0, r].
  int mode(int r) const {
    const double md = std::floor((static_cast<double>(r) + 1.0) * q_);
    if (!(md >= 0)) return 0;
    return (md >= r) ? r : static_cast<int>(md);
  }
  int lowest(int) const { return 0; }
  int highest(int r) const { return r; }

 private:
  double q_, q1_, odds_, inv_odds_;
  bool nan_;
};

// K ~ Hypergeometric: the number of balls of one colour among r balls drawn
// without replacement from N, K of them of that colour (whole numbers held
// as doubles, so urns beyond the int range cost nothing extra).  Its support
// is [max(0, r - (N - K)), min(r, K)], and it is log-concave.
//
// The point probability is Loader's: for any 0 < p < 1,
//   P(K = k) = b(k; K, p) b(r - k; N - K, p) / b(r; N, p),
// and with p = r / N the denominator is a binomial at its mode, so the three
// saddle-point terms (a few ulps each) share no large part to cancel.
class HypergeometricLaw : public LogConcaveLaw<HypergeometricLaw> {
 public:
  HypergeometricLaw(double K, double N) : K_(K), N_(N), other_(N - K) {
    nan_ = std::isnan(K) || std::isnan(N);
  }
  bool is_nan() const { return nan_; }
  bool certain() const { return !nan_ && other_ <= 0; }
  bool none() const { return !nan_ && K_ <= 0; }
  int lowest(int r) const {
    const double l = static_cast<double>(r) - other_;
    return (l > 0) ? static_cast<int>(l) : 0;
  }
  int highest(int r) const { return (K_ < r) ? static_cast<int>(K_) : r; }

  double log_point(int r, int k) const {
    if (k < lowest(r) || k > highest(r)) return -INFINITY;
    if (r == 0) return 0.0;
    const double rr = r, kk = k;
    const double p = rr / N_, q = (N_ - rr) / N_;
    return log_binom_point(kk, K_, p, q) + log_binom_point(rr - kk, other_, p, q) -
           log_binom_point(rr, N_, p, q);
  }
  // P(k + 1) / P(k) = (K - k)(r - k) / ((k + 1)(N - K - r + k + 1))
  double up(int r, int k) const {
    const double kk = k, rr = r;
    return ((K_ - kk) * (rr - kk)) / ((kk + 1.0) * (other_ - rr + kk + 1.0));
  }
  // P(k - 1) / P(k) = k (N - K - r + k) / ((K - k + 1)(r - k + 1))
  double down(int r, int k) const {
    const double kk = k, rr = r;
    return (kk * (other_ - rr + kk)) / ((K_ - kk + 1.0) * (rr - kk + 1.0));
  }
  // floor((r + 1)(K + 1) / (N + 2)), within the support.
  int mode(int r) const {
    const double md = std::floor((static_cast<double>(r) + 1.0) * ((K_ + 1.0) / (N_ + 2.0)));
    const int lo = lowest(r), hi = highest(r);
    if (!(md >= lo)) return lo;
    return (md >= hi) ? hi : static_cast<int>(md);
  }

 private:
  double K_, N_, other_;
  bool nan_;
};

// K ~ BetaBinomial(r; a, b), a > 0, b >= 0 (b = 0: K = r):
//   P(K = k) = C(r, k) B(k + a, r - k + b) / B(a, b).
//
// The point probability in saddle-point form.  Writing every log-gamma
// function as Stirling's approximation plus stirlerr, the x log x parts of
// log C(r, k) + log B(k + a, r - k + b) - log B(a, b) add up to minus
// T I, I the mutual information of the 2 x 2 table
//        prior  counts
//   this   a      k
//   rest   b    r - k        (total T = a + b + r),
// which is the sum of bd0(cell, expected cell) over its four cells.  Every
// cell differs from its expected value by the same amount D = (k b - a (r -
// k)) / T (with alternating signs), so the four deviances are formed from D
// itself (bd0_diff), computed with fused multiply-adds.  What remains is the
// binomial coefficient's saddle-point factor, stirlerr differences and three
// log1p's, all small: nothing large cancels, at any r, k and shape.  As a and
// b grow with a / (a + b) = q fixed the deviances become the binomial's
// bd0(k, r q) + bd0(r - k, r (1 - q)).
//
// The ratio up(k) exceeds 1 exactly when k (2 - a - b) + r (a - 1) + 1 - b > 0,
// which is linear in k: for a + b > 2 the law is unimodal, for a + b < 2 it is
// U-shaped (largest at an end), and it is log-concave only when a >= 1 and
// b >= 1.
class BetaBinomialLaw {
 public:
  BetaBinomialLaw(double a, double b, double s) : a_(a), b_(b), s_(s) {
    nan_ = std::isnan(a) || std::isnan(b) || std::isnan(s);
  }
  bool is_nan() const { return nan_; }
  bool certain() const { return !nan_ && b_ <= 0; }
  bool none() const { return !nan_ && a_ <= 0; }
  bool log_concave() const { return a_ >= 1 && b_ >= 1; }
  int lowest(int) const { return 0; }
  int highest(int r) const { return r; }

  double log_point(int r, int k) const {
    if (k < 0 || k > r) return -INFINITY;
    if (r == 0) return 0.0;
    const double u = k, v = r - k, rr = r;
    const double T = s_ + rr;
    // The binomial coefficient: Stirling's factor (0 at the ends, where its
    // x log x parts vanish too).
    double lc = 0.0;
    if (k > 0 && k < r)
      lc = stirlerr(rr) - stirlerr(u) - stirlerr(v) -
           0.5 * (kLog2Pi + std::log(u) + std::log1p(-u / rr));
    const double st = stirlerr_real(a_ + u) - stirlerr_real(a_) + stirlerr_real(b_ + v) -
                      stirlerr_real(b_) - stirlerr_real(T) + stirlerr_real(s_);
    const double half = -0.5 * (log1p_ratio(u, a_) + log1p_ratio(v, b_) - log1p_ratio(rr, s_));
    // D = (u b - a v) / T with the products' rounding errors recovered.
    const double av = a_ * v;
    const double av_err = std::fma(a_, v, -av);
    const double D = (std::fma(u, b_, -av) - av_err) / T;
    // The expected cells themselves, a few ulps each.
    const double fs = s_ / T, fr = rr / T;
    const double dev = bd0_diff(a_, (a_ + u) * fs, D) + bd0_diff(u, (a_ + u) * fr, -D) +
                       bd0_diff(b_, (b_ + v) * fs, -D) + bd0_diff(v, (b_ + v) * fr, D);
    return lc + st + half - dev;
  }
  // P(k + 1) / P(k) = (r - k)(k + a) / ((k + 1)(r - k - 1 + b))
  double up(int r, int k) const {
    const double kk = k, rr = r;
    return ((rr - kk) * (kk + a_)) / ((kk + 1.0) * (rr - kk - 1.0 + b_));
  }
  // P(k - 1) / P(k) = k (r - k + b) / ((r - k + 1)(k - 1 + a))
  double down(int r, int k) const {
    const double kk = k, rr = r;
    return (kk * (rr - kk + b_)) / ((rr - kk + 1.0) * (kk - 1.0 + a_));
  }
  int mode(int r) const {
    if (a_ + b_ > 2) {
      // P rises while k < x* and falls after it.
      const double x = (static_cast<double>(r) * (a_ - 1) + 1 - b_) / (a_ + b_ - 2);
      const double c = std::ceil(x);
      if (!(c > 0)) return 0;
      return (c >= r) ? r : static_cast<int>(c);
    }
    // Monotone or U-shaped: P(r) / P(0) = prod (a + i) / (b + i).
    return (a_ >= b_) ? r : 0;
  }
  // The most probable count in [a, b]: the mode clamped to it for a
  // unimodal law, else the likelier end.
  int peak(int r, int a, int b) const {
    if (a_ + b_ >= 2) return std::min(std::max(mode(r), a), b);
    return (log_point(r, b) >= log_point(r, a)) ? b : a;
  }
  // up(k) = [(k + a) / (k + 1)] [(r - k) / (r - k - 1 + b)]: the first factor
  // falls with k when a >= 1 and rises to at most (r - 1 + a) / r otherwise;
  // the second falls when b >= 1 and rises to at most 1 / b otherwise.  So a
  // bound on up(k') for every k' >= k:
  double up_bound(int r, int k) const {
    const double kk = k, rr = r;
    const double f = (a_ >= 1) ? (kk + a_) / (kk + 1.0) : (rr - 1.0 + a_) / rr;
    const double g = (b_ >= 1) ? (rr - kk) / (rr - kk - 1.0 + b_) : 1.0 / b_;
    return f * g;
  }
  // down(k) = [k / (k - 1 + a)] [(r - k + b) / (r - k + 1)]: the first factor
  // rises with k when a >= 1 and is at most 1 / a otherwise (at k = 1); the
  // second rises with k when b >= 1 and is at most (r - 1 + b) / r otherwise.
  // So a bound on down(k') for every 1 <= k' <= k:
  double down_bound(int r, int k) const {
    const double kk = k, rr = r;
    const double f = (a_ >= 1) ? kk / (kk - 1.0 + a_) : 1.0 / a_;
    const double g = (b_ >= 1) ? (rr - kk + b_) / (rr - kk + 1.0) : (rr - 1.0 + b_) / rr;
    return f * g;
  }

 private:
  // log(1 + x / y), also when x / y overflows.
  static double log1p_ratio(double x, double y) {
    const double t = x / y;
    return std::isfinite(t) ? std::log1p(t) : std::log(x) - std::log(y);
  }
  double a_, b_, s_;
  bool nan_;
};

// Chernoff bounds on one binomial count N ~ Bin(r, p):
//   P(N <= k) <= exp(-r KL(k/r || p)) for k <= r p, and likewise above,
// with r KL = bd0(k, r p) + bd0(r - k, r (1 - p)).  Logs; 0 on the other side.
// They hold as well for counts drawn without replacement (Hoeffding: sampling
// without replacement is more concentrated), with p the colour's share.
inline double log_chernoff(int r, double p, int k, bool below) {
  if (below ? (k >= r) : (k <= 0)) return 0.0;
  if (below ? (k < 0) : (k > r)) return -INFINITY;
  const double mean = r * p;
  if (below ? (k >= mean) : (k <= mean)) return 0.0;
  if (p <= 0) return below ? 0.0 : -INFINITY;
  if (p >= 1) return below ? -INFINITY : 0.0;
  const double kk = k, rr = r;
  return -(bd0(kk, rr * p) + bd0(rr - kk, rr * (1 - p)));
}

// The shares behind a model's Chernoff bounds, with the suffix data that the
// exit bound reads: tail[i] = p_i + ... + p_{m-1} and the largest and
// smallest share among cells i..m-1.  Empty for a model without such bounds.
struct ShareBounds {
  std::vector<double> p, tail, largest, smallest;
  ShareBounds() = default;
  explicit ShareBounds(std::vector<double> shares) : p(std::move(shares)) {
    const size_t m = p.size();
    tail.assign(m + 1, 0.0);
    largest.assign(m + 1, 0.0);
    smallest.assign(m + 1, INFINITY);
    for (size_t i = m; i-- > 0;) {
      tail[i] = tail[i + 1] + p[i];
      largest[i] = std::max(largest[i + 1], p[i]);
      smallest[i] = std::min(smallest[i + 1], p[i]);
    }
  }
  bool empty() const { return p.empty(); }
};

// A bound, as a log, on the exits still to come from a state with j trials
// used before cell i is added: the cells i..m-1 share the r = n - j trials
// left as a multinomial, cell l's count being Bin(r, p_l / T_i) with
// T_i = p_i + ... + p_{m-1}; so the probability that one of them exceeds b
// (falls below c) is at most (m - i) times the largest (smallest) share's
// Chernoff bound.  The last cell alone is exact.  Without shares (a model
// with no such bound) every exit weighs 1, the log 0.
class ExitImportance {
 public:
  // above: exits above b (the largest count); otherwise below c = b.
  ExitImportance(const ShareBounds& bounds, int n, int b, bool above)
      : bounds_(bounds), n_(n), b_(b), above_(above), m_(static_cast<int>(bounds.p.size())) {}
  double operator()(int i, int j) const {
    if (bounds_.empty()) return 0.0;
    const int r = n_ - j;
    if (i >= m_ - 1) return (above_ ? r > b_ : r < b_) ? 0.0 : -INFINITY;
    const double T = bounds_.tail[i];
    if (!(T > 0)) return 0.0;
    const double pi = std::min(1.0, (above_ ? bounds_.largest[i] : bounds_.smallest[i]) / T);
    const double one =
        above_ ? log_chernoff(r, pi, b_ + 1, false) : log_chernoff(r, pi, b_ - 1, true);
    return std::min(0.0, std::log(static_cast<double>(m_ - i)) + one);
  }

 private:
  const ShareBounds& bounds_;
  int n_, b_;
  bool above_;
  int m_;
};

// A bound, as a log, on how much a unit of mass in a state with j trials used
// before cell i is added can still add to P(every count in [lo, hi]): the
// cells i..m-1 must all land inside, so with r = n - j trials left it is at
// most the smallest of their chances, below the smallest share's Chernoff
// bound P(N >= lo) when lo > 0 and the largest share's P(N <= hi) when
// hi < n.  The last cell alone is exact (it takes the r trials left).  It
// falls with j for lo > 0 and rises with j for hi < n: monotone in j as the
// sweep needs when only one of them binds, which is how the tails use it.
// Pruning weighed by it keeps a far-below-1 result as precisely as one near
// 1, and terms lost below the double range are weighed by it too, so paths
// that cannot reach the result no longer force the log domain.
class InsideImportance {
 public:
  InsideImportance(const ShareBounds& bounds, int n, int lo, int hi)
      : bounds_(bounds), n_(n), lo_(lo), hi_(hi), m_(static_cast<int>(bounds.p.size())) {}
  double operator()(int i, int j) const {
    if (bounds_.empty()) return 0.0;
    const int r = n_ - j;
    if (i >= m_ - 1) return (r >= lo_ && r <= hi_) ? 0.0 : -INFINITY;
    const double T = bounds_.tail[i];
    if (!(T > 0)) return 0.0;
    double b = 0.0;
    if (lo_ > 0) b = std::min(b, log_chernoff(r, std::min(1.0, bounds_.smallest[i] / T), lo_, false));
    if (hi_ < n_) b = std::min(b, log_chernoff(r, std::min(1.0, bounds_.largest[i] / T), hi_, true));
    return b;
  }

 private:
  const ShareBounds& bounds_;
  int n_, lo_, hi_;
  int m_;
};

// A sampling model as a sequence of conditional laws, cell i's count given
// the trials left, with the shares that bound its exits (when it has them).
template <typename Law>
class SequentialModel {
 public:
  SequentialModel(std::vector<Law> laws, std::vector<double> shares)
      : laws_(std::move(laws)), bounds_(std::move(shares)) {}
  int cells() const { return static_cast<int>(laws_.size()); }
  const Law& law(int i) const { return laws_[i]; }
  // Whether the cells' counts obey the Chernoff bounds of their shares.
  bool bounded() const { return !bounds_.empty(); }
  const std::vector<double>& shares() const { return bounds_.p; }
  // The weight of the exits above b (above) or below c = b, for pruning.
  ExitImportance exit_importance(int n, int b, bool above) const {
    return ExitImportance(bounds_, n, b, above);
  }
  // The weight of the mass that stays inside [lo, hi], for pruning.
  InsideImportance inside_importance(int n, int lo, int hi) const {
    return InsideImportance(bounds_, n, lo, hi);
  }

 private:
  std::vector<Law> laws_;
  ShareBounds bounds_;
};

typedef SequentialModel<BinomialLaw> MultinomialModel;
typedef SequentialModel<HypergeometricLaw> MultivariateHypergeometricModel;
typedef SequentialModel<BetaBinomialLaw> DirichletMultinomialModel;

// The multinomial: cell 0 takes Bin(n, p0) and cell i, with r trials left,
// Bin(r, q_i), q_i = p_i / (p_i + ... + p_{m-1}).  p0 is used as given and the
// later cells share 1 - p0 in proportion, so a vector that does not sum to 1
// keeps a definite meaning.  Out-of-range conditional probabilities are
// clamped to [0, 1]; NaN stays NaN.  The shares are p itself.
inline MultinomialModel multinomial_model(const std::vector<double>& p) {
  const int m = static_cast<int>(p.size());
  const std::vector<double> tail = compensated_suffix_sums(p);
  std::vector<BinomialLaw> laws;
  laws.reserve(p.size());
  for (int i = 0; i < m; ++i) {
    double q, q1;
    if (i == 0) {
      q = p[0];
      q1 = 1.0 - p[0];
    } else if (tail[i] == 0) {
      q = 0.0;  // this and every later cell has probability 0
      q1 = 1.0;
    } else {
      q = p[i] / tail[i];
      q1 = tail[i + 1] / tail[i];
      if (i == m - 1) q1 = 0.0;  // the last cell takes what is left
    }
    if (!(q >= 0) && !std::isnan(q)) q = 0;
    if (!(q1 >= 0) && !std::isnan(q1)) q1 = 0;
    if (q > 1) q = 1;
    if (q1 > 1) q1 = 1;
    laws.emplace_back(q, q1);
  }
  return MultinomialModel(std::move(laws), p);
}

// Draws without replacement from an urn with K_i balls of colour i: cell i,
// with r draws left, is Hypergeometric(r; K_i, N_i), N_i = K_i + ... + K_{m-1}
// the balls of the colours not yet added.  The shares are K_i / N.
inline MultivariateHypergeometricModel hypergeometric_model(const std::vector<double>& balls) {
  const std::vector<double> tail = compensated_suffix_sums(balls);
  std::vector<HypergeometricLaw> laws;
  for (size_t i = 0; i < balls.size(); ++i) laws.emplace_back(balls[i], tail[i]);
  double total = 0;
  for (double b : balls) total += b;
  std::vector<double> shares(balls.size());
  for (size_t i = 0; i < balls.size(); ++i) shares[i] = balls[i] / total;
  return MultivariateHypergeometricModel(std::move(laws), std::move(shares));
}

// Overdispersed counts: the multinomial whose probability vector is drawn
// from Dirichlet(alpha).  Cell i, with r trials left, is BetaBinomial(r;
// alpha_i, A_{i+1}), A_i = alpha_i + ... + alpha_{m-1}.  Its counts are more
// dispersed than the multinomial's, so it has no Chernoff bound at hand.
inline DirichletMultinomialModel dirichlet_multinomial_model(const std::vector<double>& alpha) {
  const std::vector<double> tail = compensated_suffix_sums(alpha);
  std::vector<BetaBinomialLaw> laws;
  for (size_t i = 0; i < alpha.size(); ++i) laws.emplace_back(alpha[i], tail[i + 1], tail[i]);
  return DirichletMultinomialModel(std::move(laws), {});
}

}  // namespace tallyrank

#endif
