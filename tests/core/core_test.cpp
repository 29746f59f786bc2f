// Tests of the numerical core on its own: plain C++, no R.  Built and run by
// tests/testthat/test-core-standalone.R and by `make core-test`:
//   c++ -std=gnu++17 -O2 -I src/core tests/core/core_test.cpp -o core_test && ./core_test
// References are brute force in long double: binomial terms as products, and
// every count vector of a small multinomial with its probability.
#include "general.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

using namespace tallyrank;

static int passed = 0, failed = 0;

static void check(bool ok, const char* what, double got, double want) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    std::printf("FAIL %s: got %.17g, want %.17g\n", what, got, want);
  }
}

static void check_rel(double got, long double want, double tol, const char* what) {
  const double w = static_cast<double>(want);
  const bool ok = (w == 0) ? got == 0 : std::fabs(got - w) <= tol * std::fabs(w);
  check(ok, what, got, w);
}

// Every count vector of n trials over m cells, with its probability.
static void for_each_vector(int n, const std::vector<double>& p,
                            const std::function<void(const std::vector<int>&, long double)>& f) {
  const int m = static_cast<int>(p.size());
  std::vector<int> k(m, 0);
  std::function<void(int, int, long double)> rec = [&](int i, int left, long double w) {
    if (i == m - 1) {
      k[i] = left;
      long double t = w;
      for (int j = 1; j <= left; ++j) t = t * p[i] / j;
      f(k, t);
      return;
    }
    long double t = w;
    for (int c = 0; c <= left; ++c) {
      k[i] = c;
      rec(i + 1, left - c, t);
      t = t * p[i] / (c + 1);
    }
  };
  long double nfact = 1;
  for (int j = 2; j <= n; ++j) nfact *= j;
  rec(0, n, nfact);
}

int main() {
  // The binomial anchor against products in long double.
  for (int r : {1, 7, 30, 60})
    for (double q : {0.03, 0.37, 0.5, 0.9})
      for (int k = 0; k <= r; ++k) {
        long double want = 1;
        for (int j = 0; j < k; ++j) want = want * (r - j) / (j + 1);
        want *= powl(q, k) * powl(1.0L - q, r - k);
        check_rel(std::exp(log_binom_point(k, r, q, 1 - q)), want, 1e-13, "binomial point");
      }

  // Bounded sweeps: the inside mass and the first-exit masses against
  // enumeration, and their sum against 1.
  const std::vector<std::vector<double>> probs = {
      {0.5, 0.5}, {0.1, 0.2, 0.3, 0.4}, {0.25, 0.25, 0.25, 0.25}, {0.05, 0.6, 0.05, 0.1, 0.2}};
  for (const auto& p : probs) {
    const MultinomialModel model = multinomial_model(p);
    for (int n : {0, 1, 9, 17}) {
      for (int a = 0; a <= 4; ++a)
        for (int b = a; b <= n; b += 2) {
          long double in = 0, above = 0, below = 0, pt = 0;
          for_each_vector(n, p, [&](const std::vector<int>& k, long double w) {
            int first = 0;  // 0 inside, 1 above, 2 below
            bool seen_a = false, seen_b = false;
            for (int c : k) {
              if (first == 0 && c > b) first = 1;
              if (first == 0 && c < a) first = 2;
              seen_a = seen_a || c == a;
              seen_b = seen_b || c == b;
            }
            if (first == 0) in += w;
            if (first == 1) above += w;
            if (first == 2) below += w;
            if (first == 0 && seen_a && seen_b) pt += w;
          });
          SweepResult r = bounded_sweep(n, model, a, b, kFirstLogCut, false, no_importance);
          check_rel(r.exits[kInside].value(), in, 1e-13, "inside mass");
          check_rel(r.exits[kAbove].value(), above, 1e-13, "exit above");
          check_rel(r.exits[kBelow].value(), below, 1e-13, "exit below");
          const double total = r.exits[0].value() + r.exits[1].value() + r.exits[2].value();
          check(std::fabs(total - 1) < 1e-14, "masses add to 1", total, 1);
          // Pruning weighted by the importance of rare exits keeps both exits.
          SweepResult ra = bounded_sweep(n, model, a, b, kFirstLogCut, false,
                                         model.exit_importance(n, b, true));
          check_rel(ra.exits[kAbove].value(), above, 1e-13, "exit above, importance");
          SweepResult rb = bounded_sweep(n, model, a, b, kFirstLogCut, false,
                                         model.exit_importance(n, a, false));
          check_rel(rb.exits[kBelow].value(), below, 1e-13, "exit below, importance");
          SweepResult q = point_sweep(n, model, a, b, true, true, kFirstLogCut, true);
          check_rel(q.exits[0].value(), pt, 1e-13, "both bounds attained (log domain)");
        }
    }
  }

  // A probability far below the double range keeps its logarithm: all 400
  // trials in one of 10 equal cells, P = 10 * 0.1^400.
  {
    const MultinomialModel model = multinomial_model(std::vector<double>(10, 0.1));
    const double got = log_max_point(400, model, 400);
    check(std::fabs(got - (std::log(10.0) + 400 * std::log(0.1))) < 1e-12, "log of 1e-399", got,
          std::log(10.0) + 400 * std::log(0.1));
  }
  // The urn laws against products in long double: the hypergeometric as
  // C(K, k) C(N - K, r - k) / C(N, r), the beta-binomial as
  // C(r, k) a^(k) b^(r - k) / (a + b)^(r) (x^(j) the rising factorial); their
  // ratios, and the bounds on later ratios that non-log-concave walks use.
  {
    auto choose = [](double n, int k) {
      long double c = 1;
      for (int j = 0; j < k; ++j) c = c * (n - j) / (j + 1);
      return c;
    };
    for (double N : {20.0, 52.0, 1e12})
      for (double K : {0.0, 1.0, 13.0, 20.0})
        for (int r : {0, 1, 13, 20}) {
          const HypergeometricLaw law(K, N);
          for (int k = 0; k <= r; ++k) {
            const long double want =
                (k > K || r - k > N - K) ? 0.0L : choose(K, k) * choose(N - K, r - k) / choose(N, r);
            check_rel(std::exp(law.log_point(r, k)), want, 1e-13, "hypergeometric point");
            if (want > 0 && k < law.highest(r))
              check_rel(law.up(r, k), choose(K, k + 1) * choose(N - K, r - k - 1) /
                                          (choose(K, k) * choose(N - K, r - k)), 1e-14,
                        "hypergeometric ratio");
          }
        }
    for (double a : {0.03, 0.5, 1.0, 2.5, 40.0, 3e9})
      for (double b : {0.2, 1.0, 7.5, 1e9})
        for (int r : {1, 9, 40}) {
          const BetaBinomialLaw law(a, b, a + b);
          std::vector<long double> pt(r + 1);
          for (int k = 0; k <= r; ++k) {
            long double w = choose(r, k);
            for (int j = 0; j < k; ++j) w *= (a + j);
            for (int j = 0; j < r - k; ++j) w *= (b + j);
            for (int j = 0; j < r; ++j) w /= (a + b + j);
            pt[k] = w;
            // a few ulps of the logarithm: the relative error of exp(log P)
            // grows with |log P| (as the binomial's does in its far tails)
            check_rel(std::exp(law.log_point(r, k)), w, 1e-15 * (20 - std::log(static_cast<double>(w))),
                      "beta-binomial point");
          }
          const int md = law.mode(r);
          for (int k = 0; k <= r; ++k) check(pt[md] >= pt[k] * (1 - 1e-14), "beta-binomial mode", md, k);
          for (int k = 0; k < r; ++k) {
            const double ratio = static_cast<double>(pt[k + 1] / pt[k]);
            check_rel(law.up(r, k), ratio, 1e-14, "beta-binomial ratio");
            check(law.up_bound(r, k) >= ratio * (1 - 1e-14) &&
                      law.down_bound(r, k + 1) >= (1 / ratio) * (1 - 1e-14),
                  "ratio bounds at k", law.up_bound(r, k), ratio);
            for (int j = k; j < r; ++j)
              check(law.up_bound(r, k) >= static_cast<double>(pt[j + 1] / pt[j]) * (1 - 1e-14),
                    "up bound holds beyond k", law.up_bound(r, k), 0);
            for (int j = 1; j <= k + 1; ++j)
              check(law.down_bound(r, k + 1) >= static_cast<double>(pt[j - 1] / pt[j]) * (1 - 1e-14),
                    "down bound holds below k", law.down_bound(r, k + 1), 0);
          }
          for (int lo = 0; lo <= r; lo += 3)
            for (int hi = lo; hi <= r; hi += 4) {
              const int pk = law.peak(r, lo, hi);
              for (int k = lo; k <= hi; ++k)
                check(pt[pk] >= pt[k] * (1 - 1e-14), "beta-binomial peak", pk, k);
            }
        }
  }

  // Sweeps of the urn models against enumeration: every count vector with
  // its closed-form probability, the bounded masses from the sweep.
  {
    auto enumerate = [](int n, int m, const std::function<long double(const std::vector<int>&)>& w,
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
    };
    auto lchoose = [](double n, int k) -> double {
      if (k < 0 || k > n) return -INFINITY;
      return static_cast<double>(lgammal(n + 1.0L) - lgammal(k + 1.0L) - lgammal(n - k + 1.0L));
    };
    auto rising = [](long double a, int j) {
      long double v = 1;
      for (int t = 0; t < j; ++t) v *= a + t;
      return v;
    };
    const std::vector<std::vector<double>> urns = {{5, 9, 3}, {13, 13, 13, 13}, {2, 0, 7, 4}};
    const std::vector<std::vector<double>> alphas = {{0.5, 0.25, 1.5}, {1, 1, 1, 1}, {0.1, 3, 0.7, 9}};
    for (int which = 0; which < 2; ++which)
      for (size_t c = 0; c < 3; ++c) {
        const std::vector<double>& par = which == 0 ? urns[c] : alphas[c];
        const int m = static_cast<int>(par.size());
        double total = 0;
        for (double v : par) total += v;
        for (int n : {0, 6, 13}) {
          if (which == 0 && n > total) continue;
          auto weight = [&](const std::vector<int>& k) -> long double {
            if (which == 0) {
              double l = -lchoose(total, n);
              for (int i = 0; i < m; ++i) l += lchoose(par[i], k[i]);
              return expl(l);
            }
            long double w = 1;
            int left = n;
            for (int i = 0; i < m; ++i) {
              w *= rising(par[i], k[i]) * expl(lgammal(left + 1.0L) - lgammal(k[i] + 1.0L) -
                                              lgammal(left - k[i] + 1.0L));
              left -= k[i];
            }
            return w / rising(total, n);
          };
          for (int a = 0; a <= 3; ++a)
            for (int b = a; b <= n; b += 2) {
              long double in = 0, above = 0, below = 0;
              enumerate(n, m, weight, [&](const std::vector<int>& k, long double w) {
                int first = 0;
                for (int x : k) {
                  if (first == 0 && x > b) first = 1;
                  if (first == 0 && x < a) first = 2;
                }
                (first == 0 ? in : first == 1 ? above : below) += w;
              });
              SweepResult r;
              if (which == 0)
                r = bounded_sweep(n, hypergeometric_model(par), a, b, kFirstLogCut,
                                  false, no_importance);
              else
                r = bounded_sweep(n, dirichlet_multinomial_model(par), a, b, kFirstLogCut, false,
                                  no_importance);
              const char* what = which == 0 ? "urn sweep" : "Dirichlet sweep";
              check_rel(r.exits[kInside].value(), in, 1e-13, what);
              check_rel(r.exits[kAbove].value(), above, 1e-13, what);
              check_rel(r.exits[kBelow].value(), below, 1e-13, what);
            }
        }
      }
  }

  // A U-shaped law whose middle lies far below the double range from the
  // state's scale: the walk carries the terms on and the far end, where the
  // mass rises again, is kept.  400 trials, alpha = (1e-3, 1e-3): nearly all
  // mass at 0 and 400, P(max <= 399) = P(no cell takes everything) is about
  // 1e-3 times log(400), formed from the middle of the walk.
  {
    const DirichletMultinomialModel dm = dirichlet_multinomial_model(std::vector<double>{1e-3, 1e-3});
    const double got = log_max_tail(400, dm, 399, false);
    // P(count in 1..399) = 1 - 2 P(K = 0), P(K = 0) = b^(400) / (a + b)^(400)
    long double p0 = 1;
    for (int j = 0; j < 400; ++j) p0 *= (1e-3L + j) / (2e-3L + j);
    check_rel(std::exp(got), 1 - 2 * p0, 1e-12, "U-shaped law, both ends");
  }
  std::printf("core tests: %d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}
