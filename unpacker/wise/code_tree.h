// A Huffman code held as a binary tree built symbol by symbol, as Wise installers' decoder
// builds it, with a 9-bit lookup table over the finished tree for speed.
//
// Insertion puts a symbol at the leftmost free place at the given depth. Every node has a
// "full" mark per side: side 0 is marked when its child became a leaf or when an insertion
// below it failed (the walk then tries side 1); side 1 is marked only when its child became a
// leaf. Inserting every symbol of a code in (length, symbol) order gives the canonical code of
// RFC 1951. Over-subscribed codes leave the symbols that find no place without a code;
// incomplete codes leave missing children, and a walk that reaches one yields symbol 0.
//
// The builder reports whether the last symbol found a place and whether a probe symbol
// still finds one at a given depth (the code is then incomplete); the decoder turns these
// into its status codes. The table stores, for each 9-bit prefix, either the symbol reached
// with its length or the inner node reached after 9 bits, so that decoding steps one bit at a
// time only past the ninth bit, with the tree's exact outcome.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace oxa::unp::wise {

class CodeTree {
  public:
    static constexpr unsigned kMaxLength = 15;
    static constexpr unsigned kTableBits = 9;
    static constexpr std::uint16_t kInner = 0xFFFF;

    enum class Build : std::uint8_t { Ok, LastFoundNoPlace, Incomplete };

    // Builds the code whose symbol i has length lengths[i] (0: no code). `probeDepth` is the
    // depth of the completeness probe; 0 skips the probe.
    Build Assign(std::span<const std::uint8_t> lengths, unsigned probeDepth);

    struct Entry {
        std::uint16_t value = 0; // symbol, or the node reached when `bits` is 0
        std::uint8_t bits = 0;   // bits taken; 0: go on from node `value`
    };
    struct Node {
        std::uint16_t value = kInner;
        std::array<std::int32_t, 2> child{-1, -1};
        std::array<bool, 2> full{false, false};
    };

    [[nodiscard]] const Entry& Lookup(std::uint32_t bits) const {
        return table_[bits & ((1u << kTableBits) - 1)];
    }
    [[nodiscard]] const Node& node(std::uint32_t index) const { return nodes_[index]; }

  private:
    static std::optional<Build> Refusal(std::span<const std::uint16_t> starts, unsigned probeDepth);
    bool Insert(std::int32_t at, std::uint16_t symbol, unsigned depth);
    std::int32_t Child(std::int32_t at, unsigned side);
    void FillTable();
    void FillBelow(std::int32_t at, unsigned depth, std::uint32_t path);

    std::vector<Node> nodes_;
    std::vector<std::uint16_t> order_; // symbols in insertion order, kept for its capacity
    std::array<Entry, 1u << kTableBits> table_{};
};

} // namespace oxa::unp::wise
