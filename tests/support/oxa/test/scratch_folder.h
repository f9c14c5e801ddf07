// A fresh folder for one test under $TMPDIR (or /tmp), removed with everything in it when the
// object goes, also trees deeper than PATH_MAX and folders a test made unreadable. Each object
// has a name of its own, so tests may run in any order, in one process or in parallel ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace oxa::test {

class ScratchFolder {
  public:
    explicit ScratchFolder(std::string_view prefix = "oxa-test");
    // Under `parent` instead, for a folder other users must reach (a private $TMPDIR is not).
    ScratchFolder(std::string_view prefix, std::string_view parent);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }
    // Writes `contents` to `name` (folders on the way made) and answers its path.
    std::string File(std::string_view name, std::string_view contents) const;
    std::string File(std::string_view name, std::span<const std::uint8_t> contents) const;
    std::string File(std::string_view name, std::span<const std::byte> contents) const;
    // Makes the folder `name` (and those on the way) and answers its path.
    std::string Folder(std::string_view name) const;
    // What `name` holds; empty when it cannot be read.
    std::string Text(std::string_view name) const;
    std::vector<std::uint8_t> Bytes(std::string_view name) const;

  private:
    std::string path_;
};

// The names in `folder` (not "." and ".."), sorted; empty when it cannot be read.
std::vector<std::string> NamesIn(const std::string& folder);
// What the file at `path` holds; empty when it cannot be read.
std::string ReadText(const std::string& path);
// Writes `contents` to `path`, replacing what was there.
void WriteText(const std::string& path, std::string_view contents);

} // namespace oxa::test
