// Macro removal carried out: the plan of macro_removal.h written into a memory image or, for a
// file, through the careful path every change to a user's file takes
// (oxa/platform/careful_write.h): the file locked, the plan made from and written into a
// complete copy, checked there to leave nothing more to remove, and only then made the file by
// the transaction's commit. A write that fails, a process killed at any instant or a plan
// that is refused leaves the file as it was (or, for an in-place commit that was cut off, as
// the next start completes it).
#pragma once

#include "oxa/platform/careful_write.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace oxa::unp::ole2 {

// The answers of OLE_Clear.
enum ClearAnswer : std::int32_t {
    kCleared = 0,        // the macros were removed
    kNothingToClear = 1, // no macros: nothing written
    kClearRefused = 2,   // a needed write was not safe (shared or damaged chains): nothing written
    kClearNoMemory = -3,
    kClearCannotWrite = -4, // not a compound file, cannot be opened or written: nothing written
};

struct ClearResult {
    std::int32_t answer = kClearCannotWrite;
    std::string why;                  // one line when nothing was written
    std::vector<std::string> actions; // what the plan did
};

struct ClearSettings {
    std::string pattern; // the fill; empty: zeros
    platform::CarefulOptions careful{};
    // Tests only: answers true to make the write of the n-th run fail.
    std::function<bool(std::size_t n)> failWrite{};
};

// The image from `startOffset` on is the document; it is written only when the whole plan
// could be made.
ClearResult ClearMacrosInMemory(std::span<std::byte> image, std::uint64_t startOffset,
                                const ClearSettings& settings);
// The file from `startOffset` on is the document. A file without write permission is refused.
ClearResult ClearMacrosInFile(const std::string& path, std::uint64_t startOffset,
                              const ClearSettings& settings);

} // namespace oxa::unp::ole2
