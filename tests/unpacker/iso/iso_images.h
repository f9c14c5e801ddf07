// Disc images for the ISO family's tests: the fixture tree and the commands that turn it into
// images with real tools, the stored-sector variants made from a plain image (raw 2,352-byte
// sectors, a pregap, a header in front), and the walk's items as a name-to-hash map.
#pragma once

#include "../support.h"
#include "walk.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace oxa::isotest {

using Bytes = std::vector<std::byte>;

// Writes the fixture tree into `folder`: a.bin (50,000 random bytes), b.txt, dir/sub/c.txt,
// an empty file and a 300,000-byte file spanning many sectors.
void MakeTree(const std::string& folder);

// Runs `command` (a shell line) in `folder`; the test fails with its output when it does.
bool RunIn(const std::string& folder, const std::string& command);

// A plain image's sectors stored as raw Mode 1 sectors of 2,352 bytes (12 sync bytes, the
// address, the mode, the data, 288 bytes of error codes), behind `pregap` raw sectors of zeros.
Bytes RawImage(std::span<const std::byte> plain, std::size_t pregap = 0);
// `header` bytes of 0xAA in front of the image.
Bytes WithHeader(std::span<const std::byte> image, std::size_t header);

// Delivered items as name ("dir/sub/c.txt", '\' turned into '/') -> SHA-256; names folded to
// lower case when `fold`.
std::map<std::string, std::string> ItemHashes(const unp::kit::WalkOutcome& walk, bool fold);

// `7z x` of the image in a fresh folder, as relative path -> SHA-256 (empty files left out,
// since the reader never hands them out); names folded to lower case when `fold`.
std::map<std::string, std::string> PeerHashes(const std::string& image, bool fold);

// Damages the `length` bytes of `image` from `from` `count` ways (the bytes around kept in place)
// and walks each copy: no exception, no file left behind, no walk that never ends.
void SweepDamage(const Bytes& image, std::size_t from, std::size_t length, std::size_t count,
                 const std::string& tempFolder);

} // namespace oxa::isotest
