// libarchive over the family's input, through read and skip callbacks (libarchive never sees
// a descriptor). Every read polls the budget, so a stop or a time limit also ends work that
// libarchive does between its reads (header scans, data it decodes to pass over); a refused
// read fails libarchive's call.
#pragma once

#include "core/budget.h"
#include "core/input.h"

#include <archive.h>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace oxa::unp::rar {

class ArchiveSource {
  public:
    // `input` and `budget` must outlive the source.
    ArchiveSource(const Input& input, Budget& budget) : input_(input), budget_(budget) {}

    // Starts reading again at the first byte.
    void Rewind() { position_ = 0; }
    // The next bytes, at most one chunk; empty at the end; nothing on a read error or when
    // the budget refuses.
    std::optional<std::span<const std::byte>> Next();
    // Passes over up to `count` bytes; the number passed over.
    std::uint64_t Skip(std::uint64_t count);

  private:
    const Input& input_;
    Budget& budget_;
    std::uint64_t position_ = 0;
    std::vector<std::byte> chunk_;
};

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

// A libarchive reader of the RAR formats over `source` (reading `input`), which must outlive
// it. Null when libarchive does not recognise a RAR archive there.
ArchivePtr OpenRarReader(const Input& input, ArchiveSource& source);

} // namespace oxa::unp::rar
