// Exact references for the core tests: every count vector of n trials over m
// cells, with its probability in long double under the multinomial, draws
// without replacement or the Dirichlet-multinomial, each from its closed
// form.
#ifndef TALLYRANK_TESTS_ENUMERATION_H
#define TALLYRANK_TESTS_ENUMERATION_H

#include "reference_math.h"

#include <functional>
#include <vector>

// The probability of a count vector.
typedef std::function<long double(const std::vector<int>&)> Weight;

// f(k, w(k)) for every count vector k of n trials over m >= 1 cells.
inline void for_each_vector(int n, int m, const Weight& w,
                            const std::function<void(const std::vector<int>&, long double)>& f) {
  std::vector<int> k(m, 0);
  std::function<void(int, int)> rec = [&](int i, int left) {
    if (i == m - 1) {
      k[i] = left;
      f(k, w(k));
      return;
    }
    for (int c = 0; c <= left; ++c) {
      k[i] = c;
      rec(i + 1, left - c);
    }
  };
  rec(0, n);
}

inline long double lfact(int k) { return ref_lgamma(k + 1.0L); }

// n! / prod k_i! prod p_i^k_i (a count in a cell of probability 0: 0).
inline Weight multinomial_weight(int n, const std::vector<double>& p) {
  return [n, p](const std::vector<int>& k) {
    long double w = lfact(n);
    for (size_t i = 0; i < p.size(); ++i) {
      if (k[i] > 0 && p[i] == 0) return 0.0L;
      w -= lfact(k[i]);
      if (k[i] > 0) w += k[i] * ref_log(p[i]);
    }
    return ref_exp(w);
  };
}

// prod C(balls_i, k_i) / C(total, n).
inline Weight urn_weight(int n, const std::vector<double>& balls) {
  return [n, balls](const std::vector<int>& k) {
    auto lchoose = [](long double a, int b) { return ref_lgamma(a + 1) - lfact(b) - ref_lgamma(a - b + 1); };
    long double total = 0, w = 0;
    for (size_t i = 0; i < balls.size(); ++i) {
      if (k[i] > balls[i]) return 0.0L;
      total += balls[i];
      w += lchoose(balls[i], k[i]);
    }
    return ref_exp(w - lchoose(total, n));
  };
}

// n! Gamma(A) / Gamma(A + n) prod Gamma(alpha_i + k_i) / (Gamma(alpha_i) k_i!).
inline Weight dirichlet_weight(int n, const std::vector<double>& alpha) {
  return [n, alpha](const std::vector<int>& k) {
    long double A = 0, w = lfact(n);
    for (size_t i = 0; i < alpha.size(); ++i) {
      A += alpha[i];
      w += ref_lgamma(alpha[i] + k[i]) - ref_lgamma(static_cast<long double>(alpha[i])) - lfact(k[i]);
    }
    return ref_exp(w + ref_lgamma(A) - ref_lgamma(A + n));
  };
}

#endif
