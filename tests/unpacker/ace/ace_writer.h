// A test-only ACE writer. Debian has no program that creates ACE archives (unace only reads),
// so the tests build them here: an encoder for the ACE 1.0 method driven by an explicit
// token list or by a simple greedy match finder, and an archive builder for the headers.
// Archives made here are trusted only after Debian's `unace` extracts them with correct CRCs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace oxa::acetest {

using Bytes = std::vector<std::byte>;

Bytes ToBytes(std::string_view text);

// One symbol of the method: a literal byte, a match at a new distance (distance + 1 bytes
// back), or a match reusing the k-th newest remembered distance.
struct Literal {
    std::uint8_t value;
};
struct Match {
    std::uint32_t distance; // bytes back minus one
    std::uint32_t length;
};
struct Repeat {
    unsigned k; // 0..3
    std::uint32_t length;
};
using Token = std::variant<Literal, Match, Repeat>;

// Shortest match each form can express; the longest is 255 more.
std::uint32_t MinLength(const Token& token);

struct EncodeOptions {
    // Main symbols per block; 65,536 is written as a count of 0.
    std::uint32_t blockSymbols = 32767;
    unsigned dictionaryBits = 20;
    bool useRepeats = true;
    unsigned chainDepth = 32;
};

// One literal per byte.
std::vector<Token> Literals(std::span<const std::byte> bytes);

// Packed data for these tokens.
Bytes EncodeTokens(std::span<const Token> tokens, const EncodeOptions& options = {});

// Greedy tokens for `data`; matches may reach back into `history` (what a solid archive's
// dictionary already holds, oldest first).
std::vector<Token> FindTokens(std::span<const std::byte> data, std::span<const std::byte> history,
                              const EncodeOptions& options = {});

// The bytes the tokens stand for (history as above).
Bytes ExpandTokens(std::span<const Token> tokens, std::span<const std::byte> history = {});

Bytes Compress(std::span<const std::byte> data, std::span<const std::byte> history = {},
               const EncodeOptions& options = {});

// ACE's CRC-32: the usual reflected CRC without the final inversion.
std::uint32_t AceCrc(std::span<const std::byte> bytes);

struct Entry {
    std::string name;
    Bytes data;              // the unpacked bytes
    std::uint8_t method = 1; // 0 stored, 1 compressed; other values written as given
    unsigned dictionaryBits = 20;
    std::uint32_t attributes = 0x20;
    bool encrypted = false;
    std::optional<Bytes> packed;               // written instead of the encoder's output
    std::optional<std::uint32_t> unpackedSize; // written instead of data.size()
    std::optional<std::uint32_t> crc;          // written instead of AceCrc(data)
    std::size_t extraHeaderBytes = 4;          // after the name (unace wants at least 4)
    EncodeOptions encode;
};

struct ArchiveOptions {
    bool solid = false;
    Bytes stub; // bytes in front of the main header (a self-extractor's code)
    std::uint16_t extraMainFlags = 0;
};

// A whole archive. In a solid archive each compressed entry may refer to the entries
// before it. `packedOut`, when given, receives each entry's data as written.
Bytes BuildArchive(std::span<const Entry> entries, const ArchiveOptions& options = {},
                   std::vector<Bytes>* packedOut = nullptr);

// One block header with a correct check: type, flags, the fields after them.
Bytes BlockHeader(std::uint8_t type, std::uint16_t flags, std::span<const std::byte> fields);

// Pseudo-random but compressible test data: text runs, repeats at every distance class,
// and incompressible stretches.
Bytes MixedData(std::size_t size, std::uint32_t seed);

} // namespace oxa::acetest
