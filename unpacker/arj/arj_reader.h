// The ARJ family: ARJ archives, plain or behind a self-extractor stub, stored items and
// items of methods 1 to 4, binary and text.
#pragma once

#include "core/container.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace oxa::unp {

std::unique_ptr<Container> OpenArj(const OpenRequest& request);

// True when `head` starts with an ARJ main header whose CRC matches, or with the fixed fields
// of a main header too long for the head (an archive without a stub; the open checks it whole).
bool SniffArj(std::span<const std::byte> head);

namespace arj {

// One header, its CRC verified and its extended headers passed over.
struct Header {
    std::uint64_t offset = 0;    // of the header id in the input
    std::uint64_t dataStart = 0; // past the extended headers: the entry's compressed data
    std::uint8_t archiverVersion = 0;
    std::uint8_t extractVersion = 0;
    std::uint8_t host = 0;
    std::uint8_t flags = 0;
    std::uint8_t method = 0;
    std::uint8_t fileType = 0;
    std::int32_t compressedSize = 0;
    std::int32_t originalSize = 0;
    std::uint32_t crc = 0;
    std::string name; // bytes in the OEM code page
};

// The header at `offset`: the header, nothing for the end-of-archive marker, or why it cannot
// be read (one line naming offset, field and value). `budget` bounds the extended headers.
std::expected<std::optional<Header>, std::string> ReadHeader(const Input& input,
                                                             std::uint64_t offset, Budget& budget);

// The main header: the first header id below the stub bound that starts a main header (file
// type 2) whose CRC checks out (stubs may hold the id too), read whole.
std::optional<Header> FindMainHeader(const Input& input, Budget& budget);

} // namespace arj
} // namespace oxa::unp
