// Limits of the 7-Zip adapter, one named constant each with its reason.
#pragma once

#include <cstdint>
#include <string_view>

namespace oxa::unp::sevenzip {

// One extraction call decodes every wanted item from the first one asked for to the end (a
// solid block is decoded once), on a thread of its own. Decoding runs ahead of the items
// handed out by at most this many finished items, this many bytes of them in memory and one
// in a temporary file; then it waits.
inline constexpr uint64_t kAheadItems = 1024;
inline constexpr uint64_t kAheadBytes = 16ull << 20;
// A caller waiting for a finished item is woken once this many items or bytes are ready, or at
// once when decoding is about to take long (an item larger than kWakeBytes or of unknown size,
// an item not kept, no room ahead) or ends: each wake is two thread switches. The byte bound
// stays small: items held back together need item blocks of their own, and fresh blocks cost
// page faults (a 1 MiB bound made a tar.gz of library files ~15 % slower).
inline constexpr uint64_t kWakeItems = 32;
inline constexpr uint64_t kWakeBytes = 64ull << 10;

// A gzip stream whose trailer states at most this length starts its one item in an item buffer
// (sparing a temporary file written and read back); a longer one goes to its file as it decodes.
// Fresh memory costs more than the file's round trip once items grow: on the machine measured,
// a 29 MB stream in a fresh buffer took 0.5 s longer than through its file.
inline constexpr uint64_t kGzipInMemoryBytes = 1ull << 20;

// How far into the input an installer handler may look for its header (the stub of a
// Nullsoft installer), and a self-extractor's archive behind its stub (searched only when no
// format opens at the start, so that a tar holding a .7z stays a tar).
inline constexpr uint64_t kInstallerSearchBytes = 16ull << 20;
inline constexpr uint64_t kSelfExtractorSearchBytes = 16ull << 20;

// The library's gzip handler refuses a stored name (FNAME) this long or longer, and with it the
// whole stream; such a name is cut to kCutNameBytes (the item is shown with kCutNameMark) so that
// the content is still decoded. Names (and comments) are looked for within kNameSearchBytes of the
// start.
inline constexpr uint64_t kLongestGzipName = 4095;
// Its comment (FCOMMENT) likewise from 65,536 bytes on: cut the same way, without a mark (the
// comment is not shown). A later member's fields are ours to read (sevenzip/gzip_inflate.h).
inline constexpr uint64_t kLongestGzipComment = 65535;
inline constexpr uint64_t kCutNameBytes = 1024;
inline constexpr uint64_t kNameSearchBytes = 1u << 20;
inline constexpr std::u16string_view kCutNameMark = u"...";
// The library's cpio handler takes a longer name field (terminator included; names of 4,096
// bytes and more) as damage; such names are cut to kCutNameBytes as well (cpio_names.h).
inline constexpr uint64_t kLongestCpioNameField = 4096;

// Longest password taken from the caller.
inline constexpr std::size_t kMaxPasswordBytes = 1024;

// The library used unless OXA_7Z_LIBRARY names another.
inline constexpr const char* kDefaultLibrary = "/usr/lib/p7zip/7z.so";
// Oldest library version (major) whose vtable layout abi.h declares.
inline constexpr uint32_t kMinimumMajorVersion = 23;

} // namespace oxa::unp::sevenzip
