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
//   certain(), none()  the degenerate laws K = r and K = 0.
#ifndef TALLYRANK_CORE_LAWS_H
#define TALLYRANK_CORE_LAWS_H

#include "binomial.h"

#include <cmath>
#include <vector>

namespace tallyrank {

// K ~ Bin(r, q).  The complement q1 = 1 - q is kept as given, since a caller
// often knows it more accurately than 1 - q (a ratio of tail sums).
class BinomialLaw {
 public:
  BinomialLaw(double q, double q1) : q_(q), q1_(q1) {
    nan_ = std::isnan(q) || std::isnan(q1);
    odds_ = (q1 > 0) ? q / q1 : INFINITY;
    inv_odds_ = (q > 0) ? q1 / q : INFINITY;
  }
  bool is_nan() const { return nan_; }
  bool certain() const { return !nan_ && q1_ <= 0; }
  bool none() const { return !nan_ && q_ <= 0; }
  bool log_concave() const { return true; }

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

 private:
  double q_, q1_, odds_, inv_odds_;
  bool nan_;
};

// The multinomial as a sequence of binomial laws: cell 0 takes Bin(n, p0) and
// cell i, with r trials left, Bin(r, q_i), q_i = p_i / (p_i + ... + p_{m-1}).
// p0 is used as given and the later cells share 1 - p0 in proportion, so a
// vector that does not sum to 1 keeps a definite meaning.  Out-of-range
// conditional probabilities are clamped to [0, 1]; NaN stays NaN.
class MultinomialModel {
 public:
  explicit MultinomialModel(const std::vector<double>& p) {
    const int m = static_cast<int>(p.size());
    // tail[i] = p_i + ... + p_{m-1}, summed with compensation: with many
    // cells, plain summation would put an error of about m eps into every q_i.
    std::vector<double> tail(static_cast<size_t>(m) + 1, 0.0);
    double carry = 0.0;
    for (int i = m - 1; i >= 0; --i) {
      const double y = p[i] - carry;
      const double t = tail[i + 1] + y;
      carry = (t - tail[i + 1]) - y;
      tail[i] = t;
    }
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
      laws_.emplace_back(q, q1);
    }
  }
  int cells() const { return static_cast<int>(laws_.size()); }
  const BinomialLaw& law(int i) const { return laws_[i]; }

 private:
  std::vector<BinomialLaw> laws_;
};

}  // namespace tallyrank

#endif
