// ARJ archives made at test time by the real `arj` over a small tree (binary data over
// several windows, text, an empty file, a nested folder), the peer's own extraction of each
// for comparison, and editing of header fields in place (the header CRC resealed) to build
// hostile copies of real archives.
#pragma once

#include "support.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace oxa::arjtest {

using unptest::ScratchDir;

struct ArjFixture {
    const char* name;
    const char* make; // shell run in src/ of a scratch folder; writes ../a.arj
};

// Methods 0 to 4 (directory entries included), text mode, a self-extractor, clam.arj.
const std::vector<ArjFixture>& Fixtures();
const ArjFixture& FixtureNamed(const std::string& name);

// Makes the tree and the archive in `dir`; the archive's bytes (empty on failure).
std::vector<std::byte> MakeArchive(const ArjFixture& fixture, const ScratchDir& dir);

// SHA-256 by path of what `arj x` extracts from `archive`.
std::map<std::string, std::string> PeerHashes(const std::string& archive, const ScratchDir& dir);

std::string Narrow(const std::u16string& text);

// Where one header's basic header lies in an archive: bytes [basic, basic + size), its CRC
// right after.
struct HeaderAt {
    std::size_t id = 0; // offset of the header id
    std::size_t basic = 0;
    std::size_t size = 0;
    std::size_t data = 0; // the entry's compressed data (past the extended headers)
    std::uint32_t compressedSize = 0;
    std::uint32_t originalSize = 0;
};
// The main header, then every file header, as the archiver wrote them.
std::vector<HeaderAt> ListHeaders(const std::vector<std::byte>& archive);
// Basic header field offsets.
enum Field : std::size_t {
    kArchiverVersion = 1,
    kExtractVersion = 2,
    kHost = 3,
    kFlags = 4,
    kMethod = 5,
    kFileType = 6,
    kCompressedSize = 12,
    kOriginalSize = 16,
    kOriginalCrc = 20,
};
void SetU8(std::vector<std::byte>& archive, const HeaderAt& h, Field field, std::uint8_t value);
void SetU32(std::vector<std::byte>& archive, const HeaderAt& h, Field field, std::uint32_t value);
// Recomputes the header's CRC after an edit.
void Reseal(std::vector<std::byte>& archive, const HeaderAt& h);

} // namespace oxa::arjtest
