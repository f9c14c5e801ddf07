// libarchive over the family's input: a memory image or a file, both read from the start
// offset on, through read and skip callbacks (libarchive never sees a descriptor).
#pragma once

#include "oxa/platform/file.h"

#include <archive.h>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace oxa::unp::rar {

// The bytes libarchive reads: [start, end) of a memory image or of a file.
class ArchiveInput {
  public:
    static std::optional<ArchiveInput> FromMemory(std::span<const std::byte> image,
                                                  std::uint64_t start);
    static std::optional<ArchiveInput> FromFile(const std::string& path, std::uint64_t start);

    std::uint64_t size() const { return size_; }
    // Starts reading again at the first byte.
    void Rewind() { position_ = 0; }
    // The next bytes, at most one chunk; empty at the end; nullopt on a read error.
    std::optional<std::span<const std::byte>> Next();
    // Passes over up to `count` bytes; the number passed over.
    std::uint64_t Skip(std::uint64_t count);

  private:
    ArchiveInput() = default;
    std::span<const std::byte> memory_;
    std::shared_ptr<platform::File> file_; // shared: the input moves, the file does not
    std::uint64_t start_ = 0;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;
    std::vector<std::byte> chunk_;
};

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

// A libarchive reader of the RAR formats over `input`, which must outlive it. Null when
// libarchive does not recognise a RAR archive there.
ArchivePtr OpenRarReader(ArchiveInput& input);

} // namespace oxa::unp::rar
