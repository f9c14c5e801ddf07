// An in-process walk of one reader, as the engine would do it but without the library
// boundary: the frame's request (input built once, start offset applied), items in index
// order under the documented rule (ContinuesWalk), every item's bytes
// collected whether it came in a buffer or a file, and the temporary folder checked for
// leftovers afterwards. Shared by the reader tests and the fuzz harnesses.
#pragma once

#include "core/container.h"
#include "oxa/unpacker_client.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace oxa::unp::kit {

enum class Delivery { Buffers, Files }; // Files: the item allocator refuses every buffer

struct WalkOptions {
    bool fromFile = false; // write the image to a file and open that
    bool stingy = false;   // the input hands out one byte per read
    Delivery delivery = Delivery::Buffers;
    int32_t startOffset = 0;
    int32_t maxItemSize = 64 << 20;
    std::optional<std::string> password{};
    int maxCalls = 100'000;   // a reader that never ends its walk is a fault
    std::string tempFolder{}; // "": a scratch folder of the walk's own
    // false: a delivered item's contents are not kept (`bytes` stays empty); a buffer is still
    // read through once and a file deleted unread. For callers that judge only the answers.
    bool keepBytes = true;
};

struct WalkedItem {
    int32_t code = OXA_UNP_END;
    std::u16string name;
    std::vector<std::byte> bytes; // the item's contents when code is OXA_UNP_ITEM
    bool fromFile = false;
    std::string diagnostic;
    char16_t pathMark = 0; // the mark a memory item puts in the caller's temporary path
};

struct WalkOutcome {
    bool opened = false;
    std::vector<WalkedItem> items; // every answer before the last, skipped ones included
    int32_t end = OXA_UNP_END;     // the answer that ended the walk
    bool ranOut = false;           // maxCalls reached
    int exceptions = 0;            // readers must not throw; the frame would fence it
    std::size_t leftovers = 0;     // files left in the temporary folder after close

    // Items answered OXA_UNP_ITEM.
    [[nodiscard]] std::vector<const WalkedItem*> Delivered() const;
};

// The first difference between two walks of the same container (answers, names, bytes, the
// end), one line; empty when they yield the same. For the stingy-input checks.
std::string FirstDifference(const WalkOutcome& expected, const WalkOutcome& actual);

// Walks `count` damaged copies of `fixture` (and its first `truncations` cuts) from memory,
// buffers and files alternating, a 1 MiB item cap and 64 calls at most; one line per copy that
// threw, left a temporary file or never ended. `tempFolder` must exist.
std::vector<std::string> MutationFaults(OpenFunction open, std::span<const std::byte> fixture,
                                        std::size_t count, const std::string& tempFolder,
                                        std::size_t truncations = 64);

WalkOutcome Walk(OpenFunction open, std::span<const std::byte> image,
                 const WalkOptions& options = {});
// Opens a file that already exists (options.fromFile is implied).
WalkOutcome WalkPath(OpenFunction open, const std::string& path, const WalkOptions& options = {});

} // namespace oxa::unp::kit
