#include "wise/code_tree.h"

#include <algorithm>
#include <optional>

namespace oxa::unp::wise {

std::int32_t CodeTree::Child(std::int32_t at, unsigned side) {
    if (nodes_[at].child[side] < 0) {
        nodes_[at].child[side] = static_cast<std::int32_t>(nodes_.size());
        nodes_.emplace_back();
    }
    return nodes_[at].child[side];
}

// Depth is at most kMaxLength, so the recursion is at most 15 deep.
bool CodeTree::Insert(std::int32_t at, std::uint16_t symbol, unsigned depth) {
    if (depth == 0) return false;
    if (!nodes_[at].full[0]) {
        const std::int32_t left = Child(at, 0);
        if (depth == 1) {
            nodes_[left].value = symbol;
            nodes_[at].full[0] = true;
            return true;
        }
        if (Insert(left, symbol, depth - 1)) return true;
    }
    if (nodes_[at].full[1]) return false;
    nodes_[at].full[0] = true;
    const std::int32_t right = Child(at, 1);
    if (depth == 1) {
        nodes_[right].value = symbol;
        nodes_[at].full[1] = true;
        return true;
    }
    return Insert(right, symbol, depth - 1);
}

// In (length, symbol) order every symbol lands just past the ones before it (their lengths are
// no greater, so the used part of the code space, [0, S) in units of 2^-15, stays aligned to
// its length): a symbol finds no place only once S is whole, which the sums tell without a
// tree. While S is not whole the probe finds a place too: nothing on the rightmost path is
// marked full. Most trial streams of an installer search are refused here; a whole code still
// goes through the insertions, since a probe shallower than its longest code can stop at an
// inner node not yet marked full.
std::optional<CodeTree::Build> CodeTree::Refusal(std::span<const std::uint16_t> starts,
                                                 unsigned probeDepth) {
    // starts[length] is where the symbols of that length begin in (length, symbol) order.
    std::uint32_t total = 0;
    unsigned longest = 0;
    for (unsigned length = 1; length <= kMaxLength; ++length) {
        const std::uint32_t count = starts[length + 1] - starts[length];
        if (count == 0) continue;
        total += count << (kMaxLength - length);
        longest = length;
    }
    constexpr std::uint32_t kWhole = 1u << kMaxLength;
    if (longest != 0 && total - (1u << (kMaxLength - longest)) >= kWhole)
        return Build::LastFoundNoPlace;
    if (probeDepth > 0 && total < kWhole) return Build::Incomplete;
    return std::nullopt;
}

CodeTree::Build CodeTree::Assign(std::span<const std::uint8_t> lengths, unsigned probeDepth) {
    nodes_.clear();
    // A complete code over n symbols has 2n - 1 nodes; the probe's path adds at most
    // kMaxLength. Made once per tree, not grown node by node.
    nodes_.reserve(2 * lengths.size() + kMaxLength);
    nodes_.emplace_back();
    // Symbols in (length, symbol) order, by counting: one pass over the lengths, not fifteen.
    std::array<std::uint16_t, kMaxLength + 2> start{};
    for (const std::uint8_t length : lengths)
        if (length >= 1 && length <= kMaxLength) ++start[length + 1];
    for (unsigned length = 1; length <= kMaxLength; ++length)
        start[length + 1] = static_cast<std::uint16_t>(start[length + 1] + start[length]);
    if (const auto refused = Refusal(start, probeDepth)) return *refused;
    order_.resize(start[kMaxLength + 1]);
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        const std::uint8_t length = lengths[symbol];
        if (length >= 1 && length <= kMaxLength)
            order_[start[length]++] = static_cast<std::uint16_t>(symbol);
    }
    // Not over-subscribed (Refusal said so): every symbol finds its place.
    for (const std::uint16_t symbol : order_)
        Insert(0, symbol, lengths[symbol]);
    // The probe's symbol is never decoded: a place found means the code is refused.
    if (probeDepth > 0 && Insert(0, 0, std::min(probeDepth, kMaxLength))) return Build::Incomplete;
    FillTable();
    return Build::Ok;
}

void CodeTree::FillTable() {
    FillBelow(0, 0, 0);
}

// Each table entry is what a walk of its 9 bits from the root meets first: a missing child
// (symbol 0), a leaf, or the inner node reached after the ninth bit. A node met after `depth`
// bits owns every prefix that starts with its path: 2^(9 - depth) entries, filled at once.
void CodeTree::FillBelow(std::int32_t at, unsigned depth, std::uint32_t path) {
    for (unsigned side = 0; side < 2; ++side) {
        const std::int32_t next = nodes_[at].child[side];
        const std::uint32_t prefix = path | side << depth;
        const unsigned taken = depth + 1;
        Entry entry{0, static_cast<std::uint8_t>(taken)};
        if (next >= 0 && nodes_[next].value == kInner) {
            if (taken < kTableBits) {
                FillBelow(next, taken, prefix);
                continue;
            }
            entry = {static_cast<std::uint16_t>(next), 0};
        } else if (next >= 0) {
            entry.value = nodes_[next].value;
        }
        for (std::uint32_t i = prefix; i < table_.size(); i += 1u << taken)
            table_[i] = entry;
    }
}

} // namespace oxa::unp::wise
