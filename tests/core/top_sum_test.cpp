// Tests of the sum of the J largest counts for any model (top_sum.h) on its
// own: plain C++, no R.
//   c++ -std=gnu++17 -O2 -I src/core tests/core/top_sum_test.cpp -o ts && ./ts
// The reference is every count vector of a small multinomial, urn or
// Dirichlet-multinomial with its probability in long double.
#include "equal_top_sum.h"
#include "equi_top_sum.h"
#include "enumeration.h"
#include "log_checks.h"
#include "top_sum.h"
#include "top_sum_ascending.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

using namespace tallyrank;

// The sum of the J largest of the counts.
static int top_sum(std::vector<int> k, int J) {
  std::sort(k.begin(), k.end(), [](int a, int b) { return a > b; });
  int s = 0;
  for (int i = 0; i < J; ++i) s += k[i];
  return s;
}

// Every tail and point of T_J, J = 1 .. m - 1, against enumeration.
template <typename Law>
static void check_model(const char* where, int n, const SequentialModel<Law>& model,
                        const Weight& weight) {
  const int m = model.cells();
  std::vector<std::vector<long double>> pmf(m, std::vector<long double>(n + 1, 0));
  for_each_vector(n, m, weight, [&](const std::vector<int>& k, long double w) {
    for (int J = 1; J < m; ++J) pmf[J][top_sum(k, J)] += w;
  });
  const double tol = 1e-12;
  char at[300];
  for (int J = 1; J < m; ++J) {
    long double below = 0;
    for (int s = -1; s <= n + 1; ++s) {
      std::snprintf(at, sizeof at, "%s, J = %d, s = %d", where, J, s);
      if (s >= 0 && s <= n) below += pmf[J][s];
      long double above = 0;
      for (int y = std::max(s + 1, 0); y <= n; ++y) above += pmf[J][y];
      check_log(log_top_sum(n, model, J, s, TopSumQuery::lower), below, tol, "P(T_J <= s)", at);
      check_log(log_top_sum(n, model, J, s, TopSumQuery::upper), above, tol, "P(T_J > s)", at);
      const long double pt = (s >= 0 && s <= n) ? pmf[J][s] : 0.0L;
      check_log(log_top_sum(n, model, J, s, TopSumQuery::point), pt, tol, "P(T_J = s)", at);
    }
  }
}

// The pass over the count values (multinomial, J = 2, 3) against
// enumeration: every tail and point within 1e-12, impossible values (no
// answer there: the sweep's exact 0 serves them) left alone.
static void check_ascending(const char* where, int n, const std::vector<double>& p,
                            const Weight& weight) {
  const int m = static_cast<int>(p.size());
  std::vector<std::vector<long double>> pmf(m, std::vector<long double>(n + 1, 0));
  for_each_vector(n, m, weight, [&](const std::vector<int>& k, long double w) {
    for (int J = 2; J <= 3 && J < m; ++J) pmf[J][top_sum(k, J)] += w;
  });
  char at[300];
  for (int J = 2; J <= 3 && J <= m - 2; ++J) {
    long double below = 0;
    for (int s = 0; s <= n; ++s) {
      below += pmf[J][s];
      long double above = 0;
      for (int y = s + 1; y <= n; ++y) above += pmf[J][y];
      const long double want[3] = {below, above, pmf[J][s]};
      const TopSumQuery qs[3] = {TopSumQuery::lower, TopSumQuery::upper, TopSumQuery::point};
      for (int q = 0; q < 3; ++q) {
        std::snprintf(at, sizeof at, "%s, J = %d, s = %d, query %d", where, J, s, q);
        const double got = log_top_sum_ascending(n, p, J, s, qs[q]);
        if (want[q] == 0) {
          check(std::isnan(got), "no answer for an impossible value", got, -INFINITY, at);
          continue;
        }
        check_log(got, want[q], 1e-12, "ascending pass", at);
      }
    }
  }
}

int main() {
  char where[200];
  const std::vector<std::vector<double>> probs = {
      {0.5, 0.5}, {0.1, 0.2, 0.3, 0.4}, {0.25, 0.25, 0.25, 0.25},
      {0.05, 0.6, 0.0, 0.1, 0.25}, {1.0 / 6, 1.0 / 6, 1.0 / 6, 1.0 / 6, 1.0 / 6, 1.0 / 6},
      {0.3, 0.02, 0.2, 0.08, 0.15, 0.25}, {0.0, 1.0, 0.0}};
  for (const auto& p : probs)
    for (int n : {0, 1, 5, 12, 20}) {
      if (p.size() == 6 && n > 12) continue;
      std::snprintf(where, sizeof where, "multinomial m = %zu, n = %d, p0 = %g", p.size(), n, p[0]);
      check_model(where, n, multinomial_model(p), multinomial_weight(n, p));
    }
  for (const auto& p : std::vector<std::vector<double>>{
           {0.1, 0.2, 0.3, 0.4}, {0.05, 0.6, 0.0, 0.1, 0.25}, {0.3, 0.02, 0.2, 0.08, 0.15, 0.25}})
    for (int n : {0, 1, 5, 12, 18}) {
      std::snprintf(where, sizeof where, "ascending m = %zu, n = %d, p0 = %g", p.size(), n, p[0]);
      check_ascending(where, n, p, multinomial_weight(n, p));
    }
  const std::vector<std::vector<double>> urns = {{5, 9, 3}, {4, 4, 4, 4}, {2, 0, 7, 4, 6}};
  for (const auto& b : urns)
    for (int n : {0, 3, 9, 13}) {
      std::snprintf(where, sizeof where, "urn m = %zu, n = %d, K0 = %g", b.size(), n, b[0]);
      check_model(where, n, hypergeometric_model(b), urn_weight(n, b));
    }
  const std::vector<std::vector<double>> alphas = {{0.5, 0.25, 1.5}, {1, 1, 1, 1}, {0.1, 3, 0.7, 9, 0.4}};
  for (const auto& a : alphas)
    for (int n : {0, 4, 11}) {
      std::snprintf(where, sizeof where, "Dirichlet m = %zu, n = %d, a0 = %g", a.size(), n, a[0]);
      check_model(where, n, dirichlet_multinomial_model(a), dirichlet_weight(n, a));
    }

  // Equal cells against the equal-cell recursions, both tails and points,
  // at a size beyond enumeration; far tails below the double range.
  {
    const int n = 150, m = 8;
    const MultinomialModel model = multinomial_model(std::vector<double>(m, 1.0 / m));
    for (int J : {2, 3, 5}) {
      const std::vector<double> pmf = equi::log_top_sum_pmf(n, m, J);
      for (int s : {J * 19, 40, 60, 75, 100, 149, 150}) {
        if (s < J * (n / m)) continue;
        const double lo = equi::log_top_sum_tail(pmf, s, true);
        const double hi = equi::log_top_sum_tail(pmf, s, false);
        const double a = log_top_sum(n, model, J, s, TopSumQuery::lower);
        const double b = log_top_sum(n, model, J, s, TopSumQuery::upper);
        const double c = log_top_sum(n, model, J, s, TopSumQuery::point);
        std::snprintf(where, sizeof where, "equal cells n = %d, m = %d, J = %d, s = %d", n, m, J, s);
        auto close = [](double x, double y) {
          return x == y || std::fabs(std::expm1(x - y)) <= 1e-13;
        };
        check(close(a, lo), "P(T_J <= s) vs recursions", a, lo, where);
        check(close(b, hi), "P(T_J > s) vs recursions", b, hi, where);
        check(close(c, pmf[s]), "P(T_J = s) vs recursions", c, pmf[s], where);
      }
    }
  }

  // Poissonisation over the J-th largest count against the recursions, every
  // value of the support: within 1e-13 wherever it answers (beyond e^-100,
  // 1e-15 |log|: both sides' logarithms have an error of a few ulps of
  // themselves), and it answers every value above e^-600 (below, the
  // catalogue takes the sweep).
  for (const auto& c : std::vector<std::vector<int>>{{100, 8, 3}, {200, 10, 2}, {150, 8, 5}, {60, 20, 4}}) {
    const int n = c[0], m = c[1], J = c[2];
    const std::vector<double> pmf = equi::log_top_sum_pmf(n, m, J);
    for (int s = 0; s <= n; ++s) {
      std::snprintf(where, sizeof where, "Poissonised n = %d, m = %d, J = %d, s = %d", n, m, J, s);
      const double want[3] = {equi::log_top_sum_tail(pmf, s, true), equi::log_top_sum_tail(pmf, s, false), pmf[s]};
      const TopSumQuery qs[3] = {TopSumQuery::lower, TopSumQuery::upper, TopSumQuery::point};
      for (int k = 0; k < 3; ++k) {
        const double got = log_equal_top_sum(n, m, J, s, qs[k]);
        const bool ok = std::isnan(got) ? want[k] < -600.0
                                        : (got == want[k] || std::fabs(std::expm1(got - want[k])) <=
                                                                   std::max(1e-13, 1e-15 * std::fabs(want[k])));
        check(ok, "Poissonised vs recursions", got, want[k], where);
      }
    }
  }

  // The pass against the sweep beyond enumeration, every value of the
  // support: within 1e-13 wherever it answers (beyond e^-100, 1e-15 |log|),
  // and it answers every value above e^-550.
  for (const auto& c : std::vector<std::vector<int>>{{150, 6, 2}, {120, 6, 3}, {90, 8, 3}}) {
    const int n = c[0], m = c[1], J = c[2];
    std::vector<double> p(m);
    for (int i = 0; i < m; ++i) p[i] = (i + 1.0) / (m * (m + 1) / 2.0);
    const MultinomialModel model = multinomial_model(p);
    for (int s = J * (n / m); s <= n; s += 5) {
      std::snprintf(where, sizeof where, "ascending vs sweep n = %d, m = %d, J = %d, s = %d", n, m, J, s);
      const TopSumQuery qs[3] = {TopSumQuery::lower, TopSumQuery::upper, TopSumQuery::point};
      for (int k = 0; k < 3; ++k) {
        const double want = log_top_sum(n, model, J, s, qs[k]);
        const double got = log_top_sum_ascending(n, p, J, s, qs[k]);
        const bool ok = std::isnan(got) ? want < -550.0 || want == -INFINITY
                                        : (got == want || std::fabs(std::expm1(got - want)) <=
                                                              std::max(1e-13, 1e-15 * std::fabs(want)));
        check(ok, "ascending vs sweep", got, want, where);
      }
    }
  }

  // Far below the double range: 400 trials over shares (0.97, 0.01, 0.01,
  // 0.01) have T_2 <= 200 only with every count 100, about e^-839.  The
  // long double pass serves it where that type reaches so far; elsewhere
  // the pass declines and the sweep serves.
  {
    const std::vector<double> p = {0.97, 0.01, 0.01, 0.01};
    const double want = std::lgamma(401.0) - 4 * std::lgamma(101.0) +
                        100 * (std::log(0.97) + 3 * std::log(0.01));
    const bool wide = std::numeric_limits<long double>::min_exponent < -16000;
    for (TopSumQuery q : {TopSumQuery::lower, TopSumQuery::point}) {
      const double got = log_top_sum_ascending(400, p, 2, 200, q);
      // (lgamma(401) carries an error of a few ulps of 1600.)
      const bool ok = wide ? std::fabs(got - want) <= 1e-15 * std::fabs(want) : std::isnan(got);
      check(ok, "ascending pass far below the double range", got, want, "n = 400, J = 2, s = 200");
    }
  }

  std::printf("top sum tests: %d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}
