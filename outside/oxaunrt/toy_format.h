// The toy packer format the oxaunrt stand-in unpacks (outside/README.md, "Toy packer").
//
//   offset 0   6 bytes  "OXATOY"
//   offset 6   1 byte   packer code: 1 ASPACK, 2 Crypt, 3 FSG, 4 Mew, 5 PEDeminisher, 6 UPack,
//                       7 Yoda, 8 UPX (the unpacker of that name claims it; others: none)
//   offset 7   1 byte   flags: bit 0 deliver the inner object in the temporary file the engine
//                       names (else in a memory block); bit 1 fail after creating that file
//   offset 8   4 bytes  inner object's size, little-endian; must be the rest of the object
//   offset 12  ...      the inner object, each byte XOR kToyKey
// The inner object may itself be toy-packed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace oxa::toy {

inline constexpr std::string_view kMagic{"OXATOY"};
inline constexpr std::size_t kHeaderSize = 12;
inline constexpr std::uint8_t kToyKey = 0x5A;
inline constexpr std::uint8_t kFlagToFile = 0x01;
inline constexpr std::uint8_t kFlagFailAfterFile = 0x02;
// Inner objects are test fixtures; a larger stated size is damage.
inline constexpr std::uint32_t kMaxInnerSize = 64u << 20;

struct ToyHeader {
    std::uint8_t code = 0;
    std::uint8_t flags = 0;
    std::uint32_t innerSize = 0;
};

// The header, when `head` starts with one whose inner size is the rest of an object of
// `objectSize` bytes and within kMaxInnerSize.
inline std::optional<ToyHeader> ParseHeader(std::span<const std::uint8_t> head,
                                            std::uint64_t objectSize) {
    if (head.size() < kHeaderSize || objectSize < kHeaderSize) return std::nullopt;
    if (std::string_view(reinterpret_cast<const char*>(head.data()), kMagic.size()) != kMagic)
        return std::nullopt;
    ToyHeader header;
    header.code = head[6];
    header.flags = head[7];
    for (int i = 0; i < 4; ++i)
        header.innerSize |= std::uint32_t{head[8 + static_cast<std::size_t>(i)]} << (8 * i);
    if (header.innerSize == 0 || header.innerSize > kMaxInnerSize ||
        header.innerSize != objectSize - kHeaderSize)
        return std::nullopt;
    return header;
}

inline void Transform(std::span<std::uint8_t> bytes) {
    for (std::uint8_t& b : bytes)
        b ^= kToyKey;
}

// One level of packing.
inline std::vector<std::uint8_t> Pack(std::span<const std::uint8_t> inner, std::uint8_t code,
                                      std::uint8_t flags) {
    std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
    out.push_back(code);
    out.push_back(flags);
    const auto size = static_cast<std::uint32_t>(inner.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    out.insert(out.end(), inner.begin(), inner.end());
    Transform(std::span(out).subspan(kHeaderSize));
    return out;
}

} // namespace oxa::toy
