// Tests of the numerical core on its own: plain C++, no R.  Built and run by
// tests/testthat/test-core-standalone.R and by `make core-test`:
//   c++ -std=gnu++17 -O2 -I src/core tests/core/core_test.cpp -o core_test && ./core_test
// References are brute force in long double: binomial terms as products, and
// every count vector of a small multinomial with its probability.  They use
// long double arithmetic only, no long double library function, so that the
// tests also build with -mlong-double-64 (long double as double, as on some
// platforms; the library's long double functions then have another calling
// convention).  Each reference is a product of at most about 200 roundings,
// and every tolerance allows for that at the reference's precision.
#include "catalogue.h"
#include "equal_cells/recursions.h"
#include "enumeration.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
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

// Relative error of a reference: about 200 roundings in long double.
static const double kRefError = 200 * static_cast<double>(LDBL_EPSILON);

static void check_rel(double got, long double want, double tol, const char* what) {
  const double w = static_cast<double>(want);
  tol += kRefError;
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
        for (int j = 0; j < k; ++j) want = want * (r - j) / (j + 1) * q;
        for (int j = 0; j < r - k; ++j) want *= 1.0L - q;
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
            // a^(k) b^(r - k) / (a + b)^(r), factor by factor (no overflow)
            for (int j = 0; j < k; ++j) w *= (a + j) / (a + b + j);
            for (int j = 0; j < r - k; ++j) w *= (b + j) / (a + b + k + j);
            pt[k] = w;
            // a few ulps of the logarithm: the relative error of exp(log P)
            // grows with |log P| (as the binomial's does in its far tails)
            check_rel(std::exp(law.log_point(r, k)), w, 1e-15 * (20 - std::log(static_cast<double>(w))),
                      "beta-binomial point");
          }
          const int md = law.mode(r);
          for (int k = 0; k <= r; ++k) check(pt[md] >= pt[k] * (1 - 1e-14 - 2 * kRefError), "beta-binomial mode", md, k);
          // Ratios of references that lie below the long double range lose
          // their precision (with -mlong-double-64): skipped.
          auto usable = [&](int j) { return pt[j] > LDBL_MIN / LDBL_EPSILON; };
          for (int k = 0; k < r; ++k) {
            if (!usable(k) || !usable(k + 1)) continue;
            const double ratio = static_cast<double>(pt[k + 1] / pt[k]);
            check_rel(law.up(r, k), ratio, 1e-14, "beta-binomial ratio");
            check(law.up_bound(r, k) >= ratio * (1 - 1e-14 - 2 * kRefError) &&
                      law.down_bound(r, k + 1) >= (1 / ratio) * (1 - 1e-14 - 2 * kRefError),
                  "ratio bounds at k", law.up_bound(r, k), ratio);
            for (int j = k; j < r; ++j)
              if (usable(j) && usable(j + 1))
                check(law.up_bound(r, k) >= static_cast<double>(pt[j + 1] / pt[j]) * (1 - 1e-14 - 2 * kRefError),
                    "up bound holds beyond k", law.up_bound(r, k), 0);
            for (int j = 1; j <= k + 1; ++j)
              if (usable(j - 1) && usable(j))
                check(law.down_bound(r, k + 1) >= static_cast<double>(pt[j - 1] / pt[j]) * (1 - 1e-14 - 2 * kRefError),
                    "down bound holds below k", law.down_bound(r, k + 1), 0);
          }
          for (int lo = 0; lo <= r; lo += 3)
            for (int hi = lo; hi <= r; hi += 4) {
              const int pk = law.peak(r, lo, hi);
              for (int k = lo; k <= hi; ++k)
                check(pt[pk] >= pt[k] * (1 - 1e-14 - 2 * kRefError), "beta-binomial peak", pk, k);
            }
        }
  }

  // Sweeps of the urn models against enumeration: every count vector with
  // its closed-form probability, the bounded masses from the sweep.
  {
    auto choose_ld = [](double n, int k) -> long double {
      if (k < 0 || k > n) return 0.0L;
      long double c = 1;
      for (int j = 0; j < k; ++j) c = c * (n - j) / (j + 1);
      return c;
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
              long double w = 1 / choose_ld(total, n);
              for (int i = 0; i < m; ++i) w *= choose_ld(par[i], k[i]);
              return w;
            }
            long double w = 1;
            int left = n;
            for (int i = 0; i < m; ++i) {
              w *= rising(par[i], k[i]) * choose_ld(left, k[i]);
              left -= k[i];
            }
            return w / rising(total, n);
          };
          for (int a = 0; a <= 3; ++a)
            for (int b = a; b <= n; b += 2) {
              long double in = 0, above = 0, below = 0;
              for_each_vector(n, m, weight, [&](const std::vector<int>& k, long double w) {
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
    const DirichletMultinomialModel dm =
        dirichlet_multinomial_model(std::vector<double>{1e-3, 1e-3});
    const double got = log_max_tail(400, dm, 399, false);
    // P(count in 1..399) = sum_k C(400, k) a^(k) b^(400 - k) / (a + b)^(400),
    // a sum of positive terms (not 1 - 2 P(K = 0), which would cancel).
    long double inside = 0;
    for (int k = 1; k < 400; ++k) {
      long double w = 1;
      for (int j = 0; j < k; ++j) w = w * (400 - j) / (j + 1) * (1e-3L + j) / (2e-3L + j);
      for (int j = 0; j < 400 - k; ++j) w *= (1e-3L + j) / (2e-3L + k + j);
      inside += w;
    }
    check_rel(std::exp(got), inside, 1e-12, "U-shaped law, both ends");
  }
  // Working rows hold their live window only, and a row that would outgrow
  // the rows' share of memory is refused before it allocates.  With 1 MiB of
  // memory (a host's hook), a binomial row at n = 1e6 (a window of some 1e4
  // entries) fits, and one at n = 1e9 (some 3e5 entries) does not.
  {
    const MultinomialModel model = multinomial_model(std::vector<double>{0.5, 0.5});
    memory_hook() = [] { return 1048576.0; };
    const double fits = log_max_tail(1000000, model, 500000, true);
    // P(max > n/2) = 1 - P(both counts n/2)
    const double want = std::log1p(-std::exp(log_binom_point(500000, 1000000, 0.5, 0.5)));
    check_rel(std::exp(fits), std::exp(want), 1e-13, "a wide row in little memory");
    bool refused = false;
    try {
      log_max_tail(1000000000, model, 500000000, true);
    } catch (const resource_error& e) {
      refused = std::string(e.what()).find("working memory") != std::string::npos;
    }
    check(refused, "a row beyond the memory share is refused", refused, 1);
    memory_hook() = nullptr;
  }
  // The catalogue against enumeration: supports, both tails, points, and
  // quantiles that give back every attainable value whose probability stands
  // clear of its neighbour's.
  for (const auto& p : std::vector<std::vector<double>>{
           {0.5, 0.5}, {0.1, 0.2, 0.3, 0.4}, {0.7, 0.0, 0.3}, {0.25, 0.25, 0.25, 0.25}})
    for (int n : {0, 1, 6, 11})
      for (Statistic s : {Statistic::largest, Statistic::smallest, Statistic::range}) {
        Distribution d;
        d.statistic = s;
        d.n = n;
        d.params = p;
        std::vector<long double> pmf(static_cast<size_t>(n) + 1, 0.0L);
        int lo = n, hi = 0;
        for_each_vector(n, p, [&](const std::vector<int>& k, long double w) {
          if (w == 0) return;
          int a = n, b = 0;
          for (int c : k) a = std::min(a, c), b = std::max(b, c);
          const int v = (s == Statistic::largest) ? b : (s == Statistic::smallest) ? a : b - a;
          pmf[v] += w;
          lo = std::min(lo, v);
          hi = std::max(hi, v);
        });
        const Support sup = support(d);
        check(sup.lo == lo && sup.hi == hi, "catalogue support", sup.lo * 1000.0 + sup.hi,
              lo * 1000.0 + hi);
        long double below = 0;
        std::vector<double> targets;
        std::vector<int> wanted;
        for (int x = 0; x <= n; ++x) {
          below += pmf[x];
          long double above = 0;
          for (int y = x + 1; y <= n; ++y) above += pmf[y];
          check_rel(std::exp(log_point(d, x)), pmf[x], 1e-12, "catalogue point");
          check_rel(std::exp(log_tail(d, x, false)), below, 1e-12, "catalogue lower tail");
          check_rel(std::exp(log_tail(d, x, true)), above, 1e-12, "catalogue upper tail");
          if (x >= lo && x < hi && pmf[x] > 1e-6L) {
            targets.push_back(static_cast<double>(below));
            wanted.push_back(x);
          }
        }
        TailTable<> table(d, true, false);
        const std::vector<double> q = quantile_search(d, table, targets, true, false);
        for (size_t i = 0; i < q.size(); ++i)
          check(q[i] == wanted[i], "catalogue quantile", q[i], wanted[i]);
      }

  // The equal-cell recursions against every count vector over m equal cells:
  // P(largest <= x), P(every count in [c, d]), P(smallest >= y),
  // P(range <= x) and P(sum of the J largest <= x), each relative to the
  // exact value, the far lower tails (a few arrangements out of m^n)
  // included, and a value 0 exactly where no arrangement qualifies.
  {
    WorkMeter meter;
    for (int m = 1; m <= 5; ++m)
      for (int n : {0, 1, 4, 9, 13}) {
        const std::vector<double> p(m, 1.0 / m);
        // Point masses by value, then cumulated.
        std::vector<long double> largest(n + 2, 0), smallest(n + 2, 0), range(n + 2, 0);
        std::vector<std::vector<long double>> top(m + 1, std::vector<long double>(n + 2, 0));
        // within[c][d] = P(every count in [c, d]), for lower bounds c >= 1.
        std::vector<std::vector<long double>> within(4, std::vector<long double>(n + 2, 0));
        for_each_vector(n, p, [&](const std::vector<int>& k, long double w) {
          std::vector<int> s(k);
          std::sort(s.rbegin(), s.rend());
          const int hi = s.front(), lo = s.back();
          largest[hi] += w;
          smallest[lo] += w;
          range[hi - lo] += w;
          for (int J = 1, sum = 0; J <= m; ++J) top[J][sum += s[J - 1]] += w;
          for (int c = 1; c <= 3; ++c)
            if (lo >= c) within[c][hi] += w;
        });
        for (int x = 1; x <= n + 1; ++x) {
          largest[x] += largest[x - 1];
          range[x] += range[x - 1];
          for (auto& t : top) t[x] += t[x - 1];
          for (auto& w : within) w[x] += w[x - 1];
        }
        for (int y = n; y >= 0; --y) smallest[y] += smallest[y + 1];
        for (int x = -1; x <= n + 1; ++x) {
          const long double below = x < 0 ? 0.0L : largest[x];
          check_rel(equi::largest_leq(x, n, m, meter), below, 1e-13, "equal cells: largest");
          check_rel(equi::largest_leq(x + 0.5, n, m, meter), below, 1e-13,
                    "equal cells: largest at a fraction");
          if (x >= 0) {
            check_rel(equi::range_leq(x, n, m, meter), range[x], 1e-13, "equal cells: range");
            check_rel(equi::smallest_geq(x, n, m, meter), smallest[x], 1e-13,
                      "equal cells: smallest");
            for (int c = 1; c <= 3; ++c)
              check_rel(equi::counts_within(x, n, m, c, meter), within[c][x], 1e-13,
                        "equal cells: every count in [c, d]");
            for (int J = 1; J < m; ++J)
              check_rel(equi::top_sum_leq(x, n, m, J, meter), top[J][x], 1e-13,
                        "equal cells: sum of the J largest");
          }
        }
      }
    // The sum of all counts is n: asked below n it is a domain error, and
    // more counts than cells an invalid argument.
    bool domain = false, invalid = false;
    try { equi::top_sum_leq(3, 5, 3, 3, meter); } catch (const std::domain_error&) { domain = true; }
    try { equi::top_sum_leq(3, 5, 3, 4, meter); } catch (const std::invalid_argument&) { invalid = true; }
    check(domain && invalid, "equal cells: J errors", domain, invalid);
  }

  // A long recursion polls through the work meter; a poll that throws (an
  // interrupt) leaves only finished values in the memo table, so the next
  // evaluation, warm, gives the double a cold table gives.
  {
    struct Stop {};
    static int polls = 0;
    poll_hook() = [] {
      if (++polls == 1) throw Stop();
    };
    WorkMeter meter;
    bool stopped = false;
    try {
      equi::smallest_geq(2, 300, 40, meter);
    } catch (const Stop&) {
      stopped = true;
    }
    check(stopped && polls == 1, "equal cells: the meter polls", polls, 1);
    poll_hook() = nullptr;
    const double warm = equi::smallest_geq(2, 300, 40, meter);
    equi::within_memo().clear();
    const double cold = equi::smallest_geq(2, 300, 40, meter);
    check(warm == cold, "equal cells: interrupted table, same value", warm, cold);
  }
  // Scaled sums: zero terms on the scale -Inf (an exit that can no longer
  // happen) leave a sum alone; they used to meet in exp(-Inf - (-Inf)).
  {
    ScaledSum z;
    z.add(1.0, -INFINITY);
    z.add(1.0, -INFINITY);
    check(z.zero() && z.log() == -INFINITY, "scaled sum of two terms on the scale -Inf", z.log(),
          -INFINITY);
    z.add(2.0, -3.0);
    z.add(1.0, -INFINITY);
    check(std::fabs(z.log() - (std::log(2.0) - 3.0)) < 1e-15, "scaled sum keeps its term",
          z.log(), std::log(2.0) - 3.0);
  }
  // Doubling: the bound on the dropped mass covers the true loss.  A power of
  // the one-cell terms is reused in every later combination, so its pruned
  // mass must be counted in each; counted once, the bound fell short by up
  // to a factor of about 2 here.
  for (int m : {4096, 30000})
    for (int n : {100, 200})
      for (double log_cut : {-10.0, -15.0})
        for (bool upper : {false, true}) {
          const double lambda = static_cast<double>(n) / m;
          const int x = static_cast<int>(lambda + 2 * std::sqrt(lambda)) + 1;
          double loose_bound, tight_bound;
          const double loose = equal_cells_attempt(n, m, 0, x, upper, log_cut, loose_bound);
          const double tight = equal_cells_attempt(n, m, 0, x, upper, -200.0, tight_bound);
          const double err = std::fabs(std::exp(loose) - std::exp(tight));
          check(err <= std::exp(loose_bound) * (1 + 1e-9), "doubling's dropped-mass bound", err,
                std::exp(loose_bound));
        }
  std::printf("core tests: %d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}
