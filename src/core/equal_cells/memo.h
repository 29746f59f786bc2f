// Memo tables of the equal-cell recursions: their keys, the hash, the limit
// on their growth, and the two tables that live as long as the library.
//
// A stored value depends on its key alone (the problem (k, n, m) of the
// largest count, or (d, n, m, c) of "every count in [c, d]"), so a warm table
// gives the same double as a cold one, and an emptied table changes no result,
// only the work.  Plain C++: no R header.
#ifndef TALLYRANK_CORE_EQUAL_CELLS_MEMO_H
#define TALLYRANK_CORE_EQUAL_CELLS_MEMO_H

#include "../host.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <unordered_map>

namespace tallyrank {
namespace equi {

// Hash of a tuple of ints: seed = mix(seed + e) over the elements in order,
// each sign-extended to 64 bits, mix being the finaliser of splitmix64 (every
// input bit reaches every output bit).  The shift-and-add combine
// seed ^= e + 0x9E3779B9 + (seed << 6) + (seed >> 2) leaves the keys of one
// recursion, small integers that differ by small amounts, with equal hashes
// wherever 4096 dk + 64 dn + dm nearly cancels, and the table's chains grow
// long enough to cost more than the arithmetic.  The hash changes no stored
// value, only where it is kept.
inline std::uint64_t hash_step(std::uint64_t seed, int e) noexcept {
  std::uint64_t z = seed + static_cast<std::uint64_t>(static_cast<std::int64_t>(e)) +
                    0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

struct TupleHash3 {
  std::size_t operator()(const std::tuple<int, int, int>& k) const noexcept {
    std::uint64_t seed = 0;
    seed = hash_step(seed, std::get<0>(k));
    seed = hash_step(seed, std::get<1>(k));
    seed = hash_step(seed, std::get<2>(k));
    return static_cast<std::size_t>(seed);
  }
};

struct TupleHash4 {
  std::size_t operator()(const std::tuple<int, int, int, int>& k) const noexcept {
    std::uint64_t seed = 0;
    seed = hash_step(seed, std::get<0>(k));
    seed = hash_step(seed, std::get<1>(k));
    seed = hash_step(seed, std::get<2>(k));
    seed = hash_step(seed, std::get<3>(k));
    return static_cast<std::size_t>(seed);
  }
};

typedef std::tuple<int, int, int> Key3;
typedef std::tuple<int, int, int, int> Key4;
typedef std::unordered_map<Key3, double, TupleHash3> Table3;
typedef std::unordered_map<Key4, double, TupleHash4> Table4;

template <class Table, class Key>
bool memo_find(const Table& table, const Key& key, double& value) {
  typename Table::const_iterator hit = table.find(key);
  if (hit == table.end()) return false;
  value = hit->second;
  return true;
}

// The tables only grow, and a large problem (tens of thousands of trials over
// a few cells, say) can ask them to grow by millions of entries.  Before that
// exhausts the machine and the system ends the process, a table that reaches
// its share of memory (MemoryShare::memo_table) stops the computation with a
// resource_error and is emptied, so that later, smaller problems work as
// before.
inline std::size_t memo_entry_limit() {
  const double share = memory_limit(MemoryShare::memo_table);
  const double per_entry = 64.0;  // node, key, value, bucket, allocator overhead
  return static_cast<std::size_t>(std::max(1e6, share / per_entry));
}

template <class Table, class Key>
void memo_store(Table& table, const Key& key, double value) {
  static const std::size_t limit = memo_entry_limit();
  if (table.size() >= limit) {
    Table().swap(table);  // frees the nodes and the bucket array
    throw resource_error(format(
        "this problem needs more than %d intermediate results (about %.1f GB), "
        "too many for the equal-cell method on this machine; the general "
        "method (the *_corrado functions) may serve",
        static_cast<int>(std::min<std::size_t>(limit, 2147483647u)),
        static_cast<double>(limit) * 64.0 / 1073741824.0));
  }
  table[key] = value;
}

// The process-wide tables: P(largest count <= k) keyed by (k, n, m), and
// P(every count in [c, d]) keyed by (d, n, m, c).  Built on first use, freed
// at unload; one instance whichever file asks.
inline Table3& largest_memo() {
  static Table3 table;
  return table;
}

inline Table4& within_memo() {
  static Table4 table;
  return table;
}

}  // namespace equi
}  // namespace tallyrank

#endif
