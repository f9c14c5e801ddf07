// The default bases in dist/BASES: what they load, and that their records match the files
// they are made for (a compare-only matcher over the head window stands in for the scanner).
#include "base_fixture.h"
#include "detection_names.h"

#include <fstream>
#include <gtest/gtest.h>

namespace oxa::engine::bases {
namespace {

constexpr std::string_view kEicar =
    "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
constexpr const char* kClamExe = "/usr/share/clamav-testfiles/clam.exe";

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A record whose segments are all compares (kind 1) in the head window (area 1) matches
// when each pattern stands at its 1-based position; other segments never match here.
bool Matches(const BaseTables& t, const BinRecord& r, std::span<const std::uint8_t> head) {
    if (r.segmentCount == 0) return false;
    for (std::size_t j = 0; j < r.segmentCount; ++j) {
        const SegmentRec& s = t.Segments()[r.segmentRefs[j]];
        if (s.kind != 1 || s.area != 1 || (s.linkFlags & 0xFFFF) != 0 || s.offset < 1) return false;
        const auto at = static_cast<std::size_t>(s.offset - 1);
        if (at + s.patternLength > head.size() ||
            std::memcmp(head.data() + at, t.PatternOf(s), s.patternLength) != 0)
            return false;
    }
    return true;
}

std::vector<std::string> DosMatches(const BaseTables& t, std::span<const std::uint8_t> head) {
    std::vector<std::string> names;
    for (const BinRecord& r : t.DosRecords())
        if (Matches(t, r, head)) names.emplace_back(t.NameAt(r.nameIndex));
    return names;
}

class DefaultBases : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        tables_ = new BaseTables;
        count_ = LoadAll(*tables_, OXA_DIST_DIR "/BASES", testing::TestEnvironment());
    }
    static void TearDownTestSuite() { delete tables_; }
    static BaseTables* tables_;
    static std::int32_t count_;
};
BaseTables* DefaultBases::tables_ = nullptr;
std::int32_t DefaultBases::count_ = 0;

TEST_F(DefaultBases, LoadWithTheirNames) {
    EXPECT_EQ(count_, 2);
    std::vector<std::string> names;
    ForEachName(*tables_, [&](std::string_view name) {
        names.emplace_back(name);
        return true;
    });
    // In file name order: clamav-testfile.avb, eicar.avb.
    EXPECT_EQ(names, (std::vector<std::string>{"Win32/ClamAV-Test-File", "EICAR-Test-File"}));
}

TEST_F(DefaultBases, EicarIsFoundOnlyAtTheStart) {
    std::vector<std::uint8_t> file(kEicar.begin(), kEicar.end());
    file.push_back('\n');
    EXPECT_EQ(DosMatches(*tables_, file), std::vector<std::string>{"EICAR-Test-File"});
    auto changed = file;
    changed[40] ^= 0x20;
    EXPECT_TRUE(DosMatches(*tables_, changed).empty());
    std::vector<std::uint8_t> shifted = {' '};
    shifted.insert(shifted.end(), kEicar.begin(), kEicar.end());
    EXPECT_TRUE(DosMatches(*tables_, shifted).empty());
}

TEST_F(DefaultBases, ClamExeIsFoundAndItsBytesAreTheInstalledFile) {
    const auto clam = ReadAll(kClamExe);
    ASSERT_EQ(clam.size(), 544u) << kClamExe << " (package clamav-testfiles) is needed";
    EXPECT_EQ(DosMatches(*tables_, clam), std::vector<std::string>{"Win32/ClamAV-Test-File"});
    for (const char* other : {"/usr/share/clamav-testfiles/clam-upack.exe",
                              "/usr/share/clamav-testfiles/clam-nsis.exe"})
        EXPECT_TRUE(DosMatches(*tables_, ReadAll(other)).empty()) << other;
}

} // namespace
} // namespace oxa::engine::bases
