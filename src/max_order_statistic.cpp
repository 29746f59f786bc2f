// Distribution of the largest count, n trials over m cells of probability 1/m.
//
// F(k, n, m) = P(largest count <= k) splits on the number i of cells holding
// exactly k trials:
//
//   F(k, n, m) = sum_i  C(m, i) n! / ((k!)^i (n - k i)!) (m - i)^(n - k i) / m^n
//                       * F(k - 1, n - k i, m - i)
//
// the first factor being the probability that i given cells get exactly k
// trials each and the rest fall elsewhere, the second that none of the other
// cells gets more than k - 1.  The first factor is formed without log-gamma
// cancellation (core/equi_terms.h).  Finished values are kept for the life of the
// library in max_order_memo, keyed by (k, n, m): a value depends on nothing
// else, so a warm table gives the same double as a cold one.
#include "equi_recursion.h"

namespace {

Table3& max_order_memo() {
  static Table3 table;  // built on first use, freed at unload
  return table;
}

struct MaxOrderRecursion {
  typedef Key3 Key;  // (k, n, m)

  bool open(const Key& key, double& value, int& lo, int& hi) {
    const int k = std::get<0>(key), n = std::get<1>(key), m = std::get<2>(key);
    if (k == 0) {
      value = (n == 0) ? 1.0 : 0.0;
      return true;
    }
    if (k >= n) {
      value = 1.0;
      return true;
    }
    if (k >= 1 && m >= 1 && static_cast<std::int64_t>(k) * m < n) {
      // More trials than m cells of at most k can hold: no arrangement, and
      // the (empty) loop would give exactly this 0.  Not stored.
      value = 0.0;
      return true;
    }
    Table3& memo = max_order_memo();
    if (memo_find(memo, key, value)) return true;
    if (k == 1) {
      // All n trials in different cells: m! / ((m - n)! m^n).
      value = tallyrank::equi::all_distinct(n, m);
      memo_store(memo, key, value);
      return true;
    }
    if (!level_range(n, k, m, lo, hi)) {
      value = 0.0;
      memo_store(memo, key, value);
      return true;
    }
    if (k < 0) {
      // Only reachable with n <= 0 and m <= 0 (no trials or no cells).  A
      // negative level has no factorial: the single term i = 0 carries
      // (k!)^0, which the log-space form of the split evaluates as inf * 0,
      // so the sum is NaN whatever its children give; those children descend
      // k - 1, k - 2, ... without end.  Answer NaN here and store nothing.
      value = equi_nan;
      return true;
    }
    return false;
  }

  Key child(const Key& key, int i) const {
    const int k = std::get<0>(key), n = std::get<1>(key), m = std::get<2>(key);
    return Key(k - 1, n - k * i, m - i);
  }

  void close(const Key& key, double value) { memo_store(max_order_memo(), key, value); }
};

}  // namespace

double max_order_statistic(const double& x, int n, int m) {
  const double fx = std::floor(x);
  // A NaN threshold has no integer part: NaN, nothing stored.
  if (std::isnan(fx)) return equi_nan;
  if (fx == 0.0) return (n == 0) ? 1.0 : 0.0;
  // A threshold at or above n never binds: 1.  Comparing the double covers
  // +Inf and thresholds beyond the int range, which cannot be converted.
  if (fx >= static_cast<double>(n)) return 1.0;
  if (!fits_int(fx)) {
    // Below the int range (-Inf included): the value every negative
    // threshold gets, 0, except with no trials and no cells, where the
    // negative-threshold sum is NaN (see open()).  Nothing is stored.
    return (n <= 0 && m <= 0) ? equi_nan : 0.0;
  }
  // The descent goes down one threshold a level, from fx (below n) to 1.
  refuse_depth(fx, sum_frame_bytes);
  MaxOrderRecursion rec;
  return evaluate_sum_recursion(rec, Key3(static_cast<int>(fx), n, m));
}
