// Appending members to an old-GNU tar archive, one 512-byte header and the data padded to a
// multiple of 512 bytes per member, with no end-of-archive blocks (so that a later dump of
// the same name can extend the archive):
//
//   offset width content
//        0   100 member name (file name without its folder, at most 99 bytes), zero-padded
//      100     8 mode "000644 " and a zero byte
//      124    12 size: 11 octal digits, a zero byte
//      136    12 mtime "06071603740" (1995-12-31 22:00:00 UTC for every member), a zero byte
//      148     8 checksum: 7 octal digits, a zero byte (summed with the field as 8 blanks)
//      156     1 type '0'
//      257     8 magic "ustar  " and a zero byte
// Every other byte is zero.
#pragma once

#include "oxa/platform/error.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace oxa::engine::dump {

inline constexpr std::size_t kTarBlock = 512;
using TarHeader = std::array<std::byte, kTarBlock>;

// The value's octal digits left-padded with '0' to `width`; a longer digit string keeps its
// first `width` digits.
std::string OctalField(std::uint64_t value, std::size_t width);
// `name` is cut to its first 99 bytes.
TarHeader MakeTarHeader(std::string_view name, std::uint32_t size);

// Appends the file at `memberPath` under `memberName` (default: its file name). Nothing is
// written, and an error answered, when the member is missing, not a regular file, empty or
// 64 MB or more, or when the archive cannot be opened.
oxa::platform::Status TarAppendFile(const std::string& archivePath, const std::string& memberPath,
                                    std::string_view memberName = {});

} // namespace oxa::engine::dump
