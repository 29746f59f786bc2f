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
    const MultinomialModel model(p);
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
                                         ExitImportance(n, p, b, true));
          check_rel(ra.exits[kAbove].value(), above, 1e-13, "exit above, importance");
          SweepResult rb = bounded_sweep(n, model, a, b, kFirstLogCut, false,
                                         ExitImportance(n, p, a, false));
          check_rel(rb.exits[kBelow].value(), below, 1e-13, "exit below, importance");
          SweepResult q = point_sweep(n, model, a, b, true, true, kFirstLogCut, true);
          check_rel(q.exits[0].value(), pt, 1e-13, "both bounds attained (log domain)");
        }
    }
  }

  // A probability far below the double range keeps its logarithm: all 400
  // trials in one of 10 equal cells, P = 10 * 0.1^400.
  {
    const MultinomialModel model(std::vector<double>(10, 0.1));
    const double got = log_max_point(400, model, 400);
    check(std::fabs(got - (std::log(10.0) + 400 * std::log(0.1))) < 1e-12, "log of 1e-399", got,
          std::log(10.0) + 400 * std::log(0.1));
  }
  std::printf("core tests: %d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}
