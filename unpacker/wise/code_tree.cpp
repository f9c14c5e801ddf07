#include "wise/code_tree.h"

#include <algorithm>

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

CodeTree::Build CodeTree::Assign(std::span<const std::uint8_t> lengths, unsigned probeDepth) {
    nodes_.clear();
    // A complete code over n symbols has 2n - 1 nodes; the probe's path adds at most
    // kMaxLength. Made once per tree, not grown node by node.
    nodes_.reserve(2 * lengths.size() + kMaxLength);
    nodes_.emplace_back();
    bool inserted = false;
    bool lastPlaced = true;
    for (unsigned length = 1; length <= kMaxLength; ++length) {
        for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
            if (lengths[symbol] != length) continue;
            inserted = true;
            lastPlaced = Insert(0, static_cast<std::uint16_t>(symbol), length);
        }
    }
    if (inserted && !lastPlaced) return Build::LastFoundNoPlace;
    // The probe's symbol is never decoded: a place found means the code is refused.
    if (probeDepth > 0 && Insert(0, 0, std::min(probeDepth, kMaxLength))) return Build::Incomplete;
    FillTable();
    return Build::Ok;
}

void CodeTree::FillTable() {
    for (std::uint32_t prefix = 0; prefix < table_.size(); ++prefix) {
        std::int32_t at = 0;
        Entry entry{0, 0};
        for (unsigned taken = 1; taken <= kTableBits; ++taken) {
            const std::int32_t next = nodes_[at].child[(prefix >> (taken - 1)) & 1];
            if (next < 0) { // a missing child: the walk ends with symbol 0
                entry = {0, static_cast<std::uint8_t>(taken)};
                break;
            }
            at = next;
            if (nodes_[at].value != kInner) {
                entry = {nodes_[at].value, static_cast<std::uint8_t>(taken)};
                break;
            }
            if (taken == kTableBits) entry = {static_cast<std::uint16_t>(at), 0};
        }
        table_[prefix] = entry;
    }
}

} // namespace oxa::unp::wise
