// Windowed, scaled rows: the state vectors of the sweep and the
// distributions over sums of the doubling method.
//
// A row holds entries x_j for whole j in [0, top] (the trials used so far, or
// a sum of counts), zero outside a live window [lo, hi]; the true value is
// x_j * exp(scale), or exp(x_j) for a row in the log domain.  One scale per
// row keeps the entries near 1 however small the row's mass is: `normalise`
// brings the largest entry into [1/2, 1) by a power of two, which is exact.
//
// Memory.  Only the window is stored, at an offset, in a buffer that grows
// when an entry is put outside it.  A growth re-centres the buffer on the
// live window and leaves half the window's width of slack, so that a window
// that widens or drifts is copied O(1) times per entry of drift on average,
// and the buffer never holds more than about twice the window.  The window
// of a pruned row spans a few tens of standard deviations of the count sum,
// not the n + 1 values a sum may take: a row at n = 1e5 holds a few thousand
// entries, so an event with tens of states fits at any size.  Each growth is
// checked, before it allocates, against the rows' share of the machine's
// memory (host.h): `rows` rows of the new size must fit in it.
#ifndef TALLYRANK_CORE_ROWS_H
#define TALLYRANK_CORE_ROWS_H

#include "host.h"
#include "logsum.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace tallyrank {

// dst[q] += x src[q], q < len: the innermost loop of the convolutions and
// sweeps.  The arrays must not overlap (a row being built and a row read),
// which lets the compiler keep x in a register.
// Where the compiler has vector types (GCC, clang), two lanes at a time
// explicitly: R builds at -O2, where the loop is not vectorised by itself.
// Each lane rounds as the scalar loop does (a product, then a sum).
#if defined(__GNUC__)
typedef double DoublePair __attribute__((vector_size(16)));
inline void add_scaled(double* __restrict dst, const double* __restrict src, double x, int len) {
  const DoublePair xx = {x, x};
  int q = 0;
  for (; q + 4 <= len; q += 4) {
    DoublePair a, b, c, d;
    std::memcpy(&a, dst + q, sizeof a);
    std::memcpy(&b, src + q, sizeof b);
    std::memcpy(&c, dst + q + 2, sizeof c);
    std::memcpy(&d, src + q + 2, sizeof d);
    a += xx * b;
    c += xx * d;
    std::memcpy(dst + q, &a, sizeof a);
    std::memcpy(dst + q + 2, &c, sizeof c);
  }
  for (; q < len; ++q) dst[q] += x * src[q];
}
#else
inline void add_scaled(double* __restrict dst, const double* __restrict src, double x, int len) {
  for (int q = 0; q < len; ++q) dst[q] += x * src[q];
}
#endif

// Out of line even where the caller inlines everything it calls (the
// sweeps' walks): for the rare branch of a hot function.
#if defined(__GNUC__)
#define TALLYRANK_COLD __attribute__((noinline))
#else
#define TALLYRANK_COLD
#endif

// Refuses, before it allocates, a row of `entries` doubles when `rows` rows
// that size (the working rows of one evaluation of size n) would take more
// than their share of the machine's memory: the system would otherwise end
// the host.
inline void check_row_memory(int n, int rows, double entries) {
  const double need = rows * entries * sizeof(double);
  const double have = physical_memory_bytes();
  if (have > 0 && need > memory_limit(MemoryShare::working_rows)) {
    throw resource_error(format("size = %d needs %.1f GB of working memory for this method, "
                                "more than half of this machine's %.1f GB",
                                n, need / 1073741824.0, have / 1073741824.0));
  }
}

// The mass dropped at a cut, in units of the cut: an entry of weight
// exp(w) (w relative to the cut) is taken while the total stays below 1;
// entries weighed more than e^700 below the cut, which would underflow there,
// are summed as a logarithm beside it, so that a result lying wholly below
// the cut is never taken for an exact 0.
struct CutTally {
  double gone = 0, beyond = -INFINITY;
  // Whether the entry fits under the cut (false at or above it, or NaN).
  bool take(double w) {
    if (!(w < 0)) return false;
    if (w < -700) {
      beyond = log_add(beyond, w);
      return true;
    }
    const double v = std::exp(w);
    if (!(gone + v < 1)) return false;
    gone += v;
    return true;
  }
  void add_to(ScaledSum& dropped, double log_cut) const {
    dropped.add(gone, log_cut);
    dropped.add(1.0, beyond + log_cut);
  }
};

class Row {
 public:
  double scale = 0.0;  // true value = entry * exp(scale) (not used in the log domain)

  Row() {}
  // A row over [0, top], one of `rows` rows of an evaluation that share the
  // working memory; with `logs` its entries are natural logarithms.
  Row(int top, bool logs, int rows) : top_(top), rows_(rows), logs_(logs) {}

  double zero() const { return logs_ ? -INFINITY : 0.0; }
  int lo() const { return lo_; }
  int hi() const { return hi_; }
  bool empty() const { return lo_ > hi_; }
  int width() const { return empty() ? 0 : hi_ - lo_ + 1; }
  // The entry at j, for lo <= j <= hi.
  double operator[](int j) const { return v_[static_cast<size_t>(j - base_)]; }
  double& operator[](int j) { return v_[static_cast<size_t>(j - base_)]; }
  // The window's entries, contiguous from lo.
  const double* data() const { return v_.data() + (lo_ - base_); }
  double* data() { return v_.data() + (lo_ - base_); }
  bool nonzero(int j) const { return logs_ ? (*this)[j] > -INFINITY : (*this)[j] != 0; }
  double log_at(int j) const { return logs_ ? (*this)[j] : std::log((*this)[j]) + scale; }
  // Doubles held, for the memory it takes.
  size_t allocated() const { return v_.size(); }

  // Adds t to the entry at j, 0 <= j <= top (in the log domain, exp(t) to
  // exp(entry)), widening the window to j.
  void put(int j, double t) {
    if (static_cast<size_t>(j - base_) >= v_.size()) grow(j);  // j < base_ wraps
    double& x = v_[static_cast<size_t>(j - base_)];
    x = logs_ ? log_add(x, t) : x + t;
    if (j < lo_) lo_ = j;
    if (j > hi_) hi_ = j;
  }
  // Empties the row; the buffer is kept for the next use.
  void clear() {
    for (int j = lo_; j <= hi_; ++j) (*this)[j] = zero();
    lo_ = INT_MAX;
    hi_ = INT_MIN;
  }
  // Makes [lo, hi] the window (0 <= lo <= hi <= top), every entry zero, in a
  // buffer of exactly that size: for a row whose extent is known in advance.
  void open(int lo, int hi) {
    const size_t size = static_cast<size_t>(hi - lo) + 1;
    check_row_memory(top_, rows_, static_cast<double>(size));
    std::vector<double>(size, zero()).swap(v_);
    base_ = lo_ = lo;
    hi_ = hi;
  }
  // put's rare case, reserve(j, j), kept out of the walks that inline put.
  TALLYRANK_COLD void grow(int j) { reserve(j, j); }
  // Makes the entries a..b addressable (0 <= a <= b <= top) without changing
  // the window: re-centres the buffer on the window and [a, b] with slack.
  void reserve(int a, int b) {
    const long long need_lo = empty() ? a : std::min(lo_, a);
    const long long need_hi = empty() ? b : std::max(hi_, b);
    const long long size = static_cast<long long>(v_.size());
    if (need_lo >= base_ && need_hi < base_ + size) return;
    const long long span = need_hi - need_lo + 1;
    if (empty() && size >= span) {  // nothing to keep: move the buffer (all zero)
      long long base = need_lo - (size - span) / 2;
      base = std::max(0LL, std::min(base, static_cast<long long>(top_) + 1 - size));
      base_ = static_cast<int>(base);
      return;
    }
    const long long slack = span / 2 + 8;
    const long long lo = std::max(0LL, need_lo - slack);
    const long long hi = std::min(static_cast<long long>(top_), need_hi + slack);
    check_row_memory(top_, rows_, static_cast<double>(hi - lo + 1));
    std::vector<double> w(static_cast<size_t>(hi - lo + 1), zero());
    for (int j = lo_; j <= hi_; ++j) w[static_cast<size_t>(j - lo)] = (*this)[j];
    v_.swap(w);
    base_ = static_cast<int>(lo);
  }

  // Drops entries at both ends of the window while their total, each
  // weighted by its importance exp(imp(j)), stays below exp(log_cut)
  // (absolute); adds the weighted total to `dropped` (CutTally).  Since
  // every step of a sweep is substochastic, the total is a bound on the
  // absolute error that the dropped entries can cause in the result.
  template <typename Importance>
  void trim(double log_cut, Importance imp, ScaledSum& dropped) {
    CutTally tally;
    auto drop = [&](int j) { return tally.take(log_at(j) + imp(j) - log_cut); };
    while (lo_ <= hi_ && drop(lo_)) (*this)[lo_++] = zero();
    while (lo_ <= hi_ && drop(hi_)) (*this)[hi_--] = zero();
    if (lo_ > hi_) {  // nothing left: restore an empty window
      lo_ = INT_MAX;
      hi_ = INT_MIN;
    }
    tally.add_to(dropped, log_cut);
  }
  // Brings the largest entry into [1/2, 1) by a power of two (exact).
  void normalise() {
    if (logs_) return;
    double big = 0;
    for (int j = lo_; j <= hi_; ++j) big = std::max(big, (*this)[j]);
    if (!(big > 0) || std::isinf(big)) return;
    int e;
    std::frexp(big, &e);
    if (e == 0) return;
    for (int j = lo_; j <= hi_; ++j) (*this)[j] = std::ldexp((*this)[j], -e);
    scale += e * kLn2;
  }
  // Moves the row onto the scale s: every entry times exp(scale - s), which
  // is exact (the factor is 1) when the scale does not change.
  void rebase(double s) {
    const double f = std::exp(scale - s);
    for (int j = lo_; j <= hi_; ++j) (*this)[j] *= f;
    scale = s;
  }

 private:
  std::vector<double> v_;  // entry j at v_[j - base_]; zero() outside [lo_, hi_]
  int base_ = 0;
  int lo_ = INT_MAX, hi_ = INT_MIN;  // empty
  int top_ = INT_MAX;
  int rows_ = 1;
  bool logs_ = false;
};

}  // namespace tallyrank

#endif
