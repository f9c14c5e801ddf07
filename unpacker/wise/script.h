// The installation script of a Wise installer: recognising it among the packed files, and
// naming later files from its file records.
#pragma once

#include "core/budget.h"
#include "oxa/bytes/byte_view.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace oxa::unp::wise {

// Recognises the script as its bytes go by: a "%\" with a '%' not followed by '\' at most
// 63 bytes before it, as in "%MAINDIR%\setup.exe".
class ScriptDetector {
  public:
    void Feed(std::span<const std::byte> bytes);
    [[nodiscard]] bool found() const { return found_; }

  private:
    void Follow(std::uint64_t percent, std::byte follower);

    bool found_ = false;
    std::uint64_t position_ = 0; // of the first byte of the next piece
    // Position of the latest '%' not followed by '\\' (its follower known), plus one; 0: none.
    std::uint64_t lastVariable_ = 0;
    bool pendingPercent_ = false; // the previous piece ended with '%'
};

// The destination name of the packed file that starts at source offset `start` and whose
// successor starts at `end`, from the script's records: each holds a file's start and end
// offsets (32-bit, LE, less a base common to the whole script) and, 40 bytes after the start
// offset, a zero-terminated name that begins with a variable ("%MAINDIR%\..."). The base is
// taken from the last pair in the script that fits the file; the record is the first pair that
// equals it. Nothing when no record fits, the name does not begin with '%', or the budget
// refuses (the scan polls it).
std::optional<std::string> NameFromScript(bytes::ByteView script, std::int64_t start,
                                          std::int64_t end, Budget& budget);

} // namespace oxa::unp::wise
