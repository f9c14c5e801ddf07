#include "rar/archive_input.h"

#include <algorithm>

namespace oxa::unp::rar {
namespace {

// libarchive asks for the next block; 64 KiB keeps the copy per call small and is the
// budget's polling stride.
constexpr std::size_t kChunkBytes = 64 * 1024;

// The callbacks run inside libarchive's C code: nothing may be thrown through it.
la_ssize_t ReadCallback(archive* a, void* data, const void** block) noexcept {
    std::optional<std::span<const std::byte>> next;
    try {
        next = static_cast<ArchiveSource*>(data)->Next();
    } catch (...) {
    }
    if (!next) {
        archive_set_error(a, -1, "read error or refused");
        return -1;
    }
    *block = next->data();
    return static_cast<la_ssize_t>(next->size());
}

la_int64_t SkipCallback(archive*, void* data, la_int64_t request) noexcept {
    if (request <= 0) return 0;
    return static_cast<la_int64_t>(
        static_cast<ArchiveSource*>(data)->Skip(static_cast<std::uint64_t>(request)));
}

} // namespace

std::optional<std::span<const std::byte>> ArchiveSource::Next() {
    if (!budget_.Poll()) return std::nullopt;
    const std::uint64_t want = std::min<std::uint64_t>(kChunkBytes, input_.size() - position_);
    if (want == 0) return std::span<const std::byte>{};
    if (const auto memory = input_.memory()) {
        const auto piece = memory->span().subspan(static_cast<std::size_t>(position_),
                                                  static_cast<std::size_t>(want));
        position_ += want;
        return piece;
    }
    chunk_.resize(static_cast<std::size_t>(want));
    const auto got = input_.ReadAt(position_, chunk_);
    if (!got || *got == 0) return std::nullopt; // nothing before the end: a read error
    position_ += *got;
    return std::span<const std::byte>(chunk_).first(*got);
}

std::uint64_t ArchiveSource::Skip(std::uint64_t count) {
    const std::uint64_t passed = std::min(count, input_.size() - position_);
    position_ += passed;
    return passed;
}

ArchivePtr OpenRarReader(ArchiveSource& source) {
    ArchivePtr reader(archive_read_new());
    if (!reader) return nullptr;
    archive* a = reader.get();
    if (archive_read_support_format_rar(a) != ARCHIVE_OK ||
        archive_read_support_format_rar5(a) != ARCHIVE_OK ||
        archive_read_set_read_callback(a, &ReadCallback) != ARCHIVE_OK ||
        archive_read_set_skip_callback(a, &SkipCallback) != ARCHIVE_OK ||
        archive_read_set_callback_data(a, &source) != ARCHIVE_OK ||
        archive_read_open1(a) != ARCHIVE_OK) {
        return nullptr;
    }
    return reader;
}

} // namespace oxa::unp::rar
