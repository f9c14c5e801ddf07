// ExchangeSortOrder: the exchange sort's result without its n^2/2 comparisons.
//
// Pass i of the exchange sort walks j upwards holding a "current" element at position i;
// each strictly smaller element met at j is exchanged with it. The elements exchanged form
// the strict running minima of the suffix, and the pass moves each of them one step along
// that chain: the suffix minimum (its leftmost occurrence) lands at i, every other chain
// element moves to the position of the next chain element. Two facts follow:
//
//  1. Keys come out ascending, and the records of one key v leave in the left-to-right order
//     they have once every smaller key has left: a pass that places a v never moves another v
//     (only strictly smaller elements join the chain).
//
//  2. While smaller keys leave, the records of key v move in a way that depends only on the
//     pattern of "smaller than v" (S) and "equal to v" (V) positions, not on the larger keys
//     or on the values of the smaller ones. Reading the original array left to right, the
//     V's met so far form a queue R: each V joins the back of R; each S met after the first
//     V moves the front of R to its back (the front V is the chain element that jumps to the
//     S's position, past the other V's ahead of that S). S's before the first V do nothing.
//
// So for key v with positions p_0 < ... < p_{k-1}, with c_t the number of smaller keys
// between p_t and p_{t+1} (after p_{k-1} for the last), R is built by: push V_t, then
// rotate R by c_t. Rotations are tracked as a head index into a growing array A, where a
// push inserts at the head's index; the array of k insertions at known indices is rebuilt
// backwards with a Fenwick tree (each element takes the ins-th free slot), and R is A read
// from the head. Counting the smaller keys before each position is one Fenwick prefix sum
// per position, with keys processed in ascending order.
#include "text_sort.h"

#include <algorithm>
#include <array>

namespace oxa::engine::bases {
namespace {

class Fenwick {
  public:
    explicit Fenwick(std::size_t n) : tree_(n + 1, 0) {}
    void Add(std::size_t at, std::int32_t delta) {
        for (std::size_t i = at + 1; i < tree_.size(); i += i & (~i + 1))
            tree_[i] += delta;
    }
    // Sum over positions [0, end).
    std::int32_t Prefix(std::size_t end) const {
        std::int32_t sum = 0;
        for (std::size_t i = end; i > 0; i -= i & (~i + 1))
            sum += tree_[i];
        return sum;
    }
    // The position of the (rank+1)-th unit, all entries being 0 or 1.
    std::size_t FindRank(std::int32_t rank) const {
        std::size_t at = 0;
        std::size_t step = 1;
        while (step * 2 < tree_.size())
            step *= 2;
        for (; step > 0; step /= 2) {
            if (at + step < tree_.size() && tree_[at + step] <= rank) {
                at += step;
                rank -= tree_[at];
            }
        }
        return at; // 0-based position
    }

  private:
    std::vector<std::int32_t> tree_;
};

// The final order of one key's records given the smaller-key counts after each of them.
void OrderOneKey(std::span<const std::int32_t> positions, std::span<const std::int32_t> smaller,
                 std::vector<std::int32_t>& out) {
    const std::size_t k = positions.size();
    std::vector<std::int32_t> insertAt(k);
    std::size_t head = 0;
    for (std::size_t t = 0; t < k; ++t) {
        insertAt[t] = static_cast<std::int32_t>(t == 0 ? 0 : head);
        head = t == 0 ? 0 : head + 1;
        head = (head + static_cast<std::size_t>(smaller[t])) % (t + 1);
    }
    std::vector<std::int32_t> array(k);
    Fenwick free(k);
    for (std::size_t i = 0; i < k; ++i)
        free.Add(i, 1);
    for (std::size_t t = k; t-- > 0;) {
        const std::size_t slot = free.FindRank(insertAt[t]);
        free.Add(slot, -1);
        array[slot] = static_cast<std::int32_t>(t);
    }
    for (std::size_t i = 0; i < k; ++i)
        out.push_back(positions[array[(head + i) % k]]);
}

} // namespace

std::vector<std::int32_t> ExchangeSortOrder(std::span<const std::uint16_t> keys) {
    const std::size_t n = keys.size();
    std::vector<std::int32_t> order;
    order.reserve(n);
    // Positions grouped by key, ascending within each key (a counting sort).
    std::array<std::int32_t, 65537> start{};
    for (const std::uint16_t key : keys)
        ++start[key + 1u];
    for (std::size_t v = 1; v < start.size(); ++v)
        start[v] += start[v - 1];
    std::vector<std::int32_t> byKey(n);
    {
        auto fill = start;
        for (std::size_t p = 0; p < n; ++p)
            byKey[fill[keys[p]]++] = static_cast<std::int32_t>(p);
    }
    Fenwick placed(n); // positions of the keys already handled (all smaller than the current)
    std::int32_t placedCount = 0;
    std::vector<std::int32_t> smaller;
    for (std::size_t v = 0; v < 65536; ++v) {
        const std::span<const std::int32_t> positions(byKey.data() + start[v],
                                                      start[v + 1] - start[v]);
        if (positions.empty()) continue;
        const std::size_t k = positions.size();
        smaller.assign(k, 0);
        std::int32_t before = placed.Prefix(positions[0]);
        for (std::size_t t = 0; t < k; ++t) {
            const std::int32_t upTo = t + 1 < k ? placed.Prefix(positions[t + 1]) : placedCount;
            smaller[t] = upTo - before;
            before = upTo;
        }
        OrderOneKey(positions, smaller, order);
        for (const std::int32_t p : positions)
            placed.Add(p, 1);
        placedCount += static_cast<std::int32_t>(k);
    }
    return order;
}

void SortTextTable(TextTable& table) {
    const std::size_t n = table.records.size();
    if (n >= 2) {
        const auto order = ExchangeSortOrder(table.keys);
        std::vector<TextRecord> records(n);
        std::vector<std::uint16_t> keys(n);
        for (std::size_t p = 0; p < n; ++p) {
            records[p] = table.records[order[p]];
            keys[p] = table.keys[order[p]];
        }
        table.records = std::move(records);
        table.keys = std::move(keys);
    }
    table.index.clear();
    if (n == 0) return;
    table.index.push_back({table.keys[0], 0});
    for (std::size_t i = 1; i < n; ++i)
        if (table.index.back().key < table.keys[i])
            table.index.push_back({table.keys[i], static_cast<std::int32_t>(i)});
    table.index.push_back({table.keys[n - 1], static_cast<std::int32_t>(n - 1)});
}

void SortTextTables(BaseTables& tables) {
    SortTextTable(tables.MutableScripts());
    SortTextTable(tables.MutableMacros());
}

} // namespace oxa::engine::bases
