// Ordering of the script and macro tables by key, and their key indexes.
#pragma once

#include "base_tables.h"

#include <cstdint>
#include <span>
#include <vector>

namespace oxa::engine::bases {

// The order that the exchange sort below leaves `keys` in, as a permutation: entry p is the
// original index of the record that ends at position p. Computed in O(n log n).
//
//   for i in 0 .. n-2: for j in i+1 .. n-1: if key[j] < key[i]: exchange i and j
//
// The exchange sort is not stable, and which of several equal-key records a scan reaches
// first depends on its exact order, so the order is reproduced, not merely a sorted one.
std::vector<std::int32_t> ExchangeSortOrder(std::span<const std::uint16_t> keys);

// Sorts the records and keys of `table` (two or more records) and rebuilds its index: one
// entry (key, first record with that key) per key in ascending order, then a closing entry
// (last key, last record).
void SortTextTable(TextTable& table);

// Both tables of `tables`; called once after all bases are loaded.
void SortTextTables(BaseTables& tables);

} // namespace oxa::engine::bases
