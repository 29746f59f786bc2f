// Which values the range max(N) - min(N) can take, decided exactly.
//
// Over n trials, cell i can hold any count in an interval [lo_i, hi_i] (its
// law's support over all n trials: [0, n] for a multinomial cell of positive
// probability and for the Dirichlet-multinomial, [0, 0] for an empty cell,
// [0, min(balls_i, n)] for a colour of an urn), and any counts within those
// intervals that sum to n occur together.  So min = a and max = b both hold
// when one cell can take a, another b (the same one if a = b), and the
// others fit between: with every interval clipped to [a, b], [cl_j, ch_j],
// the n - a - b trials left must lie between the others' sums of cl and ch.
//
// A tail of the range at an unattainable value equals the tail at the
// largest attainable value below it, exactly: no mass lies between.  The
// distribution functions evaluate it there, so that both tails are exactly
// flat over a gap and a quantile never steps into one.
//
// Accuracy: exact (whole numbers; sums of at most m counts of at most 2^31
// in doubles, exact below 2^53).
#ifndef TALLYRANK_CORE_RANGE_VALUES_H
#define TALLYRANK_CORE_RANGE_VALUES_H

#include "host.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

namespace tallyrank {

class RangeValues {
 public:
  RangeValues(int n, std::vector<int> lo, std::vector<int> hi)
      : n_(n), lo_(std::move(lo)), hi_(std::move(hi)) {
    const int m = static_cast<int>(lo_.size());
    free_ = true;
    for (int i = 0; i < m && free_; ++i) free_ = lo_[i] == 0 && hi_[i] == n;
  }

  int cells() const { return static_cast<int>(lo_.size()); }

  // Whether min = a and max = b can both hold (0 <= a <= b).  O(m): the
  // cells that can take a and b are chosen among the two with the most room
  // on each side, so that they can be distinct.
  bool pair(int a, int b) const {
    const int m = cells();
    if (m == 1) return a == b && a == n_;
    if (free_) {
      // Two cells at a and b and m - 2 in between: the others' sum spans
      // [(m - 2) a, (m - 2) b].
      if (a == b) return static_cast<int64_t>(m) * a == n_;
      return static_cast<int64_t>(m) * a + (b - a) <= n_ &&
             n_ <= static_cast<int64_t>(a) + static_cast<int64_t>(m - 1) * b;
    }
    double SL = 0, SH = 0;
    for (int i = 0; i < m; ++i) {
      const int cl = std::max(lo_[i], a), ch = std::min(hi_[i], b);
      if (cl > ch) return false;
      SL += cl;
      SH += ch;
    }
    if (a == b) return SL == n_;  // every cell can hold a (checked above): m a = n
    // i at a needs ch_i <= SH - n + a; j at b needs cl_j >= SL - n + b.
    int i1 = -1, i2 = -1, j1 = -1, j2 = -1;
    auto ch = [&](int i) { return std::min(hi_[i], b); };
    auto cl = [&](int j) { return std::max(lo_[j], a); };
    for (int i = 0; i < m; ++i) {
      if (lo_[i] <= a && a <= hi_[i]) {
        if (i1 < 0 || ch(i) < ch(i1)) i2 = i1, i1 = i;
        else if (i2 < 0 || ch(i) < ch(i2)) i2 = i;
      }
      if (lo_[i] <= b && b <= hi_[i]) {
        if (j1 < 0 || cl(i) > cl(j1)) j2 = j1, j1 = i;
        else if (j2 < 0 || cl(i) > cl(j2)) j2 = i;
      }
    }
    auto fits = [&](int i, int j) {
      return i >= 0 && j >= 0 && i != j && ch(i) <= SH - n_ + a && cl(j) >= SL - n_ + b;
    };
    return fits(i1, j1) || fits(i1, j2) || fits(i2, j1) || fits(i2, j2);
  }

  // Whether the range can equal d (0 <= d <= n).
  bool attainable(int d) const {
    if (d < 0 || d > n_) return false;
    const int m = cells();
    if (m == 1) return d == 0;
    if (free_) {
      if (d == 0) return n_ % m == 0;
      // m a + d <= n <= m a + (m - 1) d for some a >= 0.
      const int64_t top = (static_cast<int64_t>(n_) - d) / m;
      const int64_t need = static_cast<int64_t>(n_) - static_cast<int64_t>(m - 1) * d;
      const int64_t low = need <= 0 ? 0 : (need + m - 1) / m;
      return top >= low;
    }
    // The smallest count is at most n / m.
    WorkMeter meter;
    for (int a = 0; a <= n_ / m && a + d <= n_; ++a) {
      meter.add(m);
      if (pair(a, a + d)) return true;
    }
    return false;
  }

  // The largest attainable value <= x, or -1 when there is none.
  int at_or_below(int x) const {
    WorkMeter meter;
    for (int d = std::min(x, n_); d >= 0; --d) {
      meter.add(1);
      if (attainable(d)) return d;
    }
    return -1;
  }

 private:
  int n_;
  std::vector<int> lo_, hi_;
  bool free_ = true;
};

}  // namespace tallyrank

#endif
