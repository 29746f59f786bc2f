// Whole distributions of the largest and the smallest count in one
// computation, for any model of sequential laws (laws.h).
//
// Slices.  The sweep of sweep.h carries S_i[j] = P(cells 0..i-1 hold j trials,
// every count inside a fixed box).  Here the state also carries the running
// extreme: for the largest count
//   D_i[j, v] = P(cells 0..i-1 hold j trials, their largest count is v),
// one windowed row ("slice") per value v.  Adding cell i with count k, r = n - j
// trials left:
//   k <= v  keeps the slice:       D_{i+1}[j + k, v]  += D_i[j, v] P(K = k | r)
//   k >  v  opens the slice k:     D_{i+1}[j + k, k]  += D_i[j, v] P(K = k | r)
// so D_{i+1}[., v'] takes its own row truncated at v' plus, at each j, the
// cumulative mass C_i[j, v'] = sum_{v < v'} D_i[j, v] times one law term.  The
// last cell takes what is left, and the masses that end in each slice are the
// point probabilities P(max = v), each a sum of positive terms, exactly 0 where
// no path ends.  The smallest count is the mirror image (k >= v keeps the
// slice, k < v opens slice k).  With a floor a (counts below a end the path)
// and a flag "some count equals a", the same sweep gives P(min = a, max = v)
// for every v at once, which is what the range needs.
//
// All slices share, at each j, one row of the law: it is walked once from its
// mode and read by every slice, so a step costs one walk per j plus one
// multiply-add per (slice, j, k) kept.
//
// Pruning.  Each slice v has an absolute cut exp(log_cut[v]).  A law row at j
// is walked until its remainder, weighed by the heaviest slice relative to its
// cut, is below 1, so every slice drops at most its cut there; slice windows are
// trimmed at both ends while the trimmed mass stays below the cut.  Mass dropped
// from slice v could only have ended in slices >= v (largest) or <= v
// (smallest), so the error of the point at v is at most the sum of the drops of
// the slices on its near side: the caller certifies each point against that.
// Values are plain doubles (absolute probabilities); terms below the double
// range are counted apart as lost, and a point whose lost mass is not
// negligible is taken from the per-value routine of general.h, whose log
// domain keeps it.
//
// Far tails.  Where V(c) = sum_i P(N_i >= c) is tiny, the point is the sum of
// the cells' marginal points:  T1(c) = sum_i P(N_i = c)  >=  P(max = c)  >=
// T1(c) (1 - 2 V(c) / min_i P(N_i < c)).  The lower bound is Bonferroni's with
// P(N_i = c, N_j >= c) <= P(N_i = c) P(N_j >= c) / P(N_i < c), which holds
// because the law of N_j given N_i = t falls stochastically as t grows (fewer
// trials left, the same shares or prior) in all three models.  So beyond the
// point where V(c) <= 1e-17 the far tail costs m marginal walks, whatever its
// size, and its logarithm is exact to a few ulps.  Likewise, mirrored, the
// smallest count's lower end.
//
// Tails.  Both tails are cumulated from the points, the lower from the bottom
// and the upper from the top, so each is a sum of positive terms, the lower
// non-decreasing and the upper non-increasing exactly, and a zero point leaves
// both exactly unchanged.  The logarithm of a tail near 1 is
// log1p(-(the other tail)).
//
// Accuracy: every point within kPruneTolerance (1e-15) relative of its sum of
// terms plus the rounding of the terms (a few ulps each, see sweep.h), each tail
// the same as a sum of positive terms.
#ifndef TALLYRANK_CORE_DISTRIBUTION_H
#define TALLYRANK_CORE_DISTRIBUTION_H

#include "general.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace tallyrank {

// One windowed row of a slice: entries j = lo .. lo + v.size() - 1.
struct Slice {
  int lo = 0;
  std::vector<double> v;
  bool empty() const { return v.empty(); }
  int hi() const { return lo + static_cast<int>(v.size()) - 1; }
  double at(int j) const { return (j < lo || j > hi()) ? 0.0 : v[static_cast<size_t>(j - lo)]; }
};

// The support [lo, hi] of a law with r trials, the degenerate laws included.
template <typename Law>
void law_support(const Law& law, int r, int& lo, int& hi) {
  if (law.none()) {
    lo = hi = 0;
  } else if (law.certain()) {
    lo = hi = r;
  } else {
    lo = law.lowest(r);
    hi = law.highest(r);
  }
}

// The terms P(K = k | r), k in [ks, ke] within [kmin, kmax], of one law row,
// walked from its most probable count in [kmin, kmax] until the remainder on
// each side times `weight` is below 1 (rem_low, rem_up: bounds on the mass of
// [kmin, ks) and (ke, kmax]); terms below the double range count in `lost`
// (a bound on their total).
struct LawRow {
  int ks = 1, ke = 0;
  std::vector<double> t;  // t[k - ks]
  double rem_low = 0, rem_up = 0, lost = 0;
  double at(int k) const { return t[static_cast<size_t>(k - ks)]; }
};

template <typename Law>
void walk_law_row(const Law& law, int r, int kmin, int kmax, double weight, LawRow& row,
                  std::vector<double>& scratch_down, WorkMeter& meter) {
  row.t.clear();
  row.rem_low = row.rem_up = row.lost = 0;
  if (law.none() || law.certain()) {
    const int c = law.none() ? 0 : r;
    row.ks = row.ke = c;
    if (c >= kmin && c <= kmax) row.t.push_back(1.0);
    else row.ks = 1, row.ke = 0;
    return;
  }
  const bool concave = law.log_concave();
  const int k0 = concave ? std::min(std::max(law.mode(r), kmin), kmax) : law.peak(r, kmin, kmax);
  const double lp = law.log_point(r, k0);
  const double t0 = std::exp(lp);
  if (!(t0 > 0)) {
    // The largest term of the segment is below the double range.
    row.lost = (kmax - kmin + 1) * kTiny;
    return;
  }
  const double cut = 1.0 / weight;  // a remainder below this is dropped
  const int mode = law.mode(r);
  // Upward.
  double t = t0;
  row.t.push_back(t0);
  int k = k0;
  for (; k < kmax; ++k) {
    meter.add(1);
    double rho = law.up(r, k);
    double next = t * rho;
    if (!concave && next < 1e-280) next = std::exp(law.log_point(r, k + 1));
    if (!(next > 0)) {
      row.lost += (kmax - k) * kTiny;
      break;
    }
    t = next;
    row.t.push_back(t);
    if (k + 1 < kmax && (!concave || k + 1 >= mode)) {
      const double rb = concave ? law.up(r, k + 1) : law.up_bound(r, k + 1);
      if (rb < 1) {
        const double rest = std::min(t * rb / (1 - rb), t * (kmax - k - 1));
        if (rest < cut) {
          row.rem_up = rest;
          ++k;
          break;
        }
      }
    }
  }
  row.ke = k0 + static_cast<int>(row.t.size()) - 1;
  // Downward.
  scratch_down.clear();
  t = t0;
  for (k = k0; k > kmin; --k) {
    meter.add(1);
    double rho = law.down(r, k);
    double next = t * rho;
    if (!concave && next < 1e-280) next = std::exp(law.log_point(r, k - 1));
    if (!(next > 0)) {
      row.lost += (k - kmin) * kTiny;
      break;
    }
    t = next;
    scratch_down.push_back(t);
    if (k - 1 > kmin && (!concave || k - 1 <= mode)) {
      const double rb = concave ? law.down(r, k - 1) : law.down_bound(r, k - 1);
      if (rb < 1) {
        const double rest = std::min(t * rb / (1 - rb), t * (k - 1 - kmin));
        if (rest < cut) {
          row.rem_low = rest;
          break;
        }
      }
    }
  }
  row.ks = k0 - static_cast<int>(scratch_down.size());
  row.t.insert(row.t.begin(), scratch_down.rbegin(), scratch_down.rend());
}

// The slice sweep.  largest = true: slices v in [floor, last] (the running
// largest count; counts below `floor` end a path; with `flagged`, layer 1
// holds the paths where some count equals `floor`).  largest = false: slices v
// in [last, n] (the running smallest count), no floor, no flag.  Mass that
// leaves the tracked slices (a larger count than `last`, a smaller one for
// the smallest) is not followed.  `log_cut[v]`: the absolute log cut of slice v.
struct SliceResult {
  std::vector<double> point[2];  // point[layer][v]: mass ending in slice v
  std::vector<double> dropped;   // per slice: bound on the mass pruned from it
  std::vector<double> lost;      // per slice: bound on the mass lost below the double range
  // The same by reach: the largest final slice the dropped mass could have
  // ended in (a path at j can still open slices up to n - j).
  std::vector<double> reach_dropped, reach_lost;
  bool nan = false;
};

template <typename Model>
SliceResult slice_sweep(int n, const Model& model, bool largest, int floor, bool flagged,
                        int last, const std::vector<double>& log_cut) {
  const int m = model.cells();
  const int layers = flagged ? 2 : 1;
  SliceResult out;
  for (int h = 0; h < 2; ++h) out.point[h].assign(static_cast<size_t>(n) + 1, 0.0);
  out.dropped.assign(static_cast<size_t>(n) + 1, 0.0);
  out.lost.assign(static_cast<size_t>(n) + 1, 0.0);
  out.reach_dropped.assign(static_cast<size_t>(n) + 1, 0.0);
  out.reach_lost.assign(static_cast<size_t>(n) + 1, 0.0);
  // Tracked slice values [vlo, vhi].
  const int vlo = largest ? floor : last, vhi = largest ? last : n;
  if (vlo > vhi) return out;
  const int nv = vhi - vlo + 1;
  std::vector<double> cutabs(static_cast<size_t>(nv));
  for (int v = vlo; v <= vhi; ++v) cutabs[v - vlo] = std::exp(log_cut[v]);
  // The reach of a path at j in slice v: for the largest count, the largest
  // final slice it can end in; mass there is pruned against the smaller of
  // the two slices' cuts, so that a far slice keeps its own precision.
  auto reach = [&](int j, int v) { return largest ? std::max(v, std::min(n - j, vhi)) : v; };
  auto state_cut = [&](int j, int v) {
    return std::min(cutabs[v - vlo], cutabs[reach(j, v) - vlo]);
  };
  auto drop = [&](int j, int v, double amount) {
    out.dropped[v] += amount;
    out.reach_dropped[reach(j, v)] += amount;
  };
  std::vector<std::vector<Slice>> cur(layers, std::vector<Slice>(nv)), next = cur;
  const int start = largest ? floor : n;
  if (start < vlo || start > vhi) return out;
  cur[0][start - vlo].lo = 0;
  cur[0][start - vlo].v.assign(1, 1.0);
  int alo = start, ahi = start;  // alive slice values

  struct RowSums {
    LawRow row;
    int kmin = 0, kmax = -1;
    std::vector<double> cl, cu;
  };
  std::vector<RowSums> rows;
  std::vector<double> scratch, wmax, cum;
  WorkMeter meter;
  for (int i = 0; i + 1 < m; ++i) {
    const auto& law = model.law(i);
    if (law.is_nan()) {
      out.nan = true;
      return out;
    }
    // The window of trials used over the alive slices, and the windows of the
    // next slices: slice v' takes its own row shifted by [kmin, v'] (largest)
    // and the cumulative mass below it shifted by exactly v'.
    int J0 = n + 1, J1 = -1;
    for (int h = 0; h < layers; ++h)
      for (int v = alo; v <= ahi; ++v) {
        const Slice& s = cur[h][v - vlo];
        if (s.empty()) continue;
        J0 = std::min(J0, s.lo);
        J1 = std::max(J1, s.hi());
      }
    if (J1 < 0) return out;
    // New alive range: the largest count can open any slice in (alo, vhi].
    const int nlo = largest ? alo : vlo, nhi = largest ? vhi : ahi;
    // Bound the next windows.
    for (int v = nlo; v <= nhi; ++v) {
      int lo = n + 1, hi = -1;
      for (int h = 0; h < layers; ++h) {
        const Slice& s = cur[h][v - vlo];
        if (!s.empty()) {
          lo = std::min(lo, s.lo + (largest ? floor : v));
          hi = std::max(hi, s.hi() + (largest ? v : n));
        }
      }
      // Opened from other slices (any j of the alive window).
      const bool opens = largest ? (v > alo) : (v < ahi);
      if (opens) {
        lo = std::min(lo, J0 + v);
        hi = std::max(hi, J1 + v);
      }
      hi = std::min(hi, n);
      for (int h = 0; h < layers; ++h) {
        Slice& t = next[h][v - vlo];
        t.v.clear();
        if (lo <= hi) {
          t.lo = lo;
          t.v.assign(static_cast<size_t>(hi - lo + 1), 0.0);
        }
      }
    }
    // The law rows of the whole window, each walked once for all slices:
    // far enough that the heaviest slice at j drops less than its cut.
    const int nj = J1 - J0 + 1;
    wmax.assign(static_cast<size_t>(nj), 0.0);
    for (int h = 0; h < layers; ++h)
      for (int v = alo; v <= ahi; ++v) {
        const Slice& s = cur[h][v - vlo];
        for (int j = s.lo; !s.empty() && j <= s.hi(); ++j) {
          const double u = s.v[static_cast<size_t>(j - s.lo)] / state_cut(j, v);
          if (u > wmax[j - J0]) wmax[j - J0] = u;
        }
      }
    if (rows.size() < static_cast<size_t>(nj)) rows.resize(static_cast<size_t>(nj));
    for (int j = J0; j <= J1; ++j) {
      RowSums& R = rows[j - J0];
      R.row.t.clear();
      R.row.rem_low = R.row.rem_up = R.row.lost = 0;
      if (!(wmax[j - J0] > 0)) continue;
      const int r = n - j;
      int slo, shi;
      law_support(law, r, slo, shi);
      if (largest) {
        R.kmin = std::max(floor, slo);
        R.kmax = std::min(shi, vhi);
      } else {
        R.kmin = std::max(slo, vlo);
        R.kmax = shi;
      }
      // kmin > kmax: every path at j leaves the event or the tracked slices.
      if (R.kmin > R.kmax) continue;
      double units = wmax[j - J0];
      if (!std::isfinite(units) || units > 1e300) units = 1e300;
      walk_law_row(law, r, R.kmin, R.kmax, std::max(units, 1.0), R.row, scratch, meter);
      const int len = static_cast<int>(R.row.t.size());
      meter.add(len + kLogPointWork);
      R.cl.resize(static_cast<size_t>(len));
      R.cu.resize(static_cast<size_t>(len));
      double acc = 0;
      for (int q = 0; q < len; ++q) R.cl[q] = (acc += R.row.t[q]);
      acc = 0;
      for (int q = len - 1; q >= 0; --q) R.cu[q] = (acc += R.row.t[q]);
    }
    // [k, kend] narrowed so that each end left out weighs less than half the
    // slice's cut (the sums from the row's ends bound what is left out).
    auto narrow = [&](const RowSums& R, double x, int j, int v, int& k, int& kend) {
      const double lim = 0.5 * state_cut(j, v) / x;
      if (!(lim > 0)) return;
      const int ks = R.row.ks;
      int a = k - ks, b = kend - ks;
      if (a == 0 ? R.cl[a] < lim : R.cl[a - 1] < lim) {
        int lo_i = a, hi_i = b;  // the first index in [a, b] with cl >= lim
        while (lo_i < hi_i) {
          const int mid = (lo_i + hi_i) / 2;
          if (R.cl[mid] >= lim) hi_i = mid; else lo_i = mid + 1;
        }
        if (lo_i > a) {
          drop(j, v, x * R.cl[lo_i - 1]);
          a = lo_i;
        }
      }
      if (R.cu[b] < lim) {
        int lo_i = a, hi_i = b;  // the last index in [a, b] with cu >= lim
        while (lo_i < hi_i) {
          const int mid = (lo_i + hi_i + 1) / 2;
          if (R.cu[mid] >= lim) lo_i = mid; else hi_i = mid - 1;
        }
        if (lo_i < b) {
          drop(j, v, x * R.cu[lo_i + 1]);
          b = lo_i;
        }
      }
      k = ks + a;
      kend = ks + b;
    };
    // Kept mass: each slice with its own row truncated at v.
    for (int h = 0; h < layers; ++h)
      for (int v = alo; v <= ahi; ++v) {
        const Slice& s = cur[h][v - vlo];
        for (int j = s.lo; !s.empty() && j <= s.hi(); ++j) {
          const double x = s.v[static_cast<size_t>(j - s.lo)];
          if (!(x > 0)) continue;
          const RowSums& R = rows[j - J0];
          drop(j, v, x * (R.row.rem_low + R.row.rem_up));
          out.lost[v] += x * R.row.lost;
          out.reach_lost[reach(j, v)] += x * R.row.lost;
          if (R.row.t.empty()) continue;
          const int ks = R.row.ks, ke = R.row.ke;
          int k, kend;
          if (largest) {
            k = std::max(R.kmin, ks);
            kend = std::min(v, ke);
          } else {
            k = std::max(v, ks);
            kend = ke;
          }
          if (k > kend) continue;
          if (flagged && k == floor) {
            Slice& t1 = next[1][v - vlo];
            t1.v[static_cast<size_t>(j + k - t1.lo)] += x * R.row.at(k);
            ++k;
            if (k > kend) continue;
          }
          narrow(R, x, j, v, k, kend);
          Slice& t = next[h][v - vlo];
          double* dst = t.v.data() + (j - t.lo);
          const double* src = R.row.t.data() - ks;
          meter.add(kend - k + 2);
          int q = k;
          for (; q + 3 <= kend; q += 4) {
            dst[q] += x * src[q];
            dst[q + 1] += x * src[q + 1];
            dst[q + 2] += x * src[q + 2];
            dst[q + 3] += x * src[q + 3];
          }
          for (; q <= kend; ++q) dst[q] += x * src[q];
        }
      }
    // Opened slices: a count v' beyond the running extreme v, from the
    // cumulative mass of the slices on the near side of v' at each j.
    for (int h = 0; h < layers; ++h) {
      cum.assign(static_cast<size_t>(nj), 0.0);
      const int first = largest ? alo : ahi;
      const int last_v = largest ? vhi : vlo;
      const int dir = largest ? 1 : -1;
      bool any = false;
      int reach_end = largest ? -1 : n + 1;  // the farthest count any row reaches
      for (int j = J0; j <= J1; ++j) {
        const RowSums& R = rows[j - J0];
        if (R.row.t.empty()) continue;
        reach_end = largest ? std::max(reach_end, R.row.ke) : std::min(reach_end, R.row.ks);
      }
      for (int v = first; largest ? v <= last_v : v >= last_v; v += dir) {
        if (largest ? v > std::max(reach_end, ahi) : v < std::min(reach_end, alo)) break;
        if (any && (largest ? v > floor : true)) {
          Slice& t = next[h][v - vlo];
          for (int j = J0; j <= J1; ++j) {
            const double c = cum[j - J0];
            if (!(c > 0)) continue;
            const RowSums& R = rows[j - J0];
            if (R.row.t.empty() || v < R.row.ks || v > R.row.ke) continue;
            t.v[static_cast<size_t>(j + v - t.lo)] += c * R.row.at(v);
          }
          meter.add(nj);
        }
        if (largest ? v <= ahi : v >= alo) {
          const Slice& s = cur[h][v - vlo];
          for (int j = s.lo; !s.empty() && j <= s.hi(); ++j) {
            const double x = s.v[static_cast<size_t>(j - s.lo)];
            if (x > 0) {
              cum[j - J0] += x;
              any = true;
            }
          }
        }
      }
    }
    // Trim the next slices at their cuts; find the alive range.
    cur.swap(next);
    alo = vhi + 1;
    ahi = vlo - 1;
    for (int v = nlo; v <= nhi; ++v) {
      for (int h = 0; h < layers; ++h) {
        Slice& s = cur[h][v - vlo];
        if (s.empty()) continue;
        size_t a = 0, b = s.v.size();
        double gone = 0;
        while (a < b && gone + s.v[a] < state_cut(s.lo + static_cast<int>(a), v)) {
          gone += s.v[a];
          drop(s.lo + static_cast<int>(a), v, s.v[a]);
          ++a;
        }
        while (b > a && gone + s.v[b - 1] < state_cut(s.lo + static_cast<int>(b) - 1, v)) {
          gone += s.v[b - 1];
          drop(s.lo + static_cast<int>(b) - 1, v, s.v[b - 1]);
          --b;
        }
        if (a == b) {
          s.v.clear();
          continue;
        }
        if (a > 0 || b < s.v.size()) {
          s.v.erase(s.v.begin() + static_cast<long>(b), s.v.end());
          s.v.erase(s.v.begin(), s.v.begin() + static_cast<long>(a));
          s.lo += static_cast<int>(a);
        }
        alo = std::min(alo, v);
        ahi = std::max(ahi, v);
      }
      for (int h = 0; h < layers; ++h) next[h][v - vlo].v.clear();
    }
    if (alo > ahi) return out;
  }
  // The last cell takes what is left.
  for (int h = 0; h < layers; ++h)
    for (int v = alo; v <= ahi; ++v) {
      const Slice& s = cur[h][v - vlo];
      for (int j = s.lo; !s.empty() && j <= s.hi(); ++j) {
        const double x = s.v[static_cast<size_t>(j - s.lo)];
        if (!(x > 0)) continue;
        const int k = n - j;
        if (largest) {
          if (k < floor) continue;
          if (k <= v) out.point[(flagged && k == floor) ? 1 : h][v] += x;
          else if (k <= vhi) out.point[h][k] += x;
        } else {
          if (k >= v) out.point[0][v] += x;
          else if (k >= vlo) out.point[0][k] += x;
        }
      }
    }
  return out;
}

// ---------------------------------------------------------------------------
// Marginal laws: cell i's count over all n trials, one law per cell, as used
// for the far tails.
inline std::vector<BinomialLaw> multinomial_marginals(const std::vector<double>& p) {
  double total = 0;
  for (double x : p) total += x;
  std::vector<BinomialLaw> laws;
  for (double x : p) {
    const double q = x / total;
    laws.emplace_back(q, (total - x) / total);
  }
  return laws;
}

inline std::vector<HypergeometricLaw> hypergeometric_marginals(const std::vector<double>& balls) {
  double total = 0;
  for (double x : balls) total += x;
  std::vector<HypergeometricLaw> laws;
  for (double x : balls) laws.emplace_back(x, total);
  return laws;
}

inline std::vector<BetaBinomialLaw> dirichlet_marginals(const std::vector<double>& alpha) {
  double total = 0;
  for (double x : alpha) total += x;
  std::vector<BetaBinomialLaw> laws;
  for (double x : alpha) laws.emplace_back(x, total - x, total);
  return laws;
}

// The whole distribution of a statistic over x = 0..n, as logarithms:
//   log_point[x] = log P(S = x), log_lower[x] = log P(S <= x),
//   log_upper[x] = log P(S > x);
// point, lower and upper the same as plain probabilities.
struct WholeDistribution {
  std::vector<double> log_point, log_lower, log_upper;
  std::vector<double> point, lower, upper;
  int fallbacks = 0;  // points taken from the per-value routine
};

// Sums of the cells' marginal points, T1(c) = sum_i P(N_i = c), as (log)
// values for every c in [0, n], each walked from the cell's mode towards the
// far end given by `largest` (upwards for the largest count).
template <typename Law>
std::vector<ScaledSum> marginal_point_sums(int n, const std::vector<Law>& marg, bool largest) {
  std::vector<ScaledSum> T(static_cast<size_t>(n) + 1);
  WorkMeter meter;
  for (const Law& law : marg) {
    if (law.is_nan()) {
      for (auto& x : T) x.add(NAN, 0);
      return T;
    }
    int lo, hi;
    law_support(law, n, lo, hi);
    if (law.none() || law.certain()) {
      T[lo].add(1.0, 0.0);
      continue;
    }
    const int k0 = law.log_concave() ? std::min(std::max(law.mode(n), lo), hi) : law.peak(n, lo, hi);
    // Every 32 steps the term is recomputed from the anchor formula, so that
    // the product of ratios never drifts by more than a few tens of ulps.
    for (int k = k0; largest ? k <= hi : k >= lo;) {
      meter.add(kLogPointWork + 32);
      const double a = law.log_point(n, k);
      if (a == -INFINITY) break;
      double t = 1.0;
      for (int s = 0; s < 32 && (largest ? k <= hi : k >= lo); ++s) {
        T[k].add(t, a);
        t *= largest ? law.up(n, k) : law.down(n, k);
        k += largest ? 1 : -1;
        if (!(t > 1e-250)) break;  // re-anchor before the ratios underflow
      }
    }
  }
  return T;
}

// Whether S = x is possible for the largest (smallest) count, with cell
// supports [lo_i, hi_i] over n trials: some cell takes x and the others fit
// between their own bounds capped (floored) at x.
template <typename Law>
std::vector<char> extreme_possible(int n, const std::vector<Law>& marg, bool largest) {
  const int m = static_cast<int>(marg.size());
  std::vector<int> lo(m), hi(m);
  for (int i = 0; i < m; ++i) law_support(marg[i], n, lo[i], hi[i]);
  std::vector<char> ok(static_cast<size_t>(n) + 1, 0);
  std::vector<int> clo(m), chi(m);
  WorkMeter meter;
  for (int x = 0; x <= n; ++x) {
    meter.add(2 * m);
    // The others' sums: [sum lo'_j, sum hi'_j] with lo'/hi' clipped at x.
    double slo = 0, shi = 0;
    bool fit = true;
    for (int j = 0; j < m; ++j) {
      clo[j] = largest ? lo[j] : std::max(lo[j], x);
      chi[j] = largest ? std::min(hi[j], x) : hi[j];
      if (clo[j] > chi[j]) fit = false;
      slo += clo[j];
      shi += chi[j];
    }
    if (!fit) continue;
    for (int i = 0; i < m && !ok[x]; ++i) {
      if (x < lo[i] || x > hi[i]) continue;
      const double rest_lo = slo - clo[i], rest_hi = shi - chi[i];
      if (rest_lo <= n - x && n - x <= rest_hi) ok[x] = 1;
    }
  }
  return ok;
}

// Both tails cumulated from the points, exactly monotone; a tail near 1 takes
// its logarithm as log1p of minus the other.
inline void tails_from_points(WholeDistribution& w) {
  const int N = static_cast<int>(w.log_point.size());
  w.point.assign(N, 0.0);
  w.lower.assign(N, 0.0);
  w.upper.assign(N, 0.0);
  w.log_lower.assign(N, -INFINITY);
  w.log_upper.assign(N, -INFINITY);
  for (int x = 0; x < N; ++x) w.point[x] = std::exp(w.log_point[x]);
  ScaledSum acc;
  for (int x = 0; x < N; ++x) {
    if (w.log_point[x] > -INFINITY) acc.add(1.0, w.log_point[x]);
    w.log_lower[x] = acc.log();
  }
  acc = ScaledSum();
  for (int x = N - 1; x >= 0; --x) {
    w.log_upper[x] = acc.log();  // P(S > x)
    if (w.log_point[x] > -INFINITY) acc.add(1.0, w.log_point[x]);
  }
  // Near 1: log1p(-(the other tail)).
  for (int x = 0; x < N; ++x) {
    const double lu = w.log_upper[x], ll = w.log_lower[x];
    if (lu < -0.6931) w.log_lower[x] = std::log1p(-std::exp(lu));
    if (ll < -0.6931) w.log_upper[x] = std::log1p(-std::exp(ll));
  }
  // Exactly flat where the point is 0, and monotone to the last bit: the
  // two formulas above meet where both are accurate, so a running extreme
  // moves no value by more than its rounding.
  for (int x = 1; x < N; ++x) {
    if (w.log_point[x] == -INFINITY) w.log_lower[x] = w.log_lower[x - 1];
    w.log_lower[x] = std::max(w.log_lower[x], w.log_lower[x - 1]);
  }
  for (int x = N - 2; x >= 0; --x) {
    if (w.log_point[x + 1] == -INFINITY) w.log_upper[x] = w.log_upper[x + 1];
    w.log_upper[x] = std::max(w.log_upper[x], w.log_upper[x + 1]);
  }
  for (int x = 0; x < N; ++x) {
    w.log_lower[x] = std::min(w.log_lower[x], 0.0);
    w.log_upper[x] = std::min(w.log_upper[x], 0.0);
    w.lower[x] = std::exp(w.log_lower[x]);
    w.upper[x] = std::exp(w.log_upper[x]);
  }
}

// Bounds on the error of each final slice x in [lo, hi]: the mass dropped
// from the slices on its near side, and (largest count) from the paths that
// could still reach x, whichever is smaller; both are sums of positive terms.
inline std::vector<double> slice_errors(const SliceResult& r, bool largest, int lo, int hi,
                                        bool lost) {
  const std::vector<double>& by_slice = lost ? r.lost : r.dropped;
  const std::vector<double>& by_reach = lost ? r.reach_lost : r.reach_dropped;
  std::vector<double> err(by_slice.size(), 0.0);
  double acc = 0;
  for (int s = 0; s <= hi - lo; ++s) {
    const int x = largest ? lo + s : hi - s;
    acc += by_slice[x];
    err[x] = acc;
  }
  if (largest) {
    acc = 0;
    for (int x = static_cast<int>(by_reach.size()) - 1; x >= lo; --x) {
      acc += by_reach[x];
      if (x <= hi) err[x] = std::min(err[x], acc);
    }
  }
  return err;
}

// Certifies the points of a slice sweep: a point passes when the drops on
// its near side are within half the tolerance of it.  Returns, per value, 0
// for passed, 1 for a failure that a smaller cut cures, 2 for one that needs
// the log domain (mass lost below the double range).
inline std::vector<char> certify_slices(const SliceResult& r, const std::vector<double>& pts,
                                        bool largest, int lo, int hi,
                                        const std::vector<char>& possible,
                                        std::vector<double>& log_err) {
  const int N = static_cast<int>(pts.size());
  std::vector<char> state(static_cast<size_t>(N), 0);
  log_err.assign(static_cast<size_t>(N), -INFINITY);
  const std::vector<double> err = slice_errors(r, largest, lo, hi, false);
  const std::vector<double> lost = slice_errors(r, largest, lo, hi, true);
  for (int x = lo; x <= hi; ++x) {
    if (!possible[x]) continue;
    const double allowed = 0.5 * kPruneTolerance * pts[x];
    log_err[x] = std::log(err[x]);
    if (lost[x] > allowed) state[x] = 2;
    else if (err[x] > allowed) state[x] = 1;
  }
  return state;
}

// The whole distribution of the largest (largest = true) or the smallest
// count of `model`, whose cells have the marginal laws `marg` over n trials.
// `per_value(x)` gives log P(S = x) by the certified per-value routine; it
// is used for the points a slice sweep cannot certify cheaply.  With `logs`
// false only the plain probabilities are wanted: a point whose bound (sum
// found plus error) is below the smallest normal double needs no more work
// (it is 0, or a subnormal with no relative precision to keep).
template <typename Model, typename Law, typename PerValue>
WholeDistribution whole_extreme(int n, const Model& model, const std::vector<Law>& marg,
                                bool largest, PerValue per_value, bool logs = true) {
  WholeDistribution w;
  const int N = n + 1;
  w.log_point.assign(static_cast<size_t>(N), -INFINITY);
  const std::vector<char> possible = extreme_possible(n, marg, largest);
  // Far end: T1 and V.
  const std::vector<ScaledSum> T = marginal_point_sums(n, marg, largest);
  const double kFar = std::log(1e-17);
  int edge = largest ? N : -1;  // first value of the far region
  {
    ScaledSum V;
    for (int s = 0; s < N; ++s) {
      const int x = largest ? n - s : s;
      V.add(T[x]);
      if (std::isnan(V.v)) {
        for (auto& v : w.log_point) v = NAN;
        tails_from_points(w);
        return w;
      }
      if (V.log() > kFar) break;
      edge = x;
    }
  }
  for (int x = 0; x < N; ++x) {
    const bool far = largest ? x >= edge : x <= edge;
    if (far && possible[x]) w.log_point[x] = T[x].log();
  }
  // Values before the far region: slice sweeps, with rounds of smaller cuts
  // for the points that fail, and the per-value routine for the rest.
  int lo = largest ? 0 : edge + 1, hi = largest ? edge - 1 : n;
  if (lo <= hi) {
    // The first cut: every point at least 1e-16 (or the far region's first)
    // passes at once.
    const int near_far = largest ? hi : lo;
    double base = std::log(1e-16);
    if (near_far + (largest ? 1 : -1) >= 0 && near_far + (largest ? 1 : -1) < N) {
      const double t = T[near_far + (largest ? 1 : -1)].log();
      if (t > -INFINITY) base = std::min(base, t);
    }
    std::vector<double> cut(static_cast<size_t>(N), base + std::log(kPruneTolerance) - 12.0);
    std::vector<char> todo(static_cast<size_t>(N), 0);
    for (int x = lo; x <= hi; ++x) todo[x] = possible[x];
    std::vector<double> log_err, bound(static_cast<size_t>(N), INFINITY);
    for (int round = 0; round < 6; ++round) {
      // The tracked range: up to the farthest point still to do.
      int a = N, b = -1;
      for (int x = lo; x <= hi; ++x)
        if (todo[x] == 1) a = std::min(a, x), b = std::max(b, x);
      if (b < 0) break;
      const int slo = largest ? 0 : a, shi = largest ? b : n;
      SliceResult r = slice_sweep(n, model, largest, 0, false, largest ? shi : slo, cut);
      if (r.nan) {
        for (auto& v : w.log_point) v = NAN;
        tails_from_points(w);
        return w;
      }
      const std::vector<char> st =
          certify_slices(r, r.point[0], largest, slo, shi, possible, log_err);
      std::vector<double> newcut = cut;
      bool again = false;
      for (int x = slo; x <= shi; ++x) {
        if (todo[x] != 1) continue;
        if (st[x] == 0) {
          todo[x] = 0;
          w.log_point[x] = std::log(r.point[0][x]);
          continue;
        }
        bound[x] = r.point[0][x] + std::exp(log_err[x]) + r.lost[x] + r.reach_lost[x];
        if (st[x] == 2) {
          todo[x] = 2;
          continue;
        }
        // Aim the cut 10x below what this point allows (or, with nothing
        // found, far lower), for every slice on its near side.
        const double allowed = std::log(0.5 * kPruneTolerance) + std::log(r.point[0][x]);
        const double step = (r.point[0][x] > 0) ? std::min(allowed - log_err[x] - std::log(10.0), -2.3)
                                                : -120.0;
        const int from = largest ? slo : x, to = largest ? x : shi;
        for (int v = from; v <= to; ++v) newcut[v] = std::min(newcut[v], cut[v] + step);
        again = true;
      }
      cut.swap(newcut);
      if (!again) break;
    }
    for (int x = lo; x <= hi; ++x) {
      if (!todo[x]) continue;
      if (!logs && bound[x] < DBL_MIN) {  // below the normal range: 0 or a subnormal
        if (std::isfinite(bound[x])) w.log_point[x] = -INFINITY;
        continue;
      }
      w.log_point[x] = per_value(x);
      ++w.fallbacks;
    }
  }
  tails_from_points(w);
  return w;
}

// The whole distribution of the range, from slice sweeps with a floor:
//   P(range = d) = sum_a P(min = a, max = a + d),
// where one sweep with floor a gives P(min = a, max = v) for every v (its
// flagged layer).  `mins` and `maxs` are the whole distributions of the
// smallest and the largest count; they choose the floors and bound the terms
// left out, P(min = a, max = b) <= min(P(min = a), P(max = b)).  Floors are
// taken in decreasing order of P(min = a) while some point's bound on what
// is left out is above its share of the tolerance; a point still uncertified
// after that comes from `per_value(d)`.
// One value in the far tail of the largest (smallest) count from the
// marginals alone: with V = sum_i P(N_i >= x + 1) (sum_i P(N_i <= c - 1)),
//   P(max > x) = P(some N_i > x)  in  [S1 (1 - V / (2 min_i P(N_i <= x))), S1],
// S1 = sum_i P(N_i > x) (Bonferroni, with P(N_i > x, N_j > x) <= P(N_i > x)
// P(N_j > x) / P(N_i <= x), as for the points).  Returns false when V is not
// small enough (above 1e-17) for S1 to carry full precision; otherwise sets
// `log_value` to log S1 (or to log1p(-S1) for the other tail, `far` = false).
// Costs one walk per cell from x to the end of its support, each term a few
// ulps (recomputed from the anchor formula every 32 steps), at any size.
template <typename Law>
bool far_extreme_tail(int n, const std::vector<Law>& marg, int x, bool largest, bool far,
                      double& log_value) {
  // Largest: the terms c = x + 1 .. n; smallest: c = 0 .. x - 1 (x = c the
  // threshold, P(min < x)).
  ScaledSum S;
  WorkMeter meter;
  for (const Law& law : marg) {
    if (law.is_nan()) {
      log_value = NAN;
      return true;
    }
    int lo, hi;
    law_support(law, n, lo, hi);
    if (law.none() || law.certain()) {
      if (largest ? lo > x : lo < x) S.add(1.0, 0.0);
      continue;
    }
    const int mode = law.log_concave() ? law.mode(n) : -1;
    // Only a walk that starts beyond the mode has falling terms to sum.
    if (!law.log_concave() || (largest ? mode > x : mode < x)) return false;
    int k = largest ? std::max(x + 1, lo) : std::min(x - 1, hi);
    while (largest ? k <= hi : k >= lo) {
      meter.add(kLogPointWork + 32);
      const double a = law.log_point(n, k);
      if (a == -INFINITY) break;
      double t = 1.0, part = 0.0;
      int s = 0;
      for (; s < 32 && (largest ? k <= hi : k >= lo); ++s) {
        part += t;
        t *= largest ? law.up(n, k) : law.down(n, k);
        k += largest ? 1 : -1;
      }
      S.add(part, a);
      if (largest ? k > hi : k < lo) break;
      // The rest falls at least geometrically (log-concave, beyond the
      // mode): at most t / (1 - rho); stop once that is below 1e-18 of this
      // part, far below an ulp of the sum.
      const double rho = largest ? law.up(n, k) : law.down(n, k);
      if (rho < 1 && t / (1 - rho) < 1e-18 * part) break;
    }
  }
  const double lS = S.log();
  if (std::isnan(lS)) {
    log_value = NAN;
    return true;
  }
  if (lS > std::log(1e-17)) return false;
  log_value = far ? lS : std::log1p(-std::exp(lS));
  return true;
}

// Whether min = a and max = b can both hold, the cells' supports [lo_i, hi_i]
// over n trials given: one cell takes a, another b (the same one if a = b),
// and the rest fit between their bounds clipped to [a, b].
inline bool range_pair_possible(int n, const std::vector<int>& lo, const std::vector<int>& hi,
                                int a, int b) {
  const int m = static_cast<int>(lo.size());
  // Every cell free over [0, n] (the multinomial with positive cells, the
  // Dirichlet-multinomial): (m - 1) a + b <= n <= a + (m - 1) b, and m a = n
  // when a = b.
  bool free = true;
  for (int i = 0; i < m && free; ++i) free = lo[i] == 0 && hi[i] == n;
  if (free) {
    if (a == b) return static_cast<double>(m) * a == n;
    return m >= 2 && (m - 1.0) * a + b <= n && n <= a + (m - 1.0) * b;
  }
  if (m > 200) return true;  // not decided here: the per-value routine decides
  double SL = 0, SH = 0;
  for (int i = 0; i < m; ++i) {
    const int cl = std::max(lo[i], a), ch = std::min(hi[i], b);
    if (cl > ch) return false;
    SL += cl;
    SH += ch;
  }
  for (int i = 0; i < m; ++i) {
    if (a < lo[i] || a > hi[i]) continue;
    const int cli = std::max(lo[i], a), chi = std::min(hi[i], b);
    if (a == b) {
      if (SL - cli <= n - a && n - a <= SH - chi) return true;
      continue;
    }
    for (int j = 0; j < m; ++j) {
      if (j == i || b < lo[j] || b > hi[j]) continue;
      const int clj = std::max(lo[j], a), chj = std::min(hi[j], b);
      const double rest = static_cast<double>(n) - a - b;
      if (SL - cli - clj <= rest && rest <= SH - chi - chj) return true;
    }
  }
  return false;
}

template <typename Model, typename Law, typename PerValue>
WholeDistribution whole_range(int n, const Model& model, const std::vector<Law>& marg,
                              const WholeDistribution& mins, const WholeDistribution& maxs,
                              PerValue per_value, bool logs = true) {
  WholeDistribution w;
  const int N = n + 1;
  w.log_point.assign(static_cast<size_t>(N), -INFINITY);
  if (model.cells() <= 1) {
    w.log_point[0] = 0.0;
    tails_from_points(w);
    return w;
  }
  std::vector<int> order;
  for (int a = 0; a <= n; ++a)
    if (mins.log_point[a] > -INFINITY) order.push_back(a);
  std::stable_sort(order.begin(), order.end(),
                   [&](int u, int v) { return mins.log_point[u] > mins.log_point[v]; });
  const int m = static_cast<int>(marg.size());
  std::vector<int> slo(m), shi(m);
  for (int i = 0; i < m; ++i) law_support(marg[i], n, slo[i], shi[i]);
  std::vector<ScaledSum> sum(static_cast<size_t>(N));
  std::vector<double> err(static_cast<size_t>(N), 0.0);  // certified error of the sums
  std::vector<char> taken(static_cast<size_t>(N), 0);
  int amax = 0;
  for (int a = 0; a <= n; ++a)
    if (mins.log_point[a] > -INFINITY) amax = a;
  // Bound on the terms of the floors not taken (all of them: `ub`), per d.
  WorkMeter meter;
  auto left_out = [&](int d) {
    meter.add(n - d + 1);
    ScaledSum b;
    for (int a = 0; a + d <= n && a <= amax; ++a) {
      if (taken[a] || mins.log_point[a] == -INFINITY) continue;
      const double t = std::min(mins.log_point[a], maxs.log_point[a + d]);
      if (t > -INFINITY) b.add(1.0, t);
    }
    return b.log();
  };
  std::vector<double> ub(static_cast<size_t>(N)), est(static_cast<size_t>(N));
  for (int d = 0; d <= n; ++d) ub[d] = left_out(d);
  // An estimate of the range's points for the cuts: the extremes taken as
  // independent, sum_a P(min = a) P(max = a + d), and never above the bound.
  for (int d = 0; d <= n; ++d) {
    meter.add(n - d + 1);
    ScaledSum b;
    for (int a = 0; a + d <= n && a <= amax; ++a) {
      const double t = mins.log_point[a] + maxs.log_point[a + d];
      if (t > -INFINITY) b.add(1.0, t);
    }
    est[d] = std::min(ub[d], b.log());
  }
  // Each floor's slices are cut against the bound on the range point they
  // add to (a bound from above, so aimed a little lower).
  const double margin = std::log(kPruneTolerance) - 12.0 - std::log(1e5);
  std::vector<double> cut(static_cast<size_t>(N));
  for (int a : order) {
    // A floor whose terms are negligible beside every range point they add
    // to (by the estimate) is left out; its bound is counted below.
    bool needed = false;
    for (int d = 0; a + d <= n && !needed; ++d) {
      const double t = std::min(mins.log_point[a], maxs.log_point[a + d]);
      if (t > -INFINITY && t > est[d] + std::log(kPruneTolerance) - 12.0) needed = true;
    }
    if (!needed) continue;
    // Slices whose range points are certainly below 1e-300 are not followed:
    // their terms are bounded instead.
    int top = a;
    for (int v = a; v <= n; ++v)
      if (ub[v - a] >= std::log(1e-320)) top = v;
    for (int v = 0; v <= n; ++v)
      cut[v] = (v >= a) ? std::max(est[v - a] + margin, std::log(1e-300) + margin) : 0.0;
    SliceResult r = slice_sweep(n, model, true, a, true, top, cut);
    if (r.nan) {
      for (auto& v : w.log_point) v = NAN;
      tails_from_points(w);
      return w;
    }
    taken[a] = 1;
    const std::vector<double> e = slice_errors(r, true, a, top, false);
    const std::vector<double> l = slice_errors(r, true, a, top, true);
    for (int v = a; v <= top; ++v) {
      if (r.point[1][v] > 0) sum[v - a].add(r.point[1][v], 0.0);
      err[v - a] += e[v] + l[v];
    }
    for (int v = top + 1; v <= n; ++v)
      err[v - a] += std::exp(std::min(mins.log_point[a], maxs.log_point[v]));
    meter.add(n);
  }
  for (int d = 0; d <= n; ++d) {
    const double lp = sum[d].log();
    const double allowed = std::log(0.5 * kPruneTolerance) + lp;
    const double e = log_add(std::log(err[d]), left_out(d));
    bool possible = true;
    if (lp == -INFINITY && e > -INFINITY) {
      // A zero with a positive error bound: zero exactly when no pair
      // (a, a + d) can occur.
      possible = false;
      for (int a = 0; a + d <= n && !possible; ++a)
        if (mins.log_point[a] > -INFINITY && maxs.log_point[a + d] > -INFINITY)
          possible = range_pair_possible(n, slo, shi, a, a + d);
    }
    if (e == -INFINITY || !possible || (lp > -INFINITY && e <= allowed)) {
      w.log_point[d] = lp;
    } else if (!logs && std::exp(log_add(lp, e)) < DBL_MIN) {
      w.log_point[d] = lp;  // below the normal range: 0 or a subnormal
    } else {
      w.log_point[d] = per_value(d);
      ++w.fallbacks;
    }
  }
  tails_from_points(w);
  return w;
}

}  // namespace tallyrank

#endif
