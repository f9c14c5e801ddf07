#include "rar/archive_input.h"

#include <algorithm>

namespace oxa::unp::rar {
namespace {

// libarchive asks for the next block; 64 KiB keeps the copy per call small.
constexpr std::size_t kChunkBytes = 64 * 1024;

// The callbacks run inside libarchive's C code: nothing may be thrown through it.
la_ssize_t ReadCallback(archive* a, void* data, const void** block) noexcept {
    std::optional<std::span<const std::byte>> next;
    try {
        next = static_cast<ArchiveInput*>(data)->Next();
    } catch (...) {
    }
    if (!next) {
        archive_set_error(a, -1, "read error");
        return -1;
    }
    *block = next->data();
    return static_cast<la_ssize_t>(next->size());
}

la_int64_t SkipCallback(archive*, void* data, la_int64_t request) noexcept {
    if (request <= 0) return 0;
    return static_cast<la_int64_t>(
        static_cast<ArchiveInput*>(data)->Skip(static_cast<std::uint64_t>(request)));
}

} // namespace

std::optional<ArchiveInput> ArchiveInput::FromMemory(std::span<const std::byte> image,
                                                     std::uint64_t start) {
    if (start >= image.size()) return std::nullopt;
    ArchiveInput input;
    input.memory_ = image.subspan(static_cast<std::size_t>(start));
    input.size_ = input.memory_.size();
    return input;
}

std::optional<ArchiveInput> ArchiveInput::FromFile(const std::string& path, std::uint64_t start) {
    auto file = platform::OpenForScan(path);
    if (!file) return std::nullopt;
    auto size = file->Size();
    if (!size || start >= *size) return std::nullopt;
    ArchiveInput input;
    input.file_ = std::make_shared<platform::File>(std::move(*file));
    input.start_ = start;
    input.size_ = *size - start;
    return input;
}

std::optional<std::span<const std::byte>> ArchiveInput::Next() {
    const std::uint64_t want = std::min<std::uint64_t>(kChunkBytes, size_ - position_);
    if (want == 0) return std::span<const std::byte>{};
    if (!file_) {
        auto piece =
            memory_.subspan(static_cast<std::size_t>(position_), static_cast<std::size_t>(want));
        position_ += want;
        return piece;
    }
    chunk_.resize(static_cast<std::size_t>(want));
    auto got = file_->ReadAt(start_ + position_, chunk_);
    if (!got) return std::nullopt;
    position_ += *got;
    return std::span<const std::byte>(chunk_).first(*got);
}

std::uint64_t ArchiveInput::Skip(std::uint64_t count) {
    const std::uint64_t passed = std::min(count, size_ - position_);
    position_ += passed;
    return passed;
}

ArchivePtr OpenRarReader(ArchiveInput& input) {
    ArchivePtr reader(archive_read_new());
    if (!reader) return nullptr;
    archive* a = reader.get();
    if (archive_read_support_format_rar(a) != ARCHIVE_OK ||
        archive_read_support_format_rar5(a) != ARCHIVE_OK ||
        archive_read_set_read_callback(a, &ReadCallback) != ARCHIVE_OK ||
        archive_read_set_skip_callback(a, &SkipCallback) != ARCHIVE_OK ||
        archive_read_set_callback_data(a, &input) != ARCHIVE_OK ||
        archive_read_open1(a) != ARCHIVE_OK) {
        return nullptr;
    }
    return reader;
}

} // namespace oxa::unp::rar
