#include "module_file/payload_cache.h"

#include "oxa/bytes/endian.h"
#include "oxa/platform/file.h"
#include "oxa/platform/file_write.h"
#include "oxa/platform/large_memory.h"
#include "oxa/platform/path.h"
#include "oxa/platform/tempdir.h"

#include <array>
#include <cstring>
#include <new>

namespace oxa::engine::module_file {
namespace {

// Entry layout: tag, body check value, payload check value, payload size (little-endian),
// then the payload.
constexpr std::string_view kEntryTag = "OxaPyld1";
constexpr std::size_t kHeaderBytes = 24;

using EntryHeaderBytes = std::array<std::byte, kHeaderBytes>;

EntryHeaderBytes EntryHeader(const PayloadKey& key) {
    EntryHeaderBytes header{};
    std::memcpy(header.data(), kEntryTag.data(), kEntryTag.size());
    bytes::StoreLe(header.data() + 8, key.bodyCheck);
    bytes::StoreLe(header.data() + 12, key.payloadCheck);
    bytes::StoreLe(header.data() + 16, key.payloadBytes);
    return header;
}

// FNV-1a: entries need a stable file name per path, not a secure one (a clash only makes two
// containers replace each other's entry).
std::uint64_t PathHash(std::string_view path) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : path) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

} // namespace

PayloadCache PayloadCache::ForUser() {
    PayloadCache cache;
    cache.userBase_ = platform::TempBase();
    return cache;
}

std::optional<std::string> PayloadCache::Folder(bool create) const {
    if (userBase_.empty()) return folder_;
    auto folder = platform::UserCacheFolder(userBase_, create);
    if (!folder) return std::nullopt;
    return std::move(*folder);
}

std::string PayloadCache::EntryName(std::string_view containerPath) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::uint64_t hash = PathHash(containerPath);
    std::string name = "payload-0000000000000000";
    for (std::size_t i = name.size(); i-- > name.size() - 16; hash >>= 4)
        name[i] = kHex[hash & 15];
    return name;
}

std::optional<std::vector<std::uint8_t>> PayloadCache::Find(std::string_view containerPath,
                                                            const PayloadKey& key) const {
    const auto folder = Folder(false);
    if (!folder) return std::nullopt;
    auto file = platform::OpenForScan(platform::JoinPath(*folder, EntryName(containerPath)));
    if (!file) return std::nullopt;
    const auto size = file->Size();
    if (!size || *size != kHeaderBytes + key.payloadBytes) return std::nullopt;
    EntryHeaderBytes header{};
    const auto gotHeader = file->ReadAt(0, header);
    if (!gotHeader || *gotHeader != header.size() || header != EntryHeader(key))
        return std::nullopt;

    std::vector<std::uint8_t> payload;
    try {
        payload.reserve(static_cast<std::size_t>(key.payloadBytes));
        platform::AdviseHugePages(payload.data(), payload.capacity());
        payload.resize(static_cast<std::size_t>(key.payloadBytes));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    const auto got = file->ReadAt(kHeaderBytes, std::as_writable_bytes(std::span(payload)));
    if (!got || *got != payload.size()) return std::nullopt;
    return payload;
}

void PayloadCache::Store(std::string_view containerPath, const PayloadKey& key,
                         std::span<const std::uint8_t> payload) const {
    if (payload.size() != key.payloadBytes) return;
    const auto folder = Folder(true);
    if (!folder) return;
    const auto header = EntryHeader(key);
    const std::span<const std::byte> parts[] = {header, std::as_bytes(payload)};
    (void)platform::ReplaceFile(platform::JoinPath(*folder, EntryName(containerPath)), parts, 0600,
                                /*sync=*/false); // a torn entry fails its checks
}

} // namespace oxa::engine::module_file
