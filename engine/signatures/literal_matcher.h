// A multi-literal matcher (Aho-Corasick) for the signature prefilter.
//
// The literals are short (the first bytes of the search patterns, at most kMaxLiteralBytes),
// so the trie is shallow and is turned into a full transition table: one load per text byte,
// no failure-link chasing while scanning. Each state lists the literals that end there, its
// own and those of its failure chain, so a scan reports every occurrence of every literal.
//
// Memory is 1 KiB per state; with literals of at most four bytes a state is at most one per
// literal byte, which keeps even a base of tens of thousands of searches within tens of MiB.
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
    [[nodiscard]] std::size_t LiteralLength(std::uint32_t id) const { return lengths_[id]; }

    // found(id, start) for every occurrence of every literal in text, start being the offset
    // of the occurrence's first byte in text.
    template <class Found> void Scan(std::span<const std::uint8_t> text, Found&& found) const {
        std::uint32_t state = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            state = next_[std::size_t{state} * 256 + text[i]];
            for (std::uint32_t k = outputBegin_[state]; k < outputBegin_[state + 1]; ++k) {
                const std::uint32_t id = outputs_[k];
                found(id, i + 1 - lengths_[id]);
            }
        }
    }

  private:
    static constexpr std::uint32_t kNone = UINT32_MAX;
    std::uint32_t NewState();

    std::vector<std::uint32_t> next_;      // state * 256 + byte -> state
    std::vector<std::uint32_t> literalAt_; // state -> literal ending there, kNone
    std::vector<std::uint8_t> lengths_;    // literal id -> length
    std::vector<std::uint32_t> outputBegin_;
    std::vector<std::uint32_t> outputs_;
    bool built_ = false;
};

} // namespace oxa::engine::signatures
