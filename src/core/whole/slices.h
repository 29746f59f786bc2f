// Slice sweeps: the sweep of sweep.h with the running extreme in its state.
//
// The sweep of sweep.h carries S_i[j] = P(cells 0..i-1 hold j trials, every
// count inside a fixed box).  Here the state also carries the running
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
// multiply-add per (slice, j, k) kept.  Every walk and every slice's pass
// charges the work meter as it goes.
//
// Pruning.  Each slice v has an absolute cut exp(log_cut[v]).  A law row at j
// is walked until its remainder, weighed by the heaviest slice relative to its
// cut, is below 1, so every slice drops at most its cut there; slice windows are
// trimmed at both ends while the trimmed mass stays below the cut.  Mass dropped
// from slice v could only have ended in slices >= v (largest) or <= v
// (smallest), so the error of the point at v is at most the sum of the drops of
// the slices on its near side: the caller certifies each point against that
// (extremes.h).  With point aims log_cut holds each point's allowance
// instead, and every state, part of a step and trimmed entry is cut and
// tallied by how much it can still add to each point (exit_weights.h).
// Values are plain doubles (absolute probabilities); terms below the double
// range are counted apart as lost.
//
// Accuracy: every term is a law term (a few ulps, see sweep.h) times a state
// entry, and every entry a sum of positive products, so each point is within
// a few ulps per cell of its sum of terms, plus the dropped mass reported.
#ifndef TALLYRANK_CORE_WHOLE_SLICES_H
#define TALLYRANK_CORE_WHOLE_SLICES_H

#include "../general.h"
#include "exit_weights.h"

#include <algorithm>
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
  // With exit weights, reach_dropped is instead each point's bound from
  // them (weighed, already summed over the points beyond).
  bool weighed = false;
  bool nan = false;
};

template <typename Model>
SliceResult slice_sweep(int n, const Model& model, bool largest, int floor, bool flagged,
                        int last, const std::vector<double>& log_cut, bool point_aims = false) {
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
  for (int v = vlo; v <= vhi; ++v) cutabs[v - vlo] = std::exp(std::min(log_cut[v], 700.0));
  // With point aims, log_cut[x] is the allowance of the point x, and a
  // state's cut the least allowance among the points its mass can still
  // reach: for a model with Chernoff bounds, weighed by how much it can add
  // to each (exit_weights.h); otherwise every point on its near side (up to
  // its reach) counts in full.  The aims' sparse table takes nv log2(nv)
  // doubles: past 2^16 slices the aims become slice cuts, each the least aim
  // on its near side.
  if (point_aims && nv > (1 << 16)) {
    point_aims = false;
    double acc = INFINITY;
    for (int s = 0; s < nv; ++s) {
      const int v = largest ? vhi - s : vlo + s;
      acc = std::min(acc, cutabs[v - vlo]);
      cutabs[v - vlo] = acc;
    }
  }
  const bool by_exits = point_aims && model.bounded();
  const RangeMin aims = (point_aims && !by_exits) ? RangeMin(cutabs) : RangeMin();
  ExitWeights weights(by_exits ? model.shares() : std::vector<double>(), n, largest, vlo, vhi,
                      by_exits ? cutabs : std::vector<double>());
  WorkMeter meter;
  // The reach of a path at j in slice v: for the largest count, the largest
  // final slice it can end in; mass there is pruned against the smaller of
  // the two slices' cuts, so that a far slice keeps its own precision, or
  // with point aims against the least aim in between.
  auto reach = [&](int j, int v) { return largest ? std::max(v, std::min(n - j, vhi)) : v; };
  // What a mass is weighed as, for its cut and for its drops alike: with
  // exit weights its kind and block (exit_weights.h), otherwise its slice
  // and reach.  The kinds:
  // - a state after a cell, as the trim walks it;
  // - a part of a step from (j, v): one of the largest count's that stays in
  //   slice v makes states at j + k, k in [0, v], whose exits weigh most at
  //   j and whose own point at j + v; the smallest count's parts are
  //   weighed by the inside bound alone, at j + v (k >= v, the most trials
  //   left);
  // - the parts the law rows leave out, which may open any slice beyond, by
  //   the inside bound alone at the end of their counts with the most
  //   weight (the fewest trials left for the largest count, the most for the
  //   smallest): j + kmax or j + kmin, the row's bounds on the counts.
  typedef ExitWeights::Where Where;
  auto as_state = [&](int j) { return weights.state_at(j); };
  auto as_part = [&](int j, int v) {
    return largest ? weights.kept_at(j) : weights.inside_at(std::min(n, j + v));
  };
  auto as_rest = [&](int j, int kend) { return weights.inside_at(std::min(n, j + kend)); };
  auto cut_as = [&](Where w, int j, int v) {
    if (by_exits) return weights.cut(w, v);
    if (point_aims) return largest ? aims(v - vlo, reach(j, v) - vlo) : aims(0, v - vlo);
    return std::min(cutabs[v - vlo], cutabs[reach(j, v) - vlo]);
  };
  auto drop_as = [&](Where w, int j, int v, double amount) {
    out.dropped[v] += amount;
    if (by_exits) weights.drop(w, v, amount);
    else out.reach_dropped[reach(j, v)] += amount;
  };
  auto finish = [&]() -> SliceResult& {
    if (by_exits) {
      weights.bounds(out.reach_dropped);
      out.weighed = true;
    }
    return out;
  };
  std::vector<std::vector<Slice>> cur(layers, std::vector<Slice>(nv)), next = cur;
  const int start = largest ? floor : n;
  if (start < vlo || start > vhi) return finish();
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
  std::vector<int> hint_lo, hint_hi;
  for (int i = 0; i + 1 < m; ++i) {
    // The cells done so far stand for the rest: an estimate of the total
    // work for progress reports, revised at every cell.
    if (i > 0) meter.expect(meter.done() * (m - 1) / i);
    const auto& law = model.law(i);
    if (law.is_nan()) {
      out.nan = true;
      return finish();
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
    if (J1 < 0) return finish();
    // New alive range: the largest count can open any slice in (alo, vhi].
    const int nlo = largest ? alo : vlo, nhi = largest ? vhi : ahi;
    // Bound the next windows.
    int TJ0 = n + 1, TJ1 = -1;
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
      if (lo <= hi) TJ0 = std::min(TJ0, lo), TJ1 = std::max(TJ1, hi);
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
    // The weights of the states after this cell, as far as the parts of
    // this step and the trim reach: j + v, j + kmax (at most vhi) for the
    // largest count, j + v (at most ahi) for the smallest.
    if (by_exits)
      weights.set_phase(i + 1, J0, std::min(n, std::max(TJ1, J1 + (largest ? vhi : ahi))), meter);
    // Each row's bounds on the counts, and the weight of its heaviest slice
    // against the cut of the mass it leaves out.
    if (rows.size() < static_cast<size_t>(nj)) rows.resize(static_cast<size_t>(nj));
    for (int j = J0; j <= J1; ++j) {
      RowSums& R = rows[j - J0];
      int slo, shi;
      law_support(law, n - j, slo, shi);
      R.kmin = largest ? std::max(floor, slo) : std::max(slo, vlo);
      R.kmax = largest ? std::min(shi, vhi) : shi;
    }
    wmax.assign(static_cast<size_t>(nj), 0.0);
    for (int h = 0; h < layers; ++h)
      for (int v = alo; v <= ahi; ++v) {
        const Slice& s = cur[h][v - vlo];
        for (int j = s.lo; !s.empty() && j <= s.hi(); ++j) {
          const RowSums& R = rows[j - J0];
          const double u = s.v[static_cast<size_t>(j - s.lo)] /
                           cut_as(as_rest(j, largest ? R.kmax : R.kmin), j, v);
          if (u > wmax[j - J0]) wmax[j - J0] = u;
        }
      }
    for (int j = J0; j <= J1; ++j) {
      RowSums& R = rows[j - J0];
      R.row.t.clear();
      R.row.rem_low = R.row.rem_up = R.row.lost = 0;
      if (!(wmax[j - J0] > 0)) continue;
      const int r = n - j;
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
    // The ends move little from one j to the next, so each search starts at
    // the previous entry's end (hint_lo, hint_hi: counts, updated) and steps
    // from there, halving the interval only after a few steps.
    auto narrow = [&](const RowSums& R, double x, int j, int v, int& k, int& kend, int& hint_lo,
                      int& hint_hi) {
      const Where w = as_part(j, v);
      const double lim = 0.5 * cut_as(w, j, v) / x;
      if (!(lim > 0)) return;
      const int ks = R.row.ks;
      int a = k - ks, b = kend - ks;
      if (a == 0 ? R.cl[a] < lim : R.cl[a - 1] < lim) {
        // The first index in [a, b] with cl >= lim (b if none).
        int g = std::min(std::max(hint_lo - ks, a), b);
        int lo_i = a, hi_i = b;
        if (R.cl[g] >= lim) {
          hi_i = g;
          for (int s = 0; s < 4 && g > a && R.cl[g - 1] >= lim; ++s) hi_i = --g;
          if (g > a && R.cl[g - 1] >= lim) hi_i = g - 1; else lo_i = g;
        } else {
          lo_i = g + 1;
          for (int s = 0; s < 4 && lo_i < b && R.cl[lo_i] < lim; ++s) ++lo_i;
          lo_i = std::min(lo_i, b);
        }
        while (lo_i < hi_i) {
          const int mid = (lo_i + hi_i) / 2;
          if (R.cl[mid] >= lim) hi_i = mid; else lo_i = mid + 1;
        }
        if (lo_i > a) {
          drop_as(w, j, v, x * R.cl[lo_i - 1]);
          a = lo_i;
        }
      }
      if (R.cu[b] < lim) {
        // The last index in [a, b] with cu >= lim (a if none).
        int g = std::min(std::max(hint_hi - ks, a), b);
        int lo_i = a, hi_i = b;
        if (R.cu[g] >= lim) {
          lo_i = g;
          for (int s = 0; s < 4 && g < b && R.cu[g + 1] >= lim; ++s) lo_i = ++g;
          if (g < b && R.cu[g + 1] >= lim) lo_i = g + 1; else hi_i = g;
        } else {
          hi_i = g - 1;
          for (int s = 0; s < 4 && hi_i > a && R.cu[hi_i] < lim; ++s) --hi_i;
          hi_i = std::max(hi_i, a);
        }
        while (lo_i < hi_i) {
          const int mid = (lo_i + hi_i + 1) / 2;
          if (R.cu[mid] >= lim) lo_i = mid; else hi_i = mid - 1;
        }
        if (lo_i < b) {
          drop_as(w, j, v, x * R.cu[lo_i + 1]);
          b = lo_i;
        }
      }
      k = ks + a;
      kend = ks + b;
      hint_lo = k;
      hint_hi = kend;
    };
    // Kept mass: each slice with its own row truncated at v.  The trials
    // used go in tiles of kTile, every slice through a tile before the next:
    // the tile's law rows stay in cache (all the rows of a step can come to
    // tens of megabytes), and a tile is one block of the exit weights, whose
    // drops then come in one run per slice.
    const int kTile = ExitWeights::kBlock;
    hint_lo.assign(static_cast<size_t>(nv), -1);
    hint_hi.assign(static_cast<size_t>(nv), n + 1);
    for (int h = 0; h < layers; ++h)
      for (int jt = J0; jt <= J1; jt += kTile)
      for (int v = alo; v <= ahi; ++v) {
        const Slice& s = cur[h][v - vlo];
        if (s.empty()) continue;
        int& hint_lo_v = hint_lo[static_cast<size_t>(v - vlo)];
        int& hint_hi_v = hint_hi[static_cast<size_t>(v - vlo)];
        const int ja = std::max(s.lo, jt), jb = std::min(s.hi(), jt + kTile - 1);
        for (int j = ja; j <= jb; ++j) {
          const double x = s.v[static_cast<size_t>(j - s.lo)];
          if (!(x > 0)) continue;
          const RowSums& R = rows[j - J0];
          const double rest = x * (R.row.rem_low + R.row.rem_up);
          if (rest > 0) drop_as(as_rest(j, largest ? R.kmax : R.kmin), j, v, rest);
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
          narrow(R, x, j, v, k, kend, hint_lo_v, hint_hi_v);
          Slice& t = next[h][v - vlo];
          meter.add(kend - k + 2);
          add_scaled(t.v.data() + (j - t.lo + k), R.row.t.data() + (k - ks), x, kend - k + 1);
        }
      }
    // Opened slices: a count v' beyond the running extreme v, from the
    // cumulative mass of the slices on the near side of v' at each j; by
    // tiles of j as above.
    int reach_end = largest ? -1 : n + 1;  // the farthest count any row reaches
    for (int j = J0; j <= J1; ++j) {
      const RowSums& R = rows[j - J0];
      if (R.row.t.empty()) continue;
      reach_end = largest ? std::max(reach_end, R.row.ke) : std::min(reach_end, R.row.ks);
    }
    for (int h = 0; h < layers; ++h)
      for (int jt = J0; jt <= J1; jt += kTile) {
        const int je = std::min(J1, jt + kTile - 1);
        cum.assign(static_cast<size_t>(je - jt + 1), 0.0);
        const int first = largest ? alo : ahi;
        const int last_v = largest ? vhi : vlo;
        const int dir = largest ? 1 : -1;
        bool any = false;
        for (int v = first; largest ? v <= last_v : v >= last_v; v += dir) {
          if (largest ? v > std::max(reach_end, ahi) : v < std::min(reach_end, alo)) break;
          if (any && (largest ? v > floor : true)) {
            Slice& t = next[h][v - vlo];
            for (int j = jt; j <= je; ++j) {
              const double c = cum[j - jt];
              if (!(c > 0)) continue;
              const RowSums& R = rows[j - J0];
              if (R.row.t.empty() || v < R.row.ks || v > R.row.ke) continue;
              t.v[static_cast<size_t>(j + v - t.lo)] += c * R.row.at(v);
            }
            meter.add(je - jt + 1);
          }
          if (largest ? v <= ahi : v >= alo) {
            const Slice& s = cur[h][v - vlo];
            const int ja = std::max(s.lo, jt), jb = std::min(s.hi(), je);
            for (int j = ja; !s.empty() && j <= jb; ++j) {
              const double x = s.v[static_cast<size_t>(j - s.lo)];
              if (x > 0) {
                cum[j - jt] += x;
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
        auto trimmed = [&](size_t q) {  // the entry q goes if what goes stays below its cut
          const int j = s.lo + static_cast<int>(q);
          const Where w = as_state(j);
          if (!(gone + s.v[q] < cut_as(w, j, v))) return false;
          gone += s.v[q];
          drop_as(w, j, v, s.v[q]);
          return true;
        };
        while (a < b && trimmed(a)) ++a;
        while (b > a && trimmed(b - 1)) --b;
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
    if (alo > ahi) return finish();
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
  return finish();
}

}  // namespace tallyrank

#endif
