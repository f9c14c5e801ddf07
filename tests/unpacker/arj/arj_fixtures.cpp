/*
 * Builds test archives by running shell commands, then locates and patches their headers in
 * memory. MakeArchive leaves a.arj in the scratch folder and returns its bytes. ListHeaders turns
 * those bytes into offsets that SetU8 and SetU32 write through, each ending in Reseal. An edit
 * changes no lengths, so the offsets stay usable for further edits, but the sizes held in a
 * HeaderAt are not refreshed.
 */
#include "arj_fixtures.h"

#include "oxa/bytes/crc32.h"
#include "oxa/bytes/endian.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace oxa::arjtest {

using unptest::Quote;
using unptest::Shell;

const std::vector<ArjFixture>& Fixtures() {
    static const std::vector<ArjFixture> fixtures = {
        {"stored", "arj a -y -m0 -r -a1 ../a.arj '*'"},
        {"method1", "arj a -y -m1 -r ../a.arj '*'"},
        {"method2", "arj a -y -m2 -r -a1 ../a.arj '*'"},
        {"method3", "arj a -y -m3 -r ../a.arj '*'"},
        {"method4", "arj a -y -m4 -r ../a.arj '*'"},
        {"text", "arj a -y -t1 -m1 ../a.arj text.txt sub/deep/nums.txt"},
        {"sfx", "arj a -y -je -m1 -r ../a.arj '*'"},
        {"clam", "cp /usr/share/clamav-testfiles/clam.arj ../a.arj"},
    };
    return fixtures;
}

// The reference points into the static list, so it outlives the caller; an unknown name throws.
const ArjFixture& FixtureNamed(const std::string& name) {
    for (const ArjFixture& f : Fixtures())
        if (name == f.name) return f;
    throw std::invalid_argument("no ARJ fixture " + name);
}

std::vector<std::byte> MakeArchive(const ArjFixture& fixture, const ScratchDir& dir) {
    // bin.dat spans several 26,624-byte windows: code, then bytes that do not compress.
    const std::string make =
        "cd " + Quote(dir.path()) +
        " && mkdir -p src/sub/deep && head -c 150000 /usr/bin/arj > src/bin.dat"
        " && head -c 40000 /dev/urandom >> src/bin.dat"
        " && for i in $(seq 1 2000); do echo \"line $i: caf\xc3\xa9 au lait\"; done > src/text.txt"
        " && : > src/empty && seq 1 5000 > src/sub/deep/nums.txt && cd src && " +
        fixture.make + " >/dev/null 2>&1";
    const auto made = Shell(make);
    // EXPECT records a failure without returning, so the read below still runs.
    EXPECT_EQ(made.status, 0) << make << "\n" << made.output;
    return unptest::ReadAll(dir / "a.arj");
}

// The old folder is removed first, so repeated calls on one `dir` do not mix their files. The
// command changes folder before extracting, so a relative `archive` would be looked up inside
// `peer`.
std::map<std::string, std::string> PeerHashes(const std::string& archive, const ScratchDir& dir) {
    const std::string out = dir / "peer";
    const auto log = Shell("rm -rf " + Quote(out) + " && mkdir " + Quote(out) + " && cd " +
                           Quote(out) + " && arj x -y " + Quote(archive) + " 2>&1");
    EXPECT_EQ(log.status, 0) << log.output;
    return unptest::HashTree(out);
}

// Keeps only the low 8 bits of each UTF-16 unit, so it suits ASCII names.
std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

std::vector<HeaderAt> ListHeaders(const std::vector<std::byte>& archive) {
    auto u16 = [&](std::size_t at) { return bytes::LoadLe<std::uint16_t>(archive.data() + at); };
    auto u32 = [&](std::size_t at) { return bytes::LoadLe<std::uint32_t>(archive.data() + at); };
    std::vector<HeaderAt> headers;
    std::size_t at = 0;
    // The main header: the first id whose header CRC matches (self-extractors hold stubs).
    for (;; ++at) {
        if (at + 4 > archive.size()) return headers;
        const std::size_t size = u16(at + 2);
        // The bound covers id and size (4 bytes), the header and its CRC (4); it must come before
        // the CRC test, which reads that far.
        if (u16(at) == 0xEA60 && size != 0 && size <= 4136 && at + 8 + size <= archive.size() &&
            bytes::Crc32Update(0, std::span(archive).subspan(at + 4, size)) == u32(at + 4 + size))
            break;
    }
    for (bool main = true; at + 4 <= archive.size(); main = false) {
        HeaderAt h;
        h.id = at;
        h.basic = at + 4;
        h.size = u16(at + 2);
        // A zero size marks the end of the archive.
        if (h.size == 0) break;
        std::size_t next = h.basic + h.size + 4;
        // Each extended header is a 2-byte size, that many bytes and a 4-byte CRC; a zero size
        // ends the chain. With a 40-byte main header at offset 0 and no extended ones, `next` is
        // 48 and data starts at 50.
        while (std::uint16_t extended = u16(next))
            next += 2 + extended + 4;
        h.data = next + 2;
        h.compressedSize = main ? 0 : u32(h.basic + kCompressedSize);
        h.originalSize = main ? 0 : u32(h.basic + kOriginalSize);
        headers.push_back(h);
        at = h.data + h.compressedSize;
    }
    return headers;
}

void SetU8(std::vector<std::byte>& archive, const HeaderAt& h, Field field, std::uint8_t value) {
    archive[h.basic + field] = static_cast<std::byte>(value);
    Reseal(archive, h);
}

void SetU32(std::vector<std::byte>& archive, const HeaderAt& h, Field field, std::uint32_t value) {
    bytes::StoreLe(archive.data() + h.basic + field, value);
    Reseal(archive, h);
}

void Reseal(std::vector<std::byte>& archive, const HeaderAt& h) {
    // The CRC leaves out the id and size words before `basic`.
    bytes::StoreLe(archive.data() + h.basic + h.size,
                   bytes::Crc32Update(0, std::span(archive).subspan(h.basic, h.size)));
}

} // namespace oxa::arjtest
