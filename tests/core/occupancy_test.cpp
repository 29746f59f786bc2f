// Tests of the order-statistic, occupancy and box events (occupancy.h) on
// their own: plain C++, no R.
//   c++ -std=gnu++17 -O2 -I src/core tests/core/occupancy_test.cpp -o occ && ./occ
// The reference is every count vector of a small multinomial, urn or
// Dirichlet-multinomial with its probability in long double.
#include "equal_occupancy.h"
#include "occupancy.h"
#include "enumeration.h"
#include "log_checks.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

using namespace tallyrank;

// The j-th largest of the counts (j from 1).
static int jth_largest(std::vector<int> k, int j) {
  std::sort(k.begin(), k.end(), [](int a, int b) { return a > b; });
  return k[j - 1];
}

// Every tail and point of N_(j), C_t and a set of boxes against enumeration.
template <typename Law>
static void check_model(const char* where, int n, const SequentialModel<Law>& model,
                        const Weight& weight) {
  const int m = model.cells();
  // The same model without exit bounds: every exit weighs 1.
  std::vector<Law> laws;
  for (int i = 0; i < m; ++i) laws.push_back(model.law(i));
  const SequentialModel<Law> unbounded(laws, {});
  // order[j][x] = P(N_(j) = x), occ[t][c] = P(C_t = c)
  std::vector<std::vector<long double>> order(m + 1, std::vector<long double>(n + 1, 0));
  std::vector<std::vector<long double>> occ(n + 2, std::vector<long double>(m + 1, 0));
  // Boxes: a fixed list of bounds per cell.
  std::vector<std::vector<int>> lows, highs;
  for (int v = 0; v < 6; ++v) {
    std::vector<int> lo(m), hi(m);
    for (int i = 0; i < m; ++i) {
      lo[i] = (v * 3 + i * 5) % 4 - (v == 5 ? 2 : 0);
      hi[i] = lo[i] + (v * 7 + i * 3) % (n + 2) + (v == 4 ? n : 0);
    }
    lows.push_back(lo);
    highs.push_back(hi);
  }
  std::vector<long double> in_box(lows.size(), 0), out_box(lows.size(), 0);
  long double total = 0;
  for_each_vector(n, m, weight, [&](const std::vector<int>& k, long double w) {
    total += w;
    for (int j = 1; j <= m; ++j) order[j][jth_largest(k, j)] += w;
    for (int t = 0; t <= n + 1; ++t) {
      int c = 0;
      for (int x : k) c += (x >= t);
      occ[t][c] += w;
    }
    for (size_t v = 0; v < lows.size(); ++v) {
      bool in = true;
      for (int i = 0; i < m; ++i) in = in && lows[v][i] <= k[i] && k[i] <= highs[v][i];
      (in ? in_box[v] : out_box[v]) += w;
    }
  });
  const double tol = 1e-12;
  for (int j = 1; j <= m; ++j) {
    long double below = 0;  // P(N_(j) <= x)
    for (int x = -1; x <= n + 1; ++x) {
      if (x >= 0 && x <= n) below += order[j][x];
      long double above = 0;
      for (int y = std::max(x + 1, 0); y <= n; ++y) above += order[j][y];
      check_log(log_order_tail(n, model, j, x, false), below, tol, "P(N_(j) <= x)", where);
      check_log(log_order_tail(n, model, j, x, true), above, tol, "P(N_(j) > x)", where);
      check_log(log_order_tail(n, unbounded, j, x, true), above, tol,
                "P(N_(j) > x), no bound", where);
      const long double pt = (x >= 0 && x <= n) ? order[j][x] : 0.0L;
      check_log(log_order_point(n, model, j, x), pt, tol, "P(N_(j) = x)", where);
    }
  }
  for (int t = 0; t <= n + 1; ++t) {
    long double below = 0;
    for (int c = -1; c <= m + 1; ++c) {
      if (c >= 0 && c <= m) below += occ[t][c];
      long double above = 0;
      for (int d = std::max(c + 1, 0); d <= m; ++d) above += occ[t][d];
      check_log(log_occupancy_tail(n, model, t, c, false), below, tol, "P(C_t <= c)",
                where);
      check_log(log_occupancy_tail(n, model, t, c, true), above, tol, "P(C_t > c)",
                where);
      const long double pt = (c >= 0 && c <= m) ? occ[t][c] : 0.0L;
      check_log(log_occupancy_point(n, model, t, c), pt, tol, "P(C_t = c)", where);
    }
  }
  for (size_t v = 0; v < lows.size(); ++v) {
    check_log(log_box(n, model, lows[v], highs[v], false), in_box[v], tol, "box inside", where);
    check_log(log_box(n, model, lows[v], highs[v], true), out_box[v], tol, "box outside", where);
  }
  // The reference's own sum: to 1e-15 in long double, a few thousand terms'
  // roundings where long double is a double.
  check(std::fabs(static_cast<double>(total) - 1) < (kNarrowLongDouble ? 1e-13 : 1e-15),
        "enumeration adds to 1",
        static_cast<double>(total), 1, where);
}

int main() {
  char where[200];
  const std::vector<std::vector<double>> probs = {
      {0.5, 0.5},          {0.1, 0.2, 0.3, 0.4},        {0.25, 0.25, 0.25, 0.25},
      {0.05, 0.6, 0.0, 0.1, 0.25}, {1.0 / 6, 1.0 / 6, 1.0 / 6, 1.0 / 6, 1.0 / 6, 1.0 / 6},
      {1.0},               {0.0, 1.0, 0.0}};
  for (const auto& p : probs)
    for (int n : {0, 1, 5, 12}) {
      if (p.size() == 6 && n > 9) continue;
      std::snprintf(where, sizeof where, "multinomial m = %zu, n = %d, p0 = %g", p.size(), n, p[0]);
      const MultinomialModel model = multinomial_model(p);
      check_model(where, n, model, multinomial_weight(n, p));
    }
  const std::vector<std::vector<double>> urns = {{5, 9, 3}, {4, 4, 4, 4}, {2, 0, 7, 4}};
  for (const auto& b : urns)
    for (int n : {0, 3, 9}) {
      std::snprintf(where, sizeof where, "urn m = %zu, n = %d, K0 = %g", b.size(), n, b[0]);
      check_model(where, n, hypergeometric_model(b), urn_weight(n, b));
    }
  const std::vector<std::vector<double>> alphas = {{0.5, 0.25, 1.5}, {1, 1, 1, 1}, {0.1, 3, 0.7, 9}};
  for (const auto& a : alphas)
    for (int n : {0, 4, 11}) {
      std::snprintf(where, sizeof where, "Dirichlet m = %zu, n = %d, a0 = %g", a.size(), n, a[0]);
      check_model(where, n, dirichlet_multinomial_model(a), dirichlet_weight(n, a));
    }

  // Identities: j = 1 is the largest count, j = m the smallest (the sweeps
  // are the same event in another order: a few ulps).
  {
    const std::vector<double> p = {0.02, 0.13, 0.3, 0.05, 0.2, 0.3};
    const MultinomialModel model = multinomial_model(p);
    const int n = 300;
    for (int x : {40, 70, 95, 140, 250}) {
      const double a = log_order_tail(n, model, 1, x, true);
      const double b = log_max_tail(n, model, x, true);
      check(a == b || std::fabs(a - b) <= 1e-13 * std::fabs(b) + 1e-14, "j = 1 is the largest", a, b, "");
      const double c = log_order_tail(n, model, 1, x, false);
      const double d = log_max_tail(n, model, x, false);
      check(c == d || std::fabs(c - d) <= 1e-13 * std::fabs(d) + 1e-14, "j = 1 is the largest", c, d, "");
    }
    for (int x : {0, 2, 6, 12, 20}) {
      const double a = log_order_tail(n, model, 6, x, false);
      const double b = log_min_tail(n, model, x + 1, false);
      check(a == b || std::fabs(a - b) <= 1e-13 * std::fabs(b) + 1e-14, "j = m is the smallest", a, b, "");
      const double c = log_order_tail(n, model, 6, x, true);
      const double d = log_min_tail(n, model, x + 1, true);
      check(c == d || std::fabs(c - d) <= 1e-13 * std::fabs(d) + 1e-14, "j = m is the smallest", c, d, "");
    }
  }

  // Below the double range: 400 trials over 10 equal cells.
  //   P(N_(2) = 200) = C(10, 2) C(400, 200) 10^-400 (two cells share all),
  //   P(N_(2) > 199) is the same event, P(C_1 = 1) = 10 * 10^-400.
  {
    const MultinomialModel model = multinomial_model(std::vector<double>(10, 0.1));
    const std::vector<double> p(10, 0.1);
    const double want = std::log(45.0) +
                        static_cast<double>(ref_lgamma(401.0L) - 2 * ref_lgamma(201.0L)) +
                        400 * std::log(0.1);
    const double a = log_order_point(400, model, 2, 200);
    check(std::fabs(a - want) < 1e-12 * std::fabs(want), "P(N_(2) = 200) below 1e-300", a, want, "");
    const double b = log_order_tail(400, model, 2, 199, true);
    check(std::fabs(b - want) < 1e-12 * std::fabs(want), "P(N_(2) > 199) below 1e-300", b, want, "");
    const double c = log_occupancy_point(400, model, 1, 1);
    const double wc = std::log(10.0) + 400 * std::log(0.1);
    check(std::fabs(c - wc) < 1e-12 * std::fabs(wc), "P(one cell occupied) below 1e-300", c, wc, "");
    const double d = log_occupancy_tail(400, model, 1, 1, false);
    check(std::fabs(d - wc) < 1e-12 * std::fabs(wc), "P(C_1 <= 1) below 1e-300", d, wc, "");
    // The box {N_0 >= 400}: all trials in cell 0.
    std::vector<int> lo(10, 0), hi(10, 400);
    lo[0] = 400;
    const double e = log_box(400, model, lo, hi, false);
    check(std::fabs(e - 400 * std::log(0.1)) < 1e-12 * 400 * std::log(10.0), "box below 1e-300", e,
          400 * std::log(0.1), "");
  }

  // Equal cells: P(C_1 = c) = C(m, c) c! S(n, c) / m^n (Stirling numbers of
  // the second kind, exact in long double for these sizes).
  {
    const int m = 7;
    const MultinomialModel model = multinomial_model(std::vector<double>(m, 1.0 / m));
    for (int n : {1, 6, 15, 25}) {
      std::vector<std::vector<long double>> S(n + 1, std::vector<long double>(m + 1, 0));
      S[0][0] = 1;
      for (int a = 1; a <= n; ++a)
        for (int c = 1; c <= m; ++c) S[a][c] = c * S[a - 1][c] + S[a - 1][c - 1];
      for (int c = 0; c <= m; ++c) {
        long double w = S[n][c];
        for (int f = 0; f < c; ++f) w *= (m - f);  // C(m, c) c!
        w /= ref_pow(m, n);
        check_log(log_occupancy_point(n, model, 1, c), w, 1e-13, "Stirling occupancy", "");
      }
    }
  }
  // Equal cells: Poissonisation against the sweep, points and both tails
  // (the two methods share no step beyond the Poisson and binomial terms).
  for (int m : {16, 24})
    for (int n : {50, 200})
      for (int t : {1, 3, 12}) {
        const std::vector<double> p(m, 1.0 / m);
        const MultinomialModel model = multinomial_model(p);
        std::snprintf(where, sizeof where, "equal cells m = %d, n = %d, t = %d", m, n, t);
        for (int c = 0; c <= m; c += 3) {
          auto agree = [&](double a, double b, const char* what) {
            const bool ok = (a == b) || (a > -600 && std::fabs(std::expm1(b - a)) < 1e-12) ||
                            (a <= -600 && std::fabs(b - a) < 1e-12 * std::fabs(a));
            check(ok, what, b, a, where);
          };
          agree(log_occupancy_point(n, model, t, c), log_equal_occupancy(n, m, t, c, c),
                "equal cells point");
          agree(log_occupancy_tail(n, model, t, c, false),
                log_equal_occupancy(n, m, t, 0, c), "equal cells lower tail");
          if (c < m)
            agree(log_occupancy_tail(n, model, t, c, true),
                  log_equal_occupancy(n, m, t, c + 1, m), "equal cells upper tail");
        }
      }
  std::printf("occupancy tests: %d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}
