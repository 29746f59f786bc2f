// Whole distributions (distribution.h) against enumeration of every count
// vector: plain C++, no R.
//   c++ -std=gnu++17 -O2 -I src/core tests/core/distribution_test.cpp -o dt && ./dt
// Every point and both tails within 1e-12 relative wherever the exact value
// is at least 1e-300, exact zeros where a value is impossible, and tails
// monotone to the last bit.
#include "distribution.h"
#include "enumeration.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace tallyrank;

// passed and failed are fed by check and decide the exit status. fallbacks adds up the fallbacks
// fields of the distributions built in the first multinomial loop alone; it is printed at the end
// and fails nothing.
static int passed = 0, failed = 0, fallbacks = 0;

// Counts the outcome and carries on after a failure, so one run reports on all the sections.
// failed is raised before the test against 40, so the first 39 failures are printed and later ones
// are only counted.
static void check(bool ok, const std::string& what, double got, double want) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    if (failed < 40) std::printf("FAIL %s: got %.17g, want %.17g\n", what.c_str(), got, want);
  }
}

// The comparison is made after rounding want to double. A rounded value strictly between 0 and
// 1e-300 returns early and counts as neither passed nor failed. A rounded value of 0 demands
// exactly 0, because a relative tolerance means nothing there. A NaN in got fails, since each
// comparison with it is false.
static void check_rel(double got, long double want, double tol, const std::string& what) {
  const double w = static_cast<double>(want);
  if (w < 1e-300 && w > 0) return;  // below the double range: not compared
  const bool ok = (w == 0) ? got == 0 : std::fabs(got - w) <= tol * std::fabs(w);
  check(ok, what, got, w);
}

// Point probabilities indexed by the value itself: max[x] is the probability that the largest
// count equals x, and likewise for min and range. Each vector has n + 1 entries, 0 to n.
struct Exact {
  std::vector<long double> max, min, range;
};

// Adds the weight w of each count vector to one entry of each of the three distributions. For n =
// 4 and k = (3, 1, 0) the weight goes to max[3], min[0] and range[3]. It needs m >= 1, because
// k[0] is read unconditionally. Entries that no vector reaches stay exactly 0, which the zero and
// flatness checks in compare rely on.
static Exact exact(int n, int m, const std::function<long double(const std::vector<int>&)>& w) {
  Exact e;
  e.max.assign(n + 1, 0);
  e.min.assign(n + 1, 0);
  e.range.assign(n + 1, 0);
  for_each_vector(n, m, w, [&](const std::vector<int>& k, long double p) {
    int lo = k[0], hi = k[0];
    for (int x : k) lo = std::min(lo, x), hi = std::max(hi, x);
    e.max[hi] += p;
    e.min[lo] += p;
    e.range[hi - lo] += p;
  });
  return e;
}

// Points, both tails and their logarithms against the exact points; the
// tails exactly monotone and exactly flat across zero points.
static void compare(const WholeDistribution& w, const std::vector<long double>& pt,
                    const std::string& what) {
  const int N = static_cast<int>(pt.size());
  long double below = 0;
  std::vector<long double> lower(N), upper(N);
  // The lower tail includes its own point, P(X <= x), while the upper tail below is strict, P(X >
  // x). Points 0.25, 0.5, 0.25 give lower 0.25, 0.75, 1 and upper 0.75, 0.25, 0.
  for (int x = 0; x < N; ++x) lower[x] = (below += pt[x]);
  long double above = 0;
  // Summed from the top end down rather than taken as 1 - lower, which would lose the digits of a
  // small tail. Storing before adding is what leaves the point x itself out.
  for (int x = N - 1; x >= 0; --x) {
    upper[x] = above;
    above += pt[x];
  }
  for (int x = 0; x < N; ++x) {
    const std::string at = what + " at " + std::to_string(x);
    check_rel(w.point[x], pt[x], 1e-12, at + " point");
    check_rel(w.lower[x], lower[x], 1e-12, at + " lower tail");
    check_rel(w.upper[x], upper[x], 1e-12, at + " upper tail");
    // Zero points are skipped, as their logarithm is infinite. The tolerance is absolute while the
    // log is within 1 of zero and relative beyond that.
    if (pt[x] >= 1e-300L)
      check(std::fabs(w.log_point[x] - std::log(static_cast<double>(pt[x]))) <= 1e-12 * std::max(1.0, std::fabs(w.log_point[x])),
            at + " log point", w.log_point[x], std::log(static_cast<double>(pt[x])));
    // log of a tail near 1: log1p(-(the other tail)), never above 0
    check(w.log_lower[x] <= 0 && w.log_upper[x] <= 0, at + " logs <= 0", w.log_lower[x], 0);
    // The tolerance scales with the other tail, not with the log's distance from 1. With upper =
    // 1e-20 the lower tail rounds to 1 and its plain log would be 0, but the expected value is
    // -1e-20 and must be matched to 13 digits.
    if (upper[x] < 0.5L && upper[x] >= 1e-300L)
      check(std::fabs(w.log_lower[x] - std::log1p(-static_cast<double>(upper[x]))) <=
                1e-13 * static_cast<double>(upper[x]) + 1e-300,
            at + " log lower near 1", w.log_lower[x], std::log1p(-static_cast<double>(upper[x])));
    // These comparisons carry no tolerance, so a drop in the last bit between neighbours fails.
    // Index 0 has no neighbour below it.
    if (x > 0) {
      check(w.lower[x] >= w.lower[x - 1] && w.log_lower[x] >= w.log_lower[x - 1], at + " lower monotone",
            w.lower[x], w.lower[x - 1]);
      check(w.upper[x] <= w.upper[x - 1] && w.log_upper[x] <= w.log_upper[x - 1], at + " upper monotone",
            w.upper[x], w.upper[x - 1]);
      // With no probability at x, both tails must repeat the value at x - 1 bit for bit. Equality
      // also holds between two logs of minus infinity, where a difference would give NaN.
      if (pt[x] == 0) {
        check(w.lower[x] == w.lower[x - 1] && w.log_lower[x] == w.log_lower[x - 1], at + " lower flat",
              w.lower[x], w.lower[x - 1]);
        check(w.upper[x] == w.upper[x - 1] && w.log_upper[x] == w.log_upper[x - 1], at + " upper flat",
              w.upper[x], w.upper[x - 1]);
      }
    }
  }
}

int main() {
  // The multinomial.
  const std::vector<std::vector<double>> probs = {
      {0.5, 0.5}, {0.1, 0.2, 0.3, 0.4}, {0.25, 0.25, 0.25, 0.25}, {0.05, 0.6, 0.05, 0.1, 0.2},
      {1.0 / 3, 1.0 / 3, 1.0 / 3}, {0.7, 0.0, 0.3}, {1.0}};
  // The list includes two edge cases: a cell of probability 0 pins the smallest count at 0, and a
  // single cell forces max = min = n and range 0.
  for (const auto& p : probs) {
    const int m = static_cast<int>(p.size());
    const MultinomialModel model = multinomial_model(p);
    const auto marg = multinomial_marginals(p);
    for (int n : {0, 1, 2, 7, 12, 17, 24}) {
      // Bounds the enumeration: five cells have C(21, 4) = 5985 vectors at n = 17 but C(28, 4) =
      // 20475 at n = 24.
      if (m >= 5 && n > 17) continue;
      const Exact e = exact(n, m, multinomial_weight(n, p));
      const std::string tag = "multinomial m=" + std::to_string(m) + " n=" + std::to_string(n);
      // The flag true asks for the largest count and false for the smallest. The lambda supplies
      // the log probability of a single value x, matching the per-value routines named in the
      // final printout.
      const auto mx = whole_extreme(n, model, marg, true, [&](int x) { return log_max_point(n, model, x); });
      compare(mx, e.max, tag + " max");
      const auto mn = whole_extreme(n, model, marg, false, [&](int x) { return log_min_point(n, model, x); });
      compare(mn, e.min, tag + " min");
      // whole_range takes both finished extremes as input, so mn and mx must be built first.
      const auto rg = whole_range(n, model, marg, mn, mx,
                                  [&](int d) { return log_range_point(n, model, d); });
      compare(rg, e.range, tag + " range");
      fallbacks += rg.fallbacks + mx.fallbacks + mn.fallbacks;
    }
  }

  // Equal cells by base levels (equal_cells/whole_extremes.h): against
  // enumeration, against closed forms at the ends of the support (every
  // count n / m, or the counts k0 and k0 + 1 only), and against the slices
  // over sizes that take many bases and strong tilts.
  for (int m : {2, 3, 4, 5, 6}) {
    const std::vector<double> p(static_cast<size_t>(m), 1.0 / m);
    const MultinomialModel model = multinomial_model(p);
    const auto marg = multinomial_marginals(p);
    for (int n : {1, 3, 8, 12, 17, 24, 40}) {
      // Six cells at n = 40 would mean C(45, 5) = 1221759 vectors, against C(29, 5) = 118755 at n
      // = 24.
      if (m >= 5 && n > 24) continue;
      const Exact e = exact(n, m, multinomial_weight(n, p));
      const std::string tag = "equal cells by bases m=" + std::to_string(m) + " n=" + std::to_string(n);
      // The last argument is the number of equal cells here; further down 0 is passed in its place
      // to get the slice result used as reference.
      compare(whole_extreme(n, model, marg, true, [&](int x) { return log_max_point(n, model, x); }, true, m),
              e.max, tag + " max");
      compare(whole_extreme(n, model, marg, false, [&](int x) { return log_min_point(n, model, x); }, true, m),
              e.min, tag + " min");
    }
  }
  // The first two pairs divide evenly and take the closed form. The others leave a remainder, 1037
  // = 25 * 40 + 37 and 3000 = 428 * 7 + 4, and go on to the comparison with the slices.
  for (const auto& nm : std::vector<std::pair<int, int>>{{2000, 1000}, {10000, 100}, {1037, 40}, {3000, 7}}) {
    const int n = nm.first, m = nm.second, k0 = n / m;
    const std::vector<double> p(static_cast<size_t>(m), 1.0 / m);
    const MultinomialModel model = multinomial_model(p);
    const auto marg = multinomial_marginals(p);
    const std::string tag = "equal cells by bases m=" + std::to_string(m) + " n=" + std::to_string(n);
    const auto mx = whole_extreme(n, model, marg, true, [&](int x) { return log_max_point(n, model, x); }, true, m);
    const auto mn = whole_extreme(n, model, marg, false, [&](int x) { return log_min_point(n, model, x); }, true, m);
    // The counts average n / m, so a largest or smallest count equal to n / m forces every count
    // to equal it. Both points are then the probability of the same single vector, and one value
    // of want serves for both.
    if (n % m == 0) {
      // Every count n / m: n! / ((n / m)!^m m^n), the largest count's least
      // value and the smallest count's largest, far below the double range.
      const long double all = ref_lgamma(n + 1.0L) - m * ref_lgamma(k0 + 1.0L) - n * ref_log(static_cast<long double>(m));
      const double want = static_cast<double>(all);
      check(std::fabs(mx.log_point[k0] - want) <= 1e-13 * std::fabs(want), tag + " max at n / m", mx.log_point[k0], want);
      check(std::fabs(mn.log_point[k0] - want) <= 1e-13 * std::fabs(want), tag + " min at n / m", mn.log_point[k0], want);
      continue;
    }
    const auto sx = whole_extreme(n, model, marg, true, [&](int x) { return log_max_point(n, model, x); }, true, 0);
    const auto sn = whole_extreme(n, model, marg, false, [&](int x) { return log_min_point(n, model, x); }, true, 0);
    for (int x = 0; x <= n; ++x) {
      const std::string at = tag + " at " + std::to_string(x);
      for (int which = 0; which < 2; ++which) {
        const WholeDistribution& a = which ? mn : mx;
        const WholeDistribution& b = which ? sn : sx;
        // Skips values whose reference probability is near or below the bottom of the double
        // range, including logs of minus infinity, whose difference would be NaN.
        if (b.log_point[x] < -700) continue;
        check(std::fabs(a.log_point[x] - b.log_point[x]) <= 1e-13 * std::max(1.0, std::fabs(b.log_point[x])),
              at + (which ? " min" : " max") + " against the slices", a.log_point[x], b.log_point[x]);
      }
    }
  }

  // Draws without replacement and Dirichlet-multinomial counts.
  auto lchoose = [](double n, int k) -> long double {
    // An impossible draw gets log 0, which turns the whole product into probability 0 once
    // exponentiated.
    if (k < 0 || k > n) return -INFINITY;
    return ref_lgamma(n + 1.0L) - ref_lgamma(k + 1.0L) - ref_lgamma(n - k + 1.0L);
  };
  // The rising factorial a (a + 1) ... (a + j - 1), equal to 1 for j = 0. For example, rising(0.5,
  // 3) = 0.5 * 1.5 * 2.5 = 1.875.
  auto rising = [](long double a, int j) {
    long double v = 1;
    for (int t = 0; t < j; ++t) v *= a + t;
    return v;
  };
  // The urns hold 17, 52 and 13 balls, so n = 13 empties the third and leaves one possible vector,
  // (2, 0, 7, 4).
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
        const Exact e = exact(n, m, [&](const std::vector<int>& k) -> long double {
          if (which == 0) {
            // Product of C(par[i], k[i]) over C(total, n), kept in logs until the end.
            long double l = -lchoose(total, n);
            for (int i = 0; i < m; ++i) l += lchoose(par[i], k[i]);
            return ref_exp(l);
          }
          long double w = 1;
          int left = n;
          for (int i = 0; i < m; ++i) {
            // The binomials C(left, k[i]) multiply up to the multinomial coefficient as left runs
            // down from n to 0. With all four parameters 1 and n = 6, every vector gets 1 / C(9,
            // 3) = 1/84.
            w *= rising(par[i], k[i]) *
                 ref_exp(ref_lgamma(left + 1.0L) - ref_lgamma(k[i] + 1.0L) - ref_lgamma(left - k[i] + 1.0L));
            left -= k[i];
          }
          return w / rising(total, n);
        });
        const std::string tag =
            std::string(which == 0 ? "urn" : "Dirichlet") + " c=" + std::to_string(c) + " n=" + std::to_string(n);
        if (which == 0) {
          const MultivariateHypergeometricModel model = hypergeometric_model(par);
          const auto marg = hypergeometric_marginals(par);
          const auto mx = whole_extreme(n, model, marg, true, [&](int x) { return log_max_point(n, model, x); });
          const auto mn = whole_extreme(n, model, marg, false, [&](int x) { return log_min_point(n, model, x); });
          compare(mx, e.max, tag + " max");
          compare(mn, e.min, tag + " min");
          compare(whole_range(n, model, marg, mn, mx,
                              [&](int d) { return log_range_point(n, model, d); }),
                  e.range, tag + " range");
        } else {
          const DirichletMultinomialModel model = dirichlet_multinomial_model(par);
          const auto marg = dirichlet_marginals(par);
          const auto mx = whole_extreme(n, model, marg, true, [&](int x) { return log_max_point(n, model, x); });
          const auto mn = whole_extreme(n, model, marg, false, [&](int x) { return log_min_point(n, model, x); });
          compare(mx, e.max, tag + " max");
          compare(mn, e.min, tag + " min");
          compare(whole_range(n, model, marg, mn, mx,
                              [&](int d) { return log_range_point(n, model, d); }),
                  e.range, tag + " range");
        }
      }
    }

  // Far tails from the marginals against the whole distribution's tails
  // (which use the same region) and against the slice sweep's range, and
  // against a closed form beyond n / 2: P(max > x) = sum_i P(N_i > x).
  {
    const std::vector<double> p = {0.05, 0.6, 0.05, 0.1, 0.2};
    const int n = 300;
    const MultinomialModel model = multinomial_model(p);
    const auto marg = multinomial_marginals(p);
    const auto mx = whole_extreme(n, model, marg, true, [&](int x) { return log_max_point(n, model, x); });
    const auto mn = whole_extreme(n, model, marg, false, [&](int x) { return log_min_point(n, model, x); });
    int far_max = 0, far_min = 0;
    for (int x = 0; x <= n; ++x) {
      double v;
      // The return value says whether x lies in the far region, and v is read only when it does.
      // The fifth argument true gives the log of the small tail; false gives the log of its
      // complement, as the lower tail check shows.
      if (far_extreme_tail(n, marg, x, true, true, v)) {
        ++far_max;
        // Equality is tested first because two logs of minus infinity are equal but their
        // difference is NaN.
        check(v == mx.log_upper[x] || std::fabs(v - mx.log_upper[x]) <= 1e-13 * std::fabs(v),
              "far upper tail of max", v, mx.log_upper[x]);
        far_extreme_tail(n, marg, x, true, false, v);
        check(std::fabs(v - mx.log_lower[x]) <= 1e-15 + 1e-13 * std::fabs(v), "lower tail of max near 1", v, mx.log_lower[x]);
      }
      if (x >= 1 && far_extreme_tail(n, marg, x, false, true, v))  // P(min < x) = P(min <= x - 1)
        check(v == mn.log_lower[x - 1] || std::fabs(v - mn.log_lower[x - 1]) <= 1e-13 * std::fabs(v),
              "far lower tail of min", v, mn.log_lower[x - 1]);
    }
    // Without a minimum count, the loop above would pass even if no x were ever accepted as far.
    check(far_max > 20, "far region found", far_max, far_min);
    // The smallest count's far region: 400 trials over 4 equal cells.
    {
      const std::vector<double> e4(4, 0.25);
      const MultinomialModel m4 = multinomial_model(e4);
      const auto marg4 = multinomial_marginals(e4);
      const auto mn4 = whole_extreme(400, m4, marg4, false, [&](int x) { return log_min_point(400, m4, x); });
      // The smallest of 4 counts summing to 400 cannot exceed 100, so larger x add nothing.
      for (int x = 1; x <= 100; ++x) {
        double u;
        if (far_extreme_tail(400, marg4, x, false, true, u)) {
          ++far_min;
          check(u == mn4.log_lower[x - 1] || std::fabs(u - mn4.log_lower[x - 1]) <= 1e-13 * std::fabs(u),
                "far lower tail of min", u, mn4.log_lower[x - 1]);
        }
      }
      check(far_min > 30, "far region of the min found", far_min, 30);
    }
    // P(max > 7895) at n = 1e4 over 60 equal cells: 60 P(Bin(1e4, 1/60) > 7895),
    // summed here term by term in logs.
    const std::vector<double> q(60, 1.0 / 60);
    // Two cells cannot both exceed 7895 out of 10000, so the 60 events are disjoint and the sum of
    // their probabilities is exact, not just a bound.
    double v;
    const bool ok = far_extreme_tail(10000, multinomial_marginals(q), 7895, true, true, v);
    long double s = 0, l0 = -INFINITY;
    for (int k = 7896; k <= 10000; ++k) {
      const long double lk = ref_lgamma(10001.0L) - ref_lgamma(k + 1.0L) - ref_lgamma(10001.0L - k) +
                             k * ref_log(1.0L / 60) + (10000 - k) * ref_log(59.0L / 60);
      // The first term becomes the scale, so s starts at exactly 1 and later terms add their ratio
      // to it. The terms have logs near -27000 and would underflow to 0 if exponentiated directly.
      if (l0 == -INFINITY) l0 = lk;
      s += ref_exp(lk - l0);
    }
    const double want = static_cast<double>(ref_log(60.0L) + l0 + ref_log(s));
    check(ok && std::fabs(v - want) <= 1e-12 * std::fabs(want), "P(max > 7895), n = 1e4, 60 cells", v, want);
  }

  std::printf("fallbacks to the per-value routines: %d\n", fallbacks);
  std::printf("distribution tests: %d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}
