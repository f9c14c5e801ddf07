// The journal of one cure, kept in the per-user state folder while the cure runs:
//   <token>.live     held under flock by the curing process; unlocked means it died
//   <token>.journal  what the recovery needs, replaced atomically (write, fsync, rename)
//   <token>.pages    in-place commits only: a digest of every page of the original
// The journal is text, one "key value" line each; '\' and newline in values are escaped.
#pragma once

#include "oxa/platform/error.h"
#include "oxa/platform/file.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace oxa::platform::journal {

inline constexpr std::string_view kSwap = "swap";
inline constexpr std::string_view kInPlace = "in-place";

// Pages compared by the recovery: the kernel copies a write page by page, so a write cut off
// by a signal ends on a page boundary.
inline constexpr std::uint64_t kPageBytes = 4096;
// Bytes of SHA-256 kept per page: enough that a changed page is never taken for the original.
inline constexpr std::size_t kPageDigestBytes = 16;
using PageDigest = std::array<std::uint8_t, kPageDigestBytes>;

struct Record {
    std::string kind{kSwap};
    std::string folder;      // the target's folder
    std::string name;        // the target's name in it
    std::string workFolder;  // the copy's folder (the target's for a swap)
    std::string work;        // the copy's name
    FileIdentity identity{}; // the original file
    std::uint64_t size = 0;  // the original's size
    std::uint32_t mode = 0;  // the original's permission bits
    std::uint64_t curedSize = 0;
};

std::string Encode(const Record& record);
Result<Record> Decode(std::string_view text);

// Writes `record` to `path` so that a reader sees the old or the new journal, never a mix.
Status Write(const File& folder, std::string_view fileName, const Record& record);
Result<Record> Read(const File& folder, std::string_view fileName);

PageDigest DigestOfPage(std::span<const std::byte> page);
Status WritePages(const File& folder, std::string_view fileName, std::span<const PageDigest> pages);
Result<std::vector<PageDigest>> ReadPages(const File& folder, std::string_view fileName);

std::string RandomToken(); // 32 hex digits

// The locked, read-only descriptor opened again for writing: the same inode whatever its name
// leads to by now.
Result<File> ReopenForWriting(const File& file, const FileIdentity& expected);
// Writes the first `size` bytes of `from` over `to`, cuts `to` to `size` and syncs it;
// `step` runs after every chunk.
Status Rewrite(const File& from, const File& to, std::uint64_t size,
               const std::function<void()>& step);
// True when every page of `target` is the cured page or the original page: the state a
// rewrite cut off at any point leaves. A page changed by anyone else makes it false.
Result<bool> HalfWritten(const File& target, const File& cured, const Record& record,
                         std::span<const PageDigest> pages);

} // namespace oxa::platform::journal
