// Tests of the range with the cells that cannot be extremes merged
// (range_merged.h) and of the range from its two ends (range_two_ends.h):
// plain C++, no R.
//   c++ -std=gnu++17 -O2 -I src/core tests/core/range_merged_test.cpp -o rm && ./rm
// The reference is every count vector of a five-cell multinomial or urn
// whose three middle cells are far from both ends (so that they are merged
// in the body), with its probability in long double; the far tails, where
// the merge's bound is too large and fewer cells are merged, are checked by
// the same enumeration.  Two six-cell cases, too large to enumerate, are
// checked against the plain sum over floors.
#include "log_checks.h"
#include "range_merged.h"
#include "range_two_ends.h"
#include "reference_math.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

using namespace tallyrank;

// The range's law over five cells, counts c0..c4, by enumeration.  The log
// weight of a count vector is `log_weight(c)`; pairs (c0, c4) whose weight
// with the middle cells together (`log_pair(c0, c4)`) is below e^-90 of
// the largest are skipped (their mass is far below what is compared).
static std::vector<long double> range_pmf(
    int n, const std::function<long double(const int*)>& log_weight,
    const std::function<long double(int, int)>& log_pair) {
  long double top = -INFINITY;
  for (int a = 0; a <= n; ++a)
    for (int b = 0; a + b <= n; ++b) top = std::max(top, log_pair(a, b));
  std::vector<long double> pmf(n + 1, 0);
  int c[5];
  for (c[0] = 0; c[0] <= n; ++c[0])
    for (c[4] = 0; c[0] + c[4] <= n; ++c[4]) {
      if (log_pair(c[0], c[4]) < top - 90) continue;
      const int s = n - c[0] - c[4];
      for (c[1] = 0; c[1] <= s; ++c[1])
        for (c[2] = 0; c[1] + c[2] <= s; ++c[2]) {
          c[3] = s - c[1] - c[2];
          const int lo = *std::min_element(c, c + 5), hi = *std::max_element(c, c + 5);
          pmf[hi - lo] += ref_exp(log_weight(c));
        }
    }
  return pmf;
}

// Every lower tail, upper tail and point of the range above 1e-24 (the
// enumeration skips less than 1e-36), from the two ends where asked and
// they serve, else merged, against the enumeration; and that each method
// served somewhere.
template <typename Model, typename Build>
static void check_model(const char* where, int n, const Model& model,
                        const std::vector<double>& params, Build build,
                        const std::vector<long double>& pmf, bool two_ends) {
  std::vector<long double> below(n + 2, 0), above(n + 2, 0);
  for (int x = 0; x <= n; ++x) below[x + 1] = below[x] + pmf[x];
  for (int x = n; x >= 0; --x) above[x] = above[x + 1] + pmf[x];
  int merged = 0, by_ends = 0;
  // With long double as double the reference's log weights, some thousands
  // in size, carry errors of about 1e-12 themselves.
  const double tol = kNarrowLongDouble ? 1e-10 : 1e-12;
  for (int x = 0; x <= n; ++x) {
    const struct {
      RangeEvent event;
      long double want;
      const char* what;
    } cases[] = {{RangeEvent::lower, below[x + 1], "P(range <= x)"},
                 {RangeEvent::upper, above[x + 1], "P(range > x)"},
                 {RangeEvent::point, pmf[x], "P(range = x)"}};
    for (const auto& c : cases) {
      if (c.want < 1e-24L || (c.event == RangeEvent::upper && x == n)) continue;
      double got = two_ends ? log_range_two_ends(n, model.shares(), x, c.event, std::log(0.5)) : NAN;
      if (!std::isnan(got)) ++by_ends;
      if (std::isnan(got)) got = log_range_merged(n, model, params, build, x, c.event, std::log(0.5));
      if (std::isnan(got)) {
        got = (c.event == RangeEvent::point) ? log_range_point(n, model, x)
                                             : log_range_tail(n, model, x, c.event == RangeEvent::upper);
      } else {
        ++merged;
      }
      char at[200];
      std::snprintf(at, sizeof at, "%s, x = %d", where, x);
      check_log(got, c.want, tol, c.what, at);
    }
  }
  check(merged > 0, "some value merged", merged, 1, where);
  if (two_ends) check(by_ends > 0, "some value from the two ends", by_ends, 1, where);
}

int main() {
  std::vector<long double> lf(4602);
  for (int k = 0; k < 4602; ++k) lf[k] = ref_lgamma(k + 1.0L);
  {
    // 1000 trials; the middle cells cross either end with a chance below e^-48.
    const int n = 1000;
    const std::vector<double> p = {1e-6, 0.05, 0.05, 0.05, 0.849999};
    std::vector<long double> lp;
    long double total = 0;
    for (double v : p) total += v;
    for (double v : p) lp.push_back(ref_log(v / total));
    const long double lmid = ref_log((p[1] + p[2] + p[3]) / total);
    auto w = [&](const int* c) {
      long double s = lf[n];
      for (int i = 0; i < 5; ++i) s += c[i] * lp[i] - lf[c[i]];
      return s;
    };
    auto pair = [&](int a, int b) {
      const int s = n - a - b;
      return lf[n] - lf[a] - lf[b] - lf[s] + a * lp[0] + b * lp[4] + s * lmid;
    };
    check_model("multinomial", n, multinomial_model(p), p,
                [](const std::vector<double>& q) { return multinomial_model(q); },
                range_pmf(n, w, pair), true);
  }
  {
    // 1500 draws from 4601 balls.
    const int n = 1500;
    const std::vector<double> balls = {1, 200, 200, 200, 4000};
    auto lchoose = [&](int K, int c) -> long double {
      return (c < 0 || c > K) ? -INFINITY : lf[K] - lf[c] - lf[K - c];
    };
    const int N = 4601;
    const long double all = lchoose(N, n);
    auto w = [&](const int* c) {
      long double s = -all;
      for (int i = 0; i < 5; ++i) s += lchoose(static_cast<int>(balls[i]), c[i]);
      return s;
    };
    auto pair = [&](int a, int b) {
      return lchoose(1, a) + lchoose(4000, b) + lchoose(600, n - a - b) - all;
    };
    check_model("urn", n, hypergeometric_model(balls), balls,
                [](const std::vector<double>& q) { return hypergeometric_model(q); },
                range_pmf(n, w, pair), false);
  }
  {
    // Four middle cells that hold more trials together than the range, and a
    // smallest cell whose count varies (about a hundred floors): the merged
    // cell's count is no cell's and must not enter the event.  Then two
    // close smallest cells and two close largest ones (the two ends' pairs).
    // Against the plain sum over floors, near the median and in both tails.
    const int n = 2000;
    const struct {
      std::vector<double> p;
      std::vector<int> x;
    } cases[] = {{{0.02, 0.15, 0.15, 0.15, 0.15, 0.38}, {640, 720, 800}},
                 {{0.01, 0.012, 0.15, 0.15, 0.3, 0.378}, {680, 740, 800}}};
    auto build = [](const std::vector<double>& q) { return multinomial_model(q); };
    for (const auto& c : cases) {
      const MultinomialModel model = multinomial_model(c.p);
      for (int x : c.x) {
        char at[100];
        std::snprintf(at, sizeof at, "six cells (%g, %g, ...), x = %d", c.p[0], c.p[1], x);
        for (RangeEvent e : {RangeEvent::lower, RangeEvent::upper, RangeEvent::point}) {
          const double want = (e == RangeEvent::point)
                                  ? log_range_point(n, model, x)
                                  : log_range_tail(n, model, x, e == RangeEvent::upper);
          const double got = log_range_merged(n, model, c.p, build, x, e, std::log(0.5));
          check(std::fabs(got - want) <= 1e-13 * std::max(1.0, std::fabs(want)), "merged = plain",
                got, want, at);
          const double ends = log_range_two_ends(n, c.p, x, e, want);
          check(std::fabs(ends - want) <= 1e-13 * std::max(1.0, std::fabs(want)),
                "two ends = plain", ends, want, at);
        }
      }
    }
  }
  std::printf("range merged tests: %d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
