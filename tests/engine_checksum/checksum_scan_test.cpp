// Checksum detection: records compiled by oxabase from real files find those files again and
// not a copy with one byte changed; the first record of a bucket wins; the table follows the
// object's class; the index agrees with a walk of the buckets.
#include "bases/detection_names.h"
#include "checksum/checksum_sums.h"
#include "checksum_fixture.h"
#include "checksum_scan.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace oxa::engine::checksum::testing {
namespace {

std::string Scan(TScanObject& object, const bases::BaseTables& tables) {
    const ChecksumIndex index(tables);
    auto work = EmptyWork();
    ScanChecksums(object, *work, index, ChecksumServices());
    return object.Detection == 2 ? NameOf(object) : "";
}

std::string Hex4(std::uint32_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value & 0xFFFF));
    return text;
}

TEST(ChecksumScan, RecordsBuiltFromFilesFindThemAgain) {
    TempFolder folder;
    const std::size_t sizes[] = {1, 1000, 65536, 65537, 100000, 131072, 300000};
    std::string source;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const std::string name = "f" + std::to_string(i);
        folder.File(name, RandomBytes(sizes[i], static_cast<unsigned>(i + 1)));
        source += "checksum Sample" + std::to_string(i) + " nowin family=2 file=" + name + "\n";
    }
    const auto tables = TablesCompiled(folder, source);
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const Bytes file = folder.Bytes("f" + std::to_string(i));
        const auto sums = checksum::ChecksumsOfPlainFile(file, &hal::CRC32UpdateSliced);
        auto object = FileObject(file);
        object->Curable = 1;
        EXPECT_EQ(Scan(*object, *tables),
                  "Win32/Trojan.Sample" + std::to_string(i) + ".$" + Hex4(sums.sum1))
            << sizes[i];
        EXPECT_EQ(object->Curable, 0) << "a checksum detection is never curable";

        Bytes changed = file;
        changed[changed.size() / 2] ^= 0x01;
        auto other = FileObject(changed);
        // The head is the first 65,536 bytes: a change past it goes unseen.
        const bool beyondWindows = file.size() / 2 >= OXA_WINDOW_SIZE;
        EXPECT_EQ(Scan(*other, *tables).empty(), !beyondWindows) << sizes[i];
    }
}

TEST(ChecksumScan, FirstRecordOfTheBucketWins) {
    TempFolder folder;
    folder.File("f", RandomBytes(5000, 9));
    const auto tables = TablesCompiled(folder, "checksum Older nowin family=0 file=f\n"
                                               "checksum Newer nowin family=0 file=f\n");
    auto object = FileObject(folder.Bytes("f"));
    EXPECT_EQ(Scan(*object, *tables).substr(0, 6), "Older.");
}

// Records of other files also compare eight head bytes, with ObjectWindow3.
TEST(ChecksumScan, HeadBytesOfOtherFiles) {
    TempFolder folder;
    folder.File("f", RandomBytes(3000, 4));
    const auto tables = TablesCompiled(folder, "checksum Wrong nowin family=0 file=f "
                                               "head8=0102030405060708\n"
                                               "checksum Zero nowin family=0 file=f\n");
    auto object = FileObject(folder.Bytes("f"));
    EXPECT_EQ(Scan(*object, *tables).substr(0, 5), "Zero."); // ObjectWindow3 holds zeros
    auto marked = FileObject(folder.Bytes("f"));
    std::memcpy(marked->ObjectWindow3, "\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    EXPECT_EQ(Scan(*marked, *tables).substr(0, 6), "Wrong.");
}

// Portable executables are looked up in AutoWin32 or AutoWin64, everything else in AutoNoWin.
TEST(ChecksumScan, TableFollowsTheObjectClass) {
    const Bytes file = RandomBytes(2000, 5);
    auto probe = FileObject(file);
    probe->IsPE = 1;
    auto work = EmptyWork();
    const auto sums = checksum::ComputeChecksums(*probe, *work, {&hal::CRC32UpdateSliced});
    char checks[64];
    std::snprintf(checks, sizeof checks, "check1=0x%08X check2=0x%08X", sums.sum1, sums.sum2);
    TempFolder folder;
    const auto tables =
        TablesCompiled(folder, std::string("checksum Thirty win32 family=0 ") + checks + "\n" +
                                   "checksum Sixty win64 family=0 " + checks + "\n" +
                                   "checksum Other nowin family=0 " + checks + "\n");
    const std::string suffix = ".$" + Hex4(sums.sum1 ^ sums.sum2);
    const struct {
        std::uint8_t isPe, isPe64;
        std::string expected;
    } cases[] = {{1, 0, "Thirty" + suffix}, {1, 1, "Sixty" + suffix}};
    for (const auto& c : cases) {
        auto object = FileObject(file);
        object->IsPE = c.isPe;
        object->IsPE64 = c.isPe64;
        EXPECT_EQ(Scan(*object, *tables), c.expected);
    }
    // As a plain file its values differ (no PE steps), so the nowin record does not match.
    auto plain = FileObject(file);
    const auto plainSums = checksum::ChecksumsOfPlainFile(file, &hal::CRC32UpdateSliced);
    EXPECT_EQ(Scan(*plain, *tables).empty(), !(plainSums == sums));
}

// HeadLength and Window2Length come from the object services: kept within their windows.
TEST(ChecksumScan, HostileWindowLengths) {
    TempFolder folder;
    const Bytes big = RandomBytes(200000, 6);
    folder.File("none", "");
    auto tables = TablesCompiled(folder, "checksum None nowin family=0 file=none\n");
    // A head beyond the region is cut to it: Sum1 covers ObjectWindow1 and 2 as they stand.
    auto object = FileObject(big);
    std::memcpy(object->ObjectWindow2, big.data() + OXA_WINDOW_SIZE, OXA_WINDOW_SIZE);
    records::SetHeadLength(*object, INT32_MAX);
    records::SetWindow2Length(*object, INT32_MAX);
    auto work = EmptyWork();
    const auto sums = checksum::ComputeChecksums(*object, *work, {&hal::CRC32UpdateSliced});
    std::uint32_t whole = 0;
    hal::CRC32UpdateSliced(&whole, big.data(), 2 * OXA_WINDOW_SIZE);
    EXPECT_EQ(sums.sum1, whole);
    auto negative = FileObject(big);
    records::SetHeadLength(*negative, -100);
    records::SetWindow2Length(*negative, -100);
    EXPECT_EQ(Scan(*negative, *tables).substr(0, 5), "None."); // nothing hashed, as for no bytes
}

TEST(ChecksumScan, WithoutTheCheckValueFunctionNothingIsFound) {
    TempFolder folder;
    folder.File("f", RandomBytes(100, 3));
    const auto tables = TablesCompiled(folder, "checksum S nowin family=0 file=f\n");
    auto object = FileObject(folder.Bytes("f"));
    TEngineFunctions services = ChecksumServices();
    services.CRC32Update = nullptr;
    auto work = EmptyWork();
    ScanChecksums(*object, *work, ChecksumIndex(*tables), services);
    EXPECT_EQ(object->Detection, 0);
}

// The index against the walk it replaces, over buckets full of equal and near-equal values.
TEST(ChecksumIndex, AgreesWithAWalkOfTheBuckets) {
    bases::BaseTables tables;
    std::mt19937 random(11);
    auto& buckets = tables.MutableAutoNoWin();
    auto& win = tables.MutableAutoWin32();
    for (int i = 0; i < 4000; ++i) {
        const std::uint32_t check1 = random() % 64, check2 = random() % 4;
        const std::uint8_t head = static_cast<std::uint8_t>(random() % 3);
        bases::AutoRecNoWin plain;
        plain.bytes[0] = 0;
        std::memcpy(plain.bytes.data() + 1, &check1, 4);
        std::memcpy(plain.bytes.data() + 5, &check2, 4);
        plain.bytes[9] = head;
        const std::string name = "n" + std::to_string(i);
        std::memcpy(plain.bytes.data() + 17, name.data(), name.size());
        buckets[check1 & 15].push_back(plain);
        bases::AutoRecWin pe;
        std::memcpy(pe.bytes.data(), plain.bytes.data(), 9);
        std::memcpy(pe.bytes.data() + 9, name.data(), name.size());
        win[check1 & 15].push_back(pe);
    }
    const ChecksumIndex index(tables);
    for (std::uint32_t check1 = 0; check1 < 70; ++check1) {
        for (std::uint32_t check2 = 0; check2 < 5; ++check2) {
            for (std::uint8_t head = 0; head < 4; ++head) {
                std::array<std::uint8_t, 8> head8{head};
                std::optional<std::string> walkPlain, walkPe;
                for (const auto& r : buckets[check1 & 15])
                    if (!walkPlain && r.Check1() == check1 && r.Check2() == check2 &&
                        std::memcmp(r.Head8().data(), head8.data(), 8) == 0)
                        walkPlain = bases::ChecksumDetectionName(r);
                for (const auto& r : win[check1 & 15])
                    if (!walkPe && r.Check1() == check1 && r.Check2() == check2)
                        walkPe = bases::ChecksumDetectionName(r);
                const checksum::CheckValues sums{check1, check2};
                EXPECT_EQ(index.Find(ChecksumTable::NoWin, sums, head8, &hal::CompareMemNewGeneric),
                          walkPlain);
                EXPECT_EQ(index.Find(ChecksumTable::Win32, sums, head8, nullptr), walkPe);
                EXPECT_EQ(index.Find(ChecksumTable::Win64, sums, head8, nullptr), std::nullopt);
            }
        }
    }
}

} // namespace
} // namespace oxa::engine::checksum::testing
