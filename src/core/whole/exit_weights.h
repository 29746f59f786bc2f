// How much mass of a slice sweep (slices.h) can still add to each point of
// the largest or the smallest count, and the cuts and error bounds that
// follow.
//
// After cell c - 1, with r trials left, the cells c..m-1 share them as a
// multinomial (drawn without replacement, more concentrated still), cell
// l's count being Bin(r, p_l / T_c), T_c = p_c + ... + p_{m-1}.  A unit of
// mass in slice v (the running largest count) ends in the point x only if
//   x = v:  every count still to come is at most v,
//   x > v:  one of them reaches x, and every one is at most x,
// so it adds at most w(x) = min(a(x), b(x)), with
//   a(x) = P(some count >= x) <= (m - c) Chernoff(r, q, x), q the largest
//          share among them over T_c (the exits' bound of laws.h), 1 at v;
//   b(x) = P(every count <= x) <= min over t = 1, 2, 4, ... of
//          Chernoff(r, q_t, x)^t, q_t the t-th largest share: the counts are
//          negatively associated (Joag-Dev and Proschan 1983), so the chance
//          is at most the product of the cells' own.
// The smallest count mirrors it (x <= v, the smallest shares, the other
// tails); inside, its points are mirrored, x' = vlo + vhi - x, so that both
// read as the largest count's.  Both weights are taken on levels theta_k
// (e^-10 apart near 1, wider below): y_k, the least b with P(some count >
// b) <= theta_k, and z_k, the largest x with P(every count <= x) <=
// theta_k, cut [vlo, vhi] into at most 2K + 1 pieces on which w is one
// level.
//
// Over many cells the far points lie e^30 to e^60 below the body's and the
// near side's far below that, where one cut for every slice (that of the
// point farthest out) kept every state at that point's precision.  A cut is
// instead the least of aim(x) / w(x) over the points, aim(x) the allowance
// of the point x: at n = 1e4 over 100 cells of shares 1:100 a body state is
// pruned near e^-55 where the one cut was e^-88.
//
// Three kinds of mass are weighed: the states after a cell (trimmed); the
// part of a step's mass that stays in its slice (the ends of each slice's
// row), whose states lie anywhere from j to j + v; and any part of a step's
// mass (the law rows' remainders, which may open any slice beyond, and
// every part of the smallest count's), weighed by the inside bound alone.
// Each takes its weights at the end of its trials that makes them largest:
// the exits' at the most trials left and the inside one at the fewest for
// the largest count, the other way round for the smallest.  The weights are
// taken per block of 64 trials used, at the block's end that makes them
// largest, so they hold for every j in it.
//
// The certificate follows the same weights: every drop adds its mass times
// w(x) to the error bound of each point x.  Drops are summed in runs of one
// slice, block and kind and spread over the points once per cell, as range
// additions of positive amounts; a run's own point takes the inside weight.
//
// Accuracy: each point's bound is a sum of positive terms, one per run and
// piece, each weight an upper bound; rounding adds an ulp per term.
#ifndef TALLYRANK_CORE_WHOLE_EXIT_WEIGHTS_H
#define TALLYRANK_CORE_WHOLE_EXIT_WEIGHTS_H

#include "../general.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace tallyrank {

// The least of a[lo..hi] in two lookups (a sparse table: level l holds the
// least of each run of 2^l entries); n log2(n) doubles.
class RangeMin {
 public:
  RangeMin() = default;
  explicit RangeMin(const std::vector<double>& a) {
    const size_t n = a.size();
    level_.push_back(a);
    for (size_t w = 1; 2 * w <= n; w *= 2) {
      const std::vector<double>& prev = level_.back();
      std::vector<double> next(n - 2 * w + 1);
      for (size_t i = 0; i < next.size(); ++i) next[i] = std::min(prev[i], prev[i + w]);
      level_.push_back(std::move(next));
    }
  }
  double operator()(int lo, int hi) const {  // 0 <= lo <= hi < n
    const unsigned len = static_cast<unsigned>(hi - lo + 1);
    const int l = 31 - __builtin_clz(len);
    const std::vector<double>& v = level_[static_cast<size_t>(l)];
    return std::min(v[static_cast<size_t>(lo)], v[static_cast<size_t>(hi - (1 << l) + 1)]);
  }

 private:
  std::vector<std::vector<double>> level_;
};

// Range additions of positive amounts and point sums, every sum a sum of
// positive terms (a segment tree: an addition lands on the O(log n) nodes
// that tile its range, a point sums the nodes above it).
class RangeAdd {
 public:
  explicit RangeAdd(int n = 0) : size_(1) {
    while (size_ < n) size_ *= 2;
    node_.assign(2 * static_cast<size_t>(size_), 0.0);
  }
  void add(int lo, int hi, double w) {  // 0 <= lo <= hi < n
    for (int l = lo + size_, r = hi + size_ + 1; l < r; l >>= 1, r >>= 1) {
      if (l & 1) node_[static_cast<size_t>(l++)] += w;
      if (r & 1) node_[static_cast<size_t>(--r)] += w;
    }
  }
  double at(int x) const {
    double s = 0;
    for (int i = x + size_; i >= 1; i >>= 1) s += node_[static_cast<size_t>(i)];
    return s;
  }

 private:
  int size_;
  std::vector<double> node_;
};

// The weights of the slices [vlo, vhi], for the largest count (largest) or
// the smallest.  Inside, the smallest count's points are mirrored,
// x' = vlo + vhi - x, so that both read as the largest count's: mass in
// slice v' reaches the points x' >= v'.
class ExitWeights {
 public:
  // The levels' logarithms, log theta_1 .. theta_K: e^-10 apart near 1,
  // where most weights lie, then wider down to the double range's floor.
  static const int kLevels = 16;
  static constexpr std::array<double, kLevels> kLogTheta = {
      -10, -20, -30, -40, -50, -60, -70, -80, -90, -120, -160, -220, -300, -400, -550, -700};
  static const int kBlock = 64;

  // `shares`: the model's, in the order of its cells; `aims[v - vlo]` the
  // allowance of the point v.
  ExitWeights(const std::vector<double>& shares, int n, bool largest, int vlo, int vhi,
              const std::vector<double>& aims)
      : bounds_(shares), n_(n), largest_(largest), vlo_(vlo), vhi_(vhi),
        m_(static_cast<int>(shares.size())), tally_(shares.empty() ? 0 : vhi - vlo + 1) {
    theta_[0] = 1.0;
    for (int k = 1; k <= kLevels; ++k) theta_[k] = std::exp(kLogTheta[k - 1]);
    if (shares.empty()) return;
    sorted_ = true;
    for (size_t i = 1; i < shares.size(); ++i)
      if (largest ? shares[i] > shares[i - 1] : shares[i] < shares[i - 1]) sorted_ = false;
    std::vector<double> mirrored(aims.size());
    for (int v = vlo; v <= vhi; ++v) mirrored[static_cast<size_t>(at(v) - vlo)] = aims[v - vlo];
    aims_ = RangeMin(mirrored);
    own_.assign(static_cast<size_t>(vhi - vlo + 1), 0.0);
  }

  // The states before cell c is added, trials used j in [j0, j1]: the
  // tallies of the phase before are settled and each block's weights found.
  void set_phase(int c, int j0, int j1, WorkMeter& meter) {
    flush();
    j0_ = j0;
    const int nb = (j1 < j0) ? 0 : (j1 - j0) / kBlock + 1;
    blocks_.resize(static_cast<size_t>(nb));
    for (Cache& C : cache_) C.v = -1;
    const double T = (c < m_) ? bounds_.tail[static_cast<size_t>(c)] : 0.0;
    const bool last = c >= m_ - 1 || !(T > 0);  // takes the r trials left
    const std::vector<double>& share = largest_ ? bounds_.largest : bounds_.smallest;
    const double q = last ? 1.0 : std::min(1.0, share[static_cast<size_t>(c)] / T);
    const double lm = last ? 0.0 : std::log(static_cast<double>(m_ - c));
    // Every count at most x (at least x for the smallest count): the counts
    // are negatively associated, so the chance is at most the product of
    // the cells' own, and the t cells of the largest shares (the smallest)
    // each have one at most that of the t-th: the least over t = 1, 2, 4,
    // ... of t times its Chernoff bound.  With the shares not in that
    // order, the first cell's alone.
    auto inside_log = [&](int r, int x) {
      double best = 0;
      for (int t = 1; t <= m_ - c; t *= 2) {
        const double qt =
            sorted_ ? std::min(1.0, bounds_.p[static_cast<size_t>(c + t - 1)] / T) : q;
        best = std::min(best, t * log_chernoff(r, qt, x, largest_));
        if (!sorted_) break;
      }
      return best;
    };
    // Each search starts where the block before (or the level below) ended:
    // the boundaries move little from one to the next.
    std::array<int, kLevels> ey{}, iz{};
    for (int k = 0; k < kLevels; ++k) ey[k] = iz[k] = INT_MIN;
    for (int b = 0; b < nb; ++b) {
      Block& B = blocks_[static_cast<size_t>(b)];
      const int ja = j0 + b * kBlock, jb = std::min(j0 + b * kBlock + kBlock - 1, j1);
      // The exits weigh most with the most trials left for the largest
      // count, the fewest for the smallest; the inside bound the other way.
      const int re = largest_ ? n_ - ja : n_ - jb, ri = largest_ ? n_ - jb : n_ - ja;
      for (int k = 0; k < kLevels; ++k) {
        const double t = kLogTheta[k];
        int y, z;
        if (largest_) {
          // y: the least b with P(some count > b) <= theta; z: the largest x
          // with P(every count <= x) <= theta (-1: none).
          auto exit_ok = [&](int b) {
            return last ? b >= re : (b >= re || lm + log_chernoff(re, q, b + 1, false) <= t);
          };
          auto in_ok = [&](int x) { return last ? x < ri : inside_log(ri, x) <= t; };
          y = least_ok(exit_ok, start(ey[k], k ? B.exit[k - 1] : INT_MIN, re * q), meter);
          z = most_ok(in_ok, start(iz[k], INT_MIN, ri * q), -1, meter);
          if (k > 0) z = std::min(z, B.inside[k - 1]);
          B.exit[k] = y;
          B.inside[k] = z;
        } else {
          // y: the largest b with P(some count < b) <= theta... mirrored to
          // the largest count's terms below; z: the least x with
          // P(every count >= x) <= theta.
          auto exit_ok = [&](int x) {  // P(some count <= x) <= theta
            return last ? x < re : (x < 0 || lm + log_chernoff(re, q, x, true) <= t);
          };
          auto in_ok = [&](int x) {  // P(every count >= x) <= theta
            return last ? x > ri : (x > ri || inside_log(ri, x) <= t);
          };
          y = most_ok(exit_ok, start(ey[k], INT_MIN, re * q), -1, meter);
          z = least_ok(in_ok, start(iz[k], INT_MIN, ri * q), meter);
          ey[k] = y;
          iz[k] = z;
          // Mirrored: a count at most y reaches x' >= M - y, so beyond
          // M - y - 1; every count at least z keeps x' <= M - z.
          const int M = vlo_ + vhi_;
          B.exit[k] = std::max(M - y - 1, k ? B.exit[k - 1] : INT_MIN);
          B.inside[k] = std::min(M - z, k ? B.inside[k - 1] : INT_MAX);
          continue;
        }
        ey[k] = y;
        iz[k] = z;
      }
      meter.add(2 * kLevels);
    }
    // The kept parts of a step from block b (largest count: k at most vhi)
    // make states up to j + vhi: their inside bound is that of the block
    // holding the end of b plus vhi (the last block when past n, where no
    // trials are left).
    const int shift = (vhi_ + kBlock - 1) / kBlock + 1;
    for (int b = 0; b < nb; ++b) {
      Block& B = blocks_[static_cast<size_t>(b)];
      B.kept_from = std::min(b + shift, nb - 1);
      build(B, B, B.by_kind[kState]);
      build(B, blocks_[static_cast<size_t>(B.kept_from)], B.by_kind[kKept]);
      build(B, B, B.by_kind[kInside], false);
    }
  }

  // Three kinds of mass, each with its cut (the least aim(x) / w(x) over
  // the points) and its drops:
  //   state:  a state of the phase at (j, v), the states the trim walks;
  //   kept:   a part of the largest count's step from (j, v) that stays in
  //           slice v, making states of the phase between j and j + v: the
  //           exits of j's block, the inside bound of the block holding
  //           j + vhi (kept_from);
  //   inside: any part of a step's mass from slice v, weighed by the inside
  //           bound of block jb alone (every point, its own included); the
  //           caller picks jb at the end of the part's trials that makes it
  //           largest.
  // A mass's kind and block (`Where`) give both its cut and the weights of
  // its drops.  Drops come in runs of one slice, block and kind (the sweep
  // walks j within a slice, a tile at a time), summed as they come.
  enum Kind { kState = 0, kKept = 1, kInside = 2 };
  struct Where {
    int kind, block;
  };
  Where state_at(int j) const { return {kState, block(j)}; }
  Where kept_at(int j) const { return {kKept, block(j)}; }
  Where inside_at(int jb) const { return {kInside, block(jb)}; }

  // At x = v the mass may stay (the inside weight), beyond it the pieces';
  // the inside kind's pieces hold for v too.
  double cut(Where w, int v) {
    Cache& C = cache_[w.kind];
    if (v == C.v && w.block == C.block) return C.cut;
    const Pieces& P = blocks_[static_cast<size_t>(w.block)].by_kind[w.kind];
    const int u = at(v);
    int p = 0;
    while (P.hi[p] < u) ++p;
    double c;
    if (w.kind == kInside) {
      c = aims_(u - vlo_, P.hi[p] - vlo_) / P.w[p];
    } else {
      c = aims_(u - vlo_, u - vlo_) / inside_weight(own_block(w), u);
      if (u < P.hi[p]) c = std::min(c, aims_(u + 1 - vlo_, P.hi[p] - vlo_) / P.w[p]);
    }
    if (p + 1 < P.count) c = std::min(c, P.after[p + 1]);
    C = {v, w.block, std::min(c, 1e300)};
    return C.cut;
  }

  // Mass `amount` dropped from slice v.
  void drop(Where w, int v, double amount) {
    Run& r = pending_[w.kind];
    if (v != r.v || w.block != r.block) {
      push(r);
      r = {w.block, v, w.kind, 0.0};
    }
    r.d += amount;
  }

  // The bound on each point's error from every drop, for x in [vlo, vhi]
  // (into err[x]); settles the last phase's tallies.
  void bounds(std::vector<double>& err) {
    flush();
    for (int u = vlo_; u <= vhi_; ++u)
      err[static_cast<size_t>(at(u))] = tally_.at(u - vlo_) + own_[static_cast<size_t>(u - vlo_)];
  }

 private:
  // A block's levels, mirrored for the smallest count: weight theta_k
  // beyond exit[k-1] (y_k), and up to inside[k-1] (z_k); the pieces of
  // [vlo, vhi] on which w is one level: piece p ends at hi[p], weighs w[p],
  // and after[p] is the least aim / w over pieces p and after.
  struct Pieces {
    std::array<int, 2 * kLevels + 2> hi;
    std::array<double, 2 * kLevels + 2> w, after;
    int count = 0;
  };
  struct Block {
    std::array<int, kLevels> exit, inside;
    // w = min(exits', inside weight) of the block; the same with the inside
    // weight of block kept_from; the inside weight alone
    std::array<Pieces, 3> by_kind;
    int kept_from = 0;
  };

  // The block of j.  The largest count's callers stay within the phase's
  // range; past its end the last block serves, which for the smallest count
  // (whose inside bound is taken at a block's first j, the most trials
  // left) only weighs more.
  int block(int j) const {
    return std::min((j - j0_) / kBlock, static_cast<int>(blocks_.size()) - 1);
  }
  int at(int v) const { return largest_ ? v : vlo_ + vhi_ - v; }

  static int start(int previous, int floor, double mean) {
    const int m = static_cast<int>(std::min(mean, 2e9));
    return std::max(previous == INT_MIN ? m : previous, floor);
  }
  // The least x where ok holds, ok false below a boundary and true above;
  // the search walks from `from`.
  template <typename Ok>
  static int least_ok(Ok ok, int from, WorkMeter& meter) {
    int x = from;
    if (ok(x)) {
      while (ok(x - 1)) --x, meter.add(kLogPointWork);
    } else {
      while (!ok(x)) ++x, meter.add(kLogPointWork);
    }
    return x;
  }
  // The largest x where ok holds, ok true below and false above; `none`
  // when it holds nowhere above it.
  template <typename Ok>
  static int most_ok(Ok ok, int from, int none, WorkMeter& meter) {
    int x = std::max(from, none);
    if (ok(x)) {
      while (ok(x + 1)) ++x, meter.add(kLogPointWork);
    } else {
      while (x > none && !ok(x)) --x, meter.add(kLogPointWork);
    }
    return x;
  }

  // The block whose inside bound weighs a mass's own point.
  const Block& own_block(Where w) const {
    const Block& B = blocks_[static_cast<size_t>(w.block)];
    return w.kind == kKept ? blocks_[static_cast<size_t>(B.kept_from)] : B;
  }

  double inside_weight(const Block& B, int u) const {
    int k = 0;
    while (k < kLevels && B.inside[k] >= u) ++k;
    return theta_[k];
  }

  // The pieces of w = min(the exits' weight of E, the inside weight of I)
  // (without exits: the inside weight alone).
  void build(const Block& E, const Block& I, Pieces& P, bool with_exits = true) {
    const bool with_inside = true;
    const Block& B = E;
    int lo = vlo_, e = 0;  // the exits' level at lo
    while (with_exits && e < kLevels && B.exit[e] < lo) ++e;
    P.count = 0;
    while (lo <= vhi_) {
      int i = 0;  // the inside level at lo
      while (with_inside && i < kLevels && I.inside[i] >= lo) ++i;
      const int inside_end = (i == 0) ? vhi_ : I.inside[i - 1];
      const int exit_end = (with_exits && e < kLevels) ? B.exit[e] : vhi_;
      const int hi = std::min({inside_end, exit_end, vhi_});
      P.hi[P.count] = hi;
      P.w[P.count] = std::min(theta_[e], theta_[i]);
      ++P.count;
      lo = hi + 1;
      while (with_exits && e < kLevels && B.exit[e] < lo) ++e;
    }
    double acc = INFINITY;
    for (int p = P.count - 1; p >= 0; --p) {
      const int from = (p == 0) ? vlo_ : P.hi[p - 1] + 1;
      acc = std::min(acc, aims_(from - vlo_, P.hi[p] - vlo_) / P.w[p]);
      P.after[p] = acc;
    }
  }

  struct Run {
    int block, v, kind;
    double d;
  };
  void push(Run& r) {
    if (r.v >= 0 && r.d > 0) {
      runs_.push_back(r);
      if (r.kind != kInside) {  // the own point, apart from the pieces
        const int u = at(r.v);
        own_[static_cast<size_t>(u - vlo_)] += r.d * inside_weight(own_block({r.kind, r.block}), u);
      }
    }
    r.v = -1;
  }
  // A run from slice v (mirrored u) adds d w(x) to the points x' > u (x' >=
  // u for the inside kind): per piece, the runs below it at once and those
  // inside it from their first point on.
  void flush() {
    for (Run& r : pending_) push(r);
    std::sort(runs_.begin(), runs_.end(), [this](const Run& x, const Run& y) {
      if (x.block != y.block) return x.block < y.block;
      if (x.kind != y.kind) return x.kind < y.kind;
      return at(x.v) < at(y.v);
    });
    for (size_t i = 0; i < runs_.size();) {
      const int kind = runs_[i].kind;
      const Pieces& P = blocks_[static_cast<size_t>(runs_[i].block)].by_kind[kind];
      const int from = (kind == kInside) ? 0 : 1;
      size_t end = i;
      while (end < runs_.size() && runs_[end].block == runs_[i].block && runs_[end].kind == kind)
        ++end;
      double before = 0;  // the runs from below the piece
      int lo = vlo_;
      for (int p = 0; p < P.count; ++p) {
        if (before > 0) tally_.add(lo - vlo_, P.hi[p] - vlo_, before * P.w[p]);
        for (; i < end && at(runs_[i].v) <= P.hi[p]; ++i) {
          const int u = at(runs_[i].v) + from;
          if (u <= P.hi[p]) tally_.add(u - vlo_, P.hi[p] - vlo_, runs_[i].d * P.w[p]);
          before += runs_[i].d;
        }
        lo = P.hi[p] + 1;
      }
      i = end;
    }
    runs_.clear();
  }

  ShareBounds bounds_;
  int n_;
  bool largest_;
  int vlo_, vhi_, m_;
  bool sorted_ = false;  // the shares in the order of their extremes
  RangeMin aims_;
  RangeAdd tally_;
  std::array<double, kLevels + 1> theta_;
  std::vector<Block> blocks_;
  std::vector<Run> runs_;
  std::array<Run, 3> pending_ = {{{0, -1, 0, 0.0}, {0, -1, 1, 0.0}, {0, -1, 2, 0.0}}};
  std::vector<double> own_;
  int j0_ = 0;
  struct Cache {
    int v, block;
    double cut;
  };
  std::array<Cache, 3> cache_;
};

}  // namespace tallyrank

#endif
