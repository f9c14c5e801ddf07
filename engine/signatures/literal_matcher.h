// A multi-literal matcher (Aho-Corasick) for the signature prefilter.
//
// The literals are short: the search patterns too short for an anchor (anchor_filter.h).
// Scanning random bytes almost never leaves the root and its children, so those states get
// full 256-entry transition rows (together 257 KiB, which stay in cache); deeper states keep
// only their few children and fall back along their failure links, which always end in a
// state with a full row. A table row for every state would be 1 KiB per state: tens of MiB
// for tens of thousands of searches, with a cache miss on almost every deep step.
//
// Each state lists the literals that end there, its own and those of its failure chain, so a
// scan reports every occurrence of every literal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace oxa::engine::signatures {

inline constexpr std::size_t kMaxLiteralBytes = 4;

class LiteralMatcher {
  public:
    LiteralMatcher();

    // Adds a literal of 1..kMaxLiteralBytes bytes (longer ones are cut); an equal literal
    // gets the id it had. Only before Build.
    std::uint32_t Add(std::span<const std::uint8_t> literal);
    void Build();

    [[nodiscard]] std::size_t literalCount() const { return lengths_.size(); }

    // found(id, start) for every occurrence of every literal in text, start being the offset
    // of the occurrence's first byte in text.
    template <class Found> void Scan(std::span<const std::uint8_t> text, Found&& found) const {
        std::uint32_t state = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            state = Step(state, text[i]);
            for (std::uint32_t k = outputBegin_[state]; k < outputBegin_[state + 1]; ++k) {
                const std::uint32_t id = outputs_[k];
                found(id, i + 1 - lengths_[id]);
            }
        }
    }

  private:
    static constexpr std::uint32_t kNone = UINT32_MAX;
    struct Child {
        std::uint8_t byte;
        std::uint32_t state;
    };

    std::uint32_t Step(std::uint32_t state, std::uint8_t byte) const {
        for (;;) {
            const std::uint32_t row = rowOf_[state];
            if (row != kNone) return rows_[std::size_t{row} * 256 + byte];
            for (std::uint32_t k = childBegin_[state]; k < childBegin_[state + 1]; ++k)
                if (childList_[k].byte == byte) return childList_[k].state;
            state = fail_[state];
        }
    }
    std::uint32_t ChildOf(std::uint32_t state, std::uint8_t byte) const;

    // Construction: children per state, literal ending per state.
    std::vector<std::vector<Child>> children_;
    std::vector<std::uint32_t> literalAt_;
    std::vector<std::uint8_t> depth_;
    std::vector<std::uint8_t> lengths_; // literal id -> length
    // Scanning.
    std::vector<std::uint32_t> rowOf_; // state -> full row, kNone for deep states
    std::vector<std::uint32_t> rows_;
    std::vector<std::uint32_t> childBegin_;
    std::vector<Child> childList_;
    std::vector<std::uint32_t> fail_;
    std::vector<std::uint32_t> outputBegin_;
    std::vector<std::uint32_t> outputs_;
    bool built_ = false;
};

} // namespace oxa::engine::signatures
