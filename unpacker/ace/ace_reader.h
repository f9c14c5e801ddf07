// The ACE family: ACE 1.x archives, plain or behind a self-extractor stub, stored and
// ACE 1.0-compressed items, solid or not.
#pragma once

#include "core/container.h"
#include "oxa/bytes/byte_view.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace oxa::unp {

std::unique_ptr<Container> OpenAce(const OpenRequest& request);

// True when `head` starts with an ACE main header (its signature at offset 7). An archive
// behind a self-extractor stub is found by the open's search, not by this.
bool SniffAce(std::span<const std::byte> head);

namespace ace {

// One block header, its checked bytes read whole and its check verified.
struct Block {
    std::uint64_t offset = 0;    // of the header in the input
    std::uint64_t dataStart = 0; // just past the header
    std::uint64_t next = 0;      // the next header: past the additional data
    std::uint8_t type = 0;
    std::uint16_t flags = 0;
    std::uint32_t addSize = 0;
    std::vector<std::byte> body; // the checked bytes: from the type field to the header's end
};

// The header at `offset`; nothing when it does not fit the input, its check fails or it is
// shorter than the fields its flags announce. `why` receives a one-line reason.
std::optional<Block> ReadBlock(const Input& input, std::uint64_t offset, std::string* why);

struct MainHeader {
    std::uint64_t offset = 0; // of the main block
    std::uint64_t end = 0;    // the first block after it
    bool solid = false;
    bool multiVolume = false;
};

// The first main header with a good check whose signature lies at or after the input's
// start: the search goes through self-extractor stubs of any length, in 64 KiB windows.
std::optional<MainHeader> FindMainHeader(const Input& input, Budget& budget);

} // namespace ace
} // namespace oxa::unp
