#include "rar/archive_input.h"

#include "oxa/bytes/byte_view.h"
#include "rar/rar_format.h"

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

namespace {

// libarchive's RAR readers bid only on their own marker at the first byte, or on a marker they
// find behind an executable stub; a reader that cannot bid is not registered, since each one
// costs its state made and cleared per open.
struct Bidders {
    bool rar4 = false;
    bool rar5 = false;
};
Bidders BiddersFor(const Input& input) {
    const auto head = input.Read(0, kRar5Marker.size());
    if (!head) return {};
    const bytes::ByteView view(*head);
    if (view.Matches(0, kRar5Marker)) return {.rar5 = true};
    if (view.Matches(0, kRar4Marker)) return {.rar4 = true};
    if (view.Matches(0, "MZ") || view.Matches(0, "\x7f"
                                                 "ELF"))
        return {.rar4 = true, .rar5 = true};
    return {};
}

} // namespace

ArchivePtr OpenRarReader(const Input& input, ArchiveSource& source) {
    const Bidders bidders = BiddersFor(input);
    if (!bidders.rar4 && !bidders.rar5) return nullptr;
    ArchivePtr reader(archive_read_new());
    if (!reader) return nullptr;
    archive* a = reader.get();
    if ((bidders.rar4 && archive_read_support_format_rar(a) != ARCHIVE_OK) ||
        (bidders.rar5 && archive_read_support_format_rar5(a) != ARCHIVE_OK) ||
        archive_read_set_read_callback(a, &ReadCallback) != ARCHIVE_OK ||
        archive_read_set_skip_callback(a, &SkipCallback) != ARCHIVE_OK ||
        archive_read_set_callback_data(a, &source) != ARCHIVE_OK ||
        archive_read_open1(a) != ARCHIVE_OK) {
        return nullptr;
    }
    return reader;
}

} // namespace oxa::unp::rar
