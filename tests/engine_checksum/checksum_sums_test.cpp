#include "checksum/checksum_sums.h"
#include "crc32_two_lane.h"

#include <gtest/gtest.h>
#include <memory>

namespace oxa::engine::checksum {
namespace {

std::uint32_t Crc(std::uint32_t state, const std::uint8_t* data, std::size_t length) {
    hal::CRC32UpdateBytewise(&state, data, static_cast<std::uint32_t>(length));
    return state;
}

struct Records {
    std::unique_ptr<TScanObject> object = std::make_unique<TScanObject>();
    std::unique_ptr<TScanWork> work = std::make_unique<TScanWork>();
    Records() {
        std::memset(object.get(), 0, sizeof(TScanObject));
        std::memset(work.get(), 0, sizeof(TScanWork));
        for (std::size_t i = 0; i < OXA_WINDOW_SIZE; ++i)
            work->WorkWindow1[i] = static_cast<std::uint8_t>(i * 3 + 1);
    }
    std::uint8_t* head() {
        return reinterpret_cast<std::uint8_t*>(object.get()) + offsetof(TScanObject, ObjectWindow1);
    }
};

std::vector<std::uint8_t> Bytes(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>((i * 131 + seed) ^ (i >> 7));
    return out;
}

// Windowed as the object services window files: the head is the first 65,536 bytes, so Sum2
// is Sum1 whatever the size.
TEST(ChecksumSums, PlainFiles) {
    const auto small = Bytes(1000, 1);
    const CheckValues a = ChecksumsOfPlainFile(small, &hal::CRC32UpdateSliced);
    EXPECT_EQ(a.sum1, Crc(0, small.data(), small.size()));
    EXPECT_EQ(a.sum2, a.sum1);

    const auto large = Bytes(100000, 2);
    const CheckValues b = ChecksumsOfPlainFile(large, &hal::CRC32UpdateSliced);
    EXPECT_EQ(b.sum1, Crc(0, large.data(), 65536));
    EXPECT_EQ(b.sum2, b.sum1);

    EXPECT_EQ(ChecksumsOfPlainFile({}, &hal::CRC32UpdateSliced), (CheckValues{0, 0}));
}

// Object services of a PE whose second section is refused.
bool TwoSections(TScanObject*, TScanWork*, std::int32_t section, std::uint32_t* offset,
                 std::uint32_t* length) {
    if (section == 2) return false;
    *offset = section == 1 ? 0x100 : 0xDF00;
    *length = section == 1 ? 0x200 : 0x100; // section 3 ends exactly at 57,344
    return true;
}
std::uint32_t EntryBytes(TScanWork*) {
    return 32;
}
bool Refuse(TScanObject*, TScanWork*, std::int32_t, std::uint32_t*, std::uint32_t*) {
    return false;
}

void SetSections(TScanWork& work, std::uint16_t count) {
    std::memcpy(work.PEHeaders + 6, &count, 2);
    for (std::uint16_t s = 0; s < count; ++s) {
        const std::uint32_t raw = 0x200;
        std::memcpy(work.SectionTable + s * 40 + 16, &raw, 4);
    }
}

TEST(ChecksumSums, PortableExecutable) {
    Records r;
    r.object->IsPE = 1;
    SetSections(*r.work, 3);
    for (std::size_t i = 0; i < OXA_WINDOW_SIZE; ++i) {
        r.work->WorkWindow3[i] = static_cast<std::uint8_t>(i * 7);
        r.work->WorkWindow1[i] = static_cast<std::uint8_t>(i * 3 + 1);
    }
    records::SetWindow1Length(*r.work, 4096);
    const auto sums =
        ComputeChecksums(*r.object, *r.work, {&hal::CRC32UpdateSliced, &TwoSections, &EntryBytes});
    std::uint32_t sum1 = Crc(0, r.work->WorkWindow3 + 0x100, 0x200);
    sum1 = Crc(sum1, r.work->WorkWindow3 + 0xDF00, 0x100);
    EXPECT_EQ(sums.sum1, sum1);
    EXPECT_EQ(sums.sum2, Crc(0, r.work->WorkWindow1, 32)); // the entry-point bytes
}

TEST(ChecksumSums, PortableExecutableWithoutSectionsHashesTheHead) {
    Records r;
    r.object->IsPE = 1;
    SetSections(*r.work, 2);
    const auto head = Bytes(5000, 9);
    std::memcpy(r.head(), head.data(), head.size());
    records::SetHeadLength(*r.object, 5000);
    records::SetWindow1Length(*r.work, 100); // entry length 0: the first 100 bytes
    const auto sums =
        ComputeChecksums(*r.object, *r.work, {&hal::CRC32UpdateSliced, &Refuse, nullptr});
    // Sum1 stays 0 through the sections and HeadSkip 0 adds nothing, so the head is hashed
    // into Sum1, and a head of at most 65,536 bytes makes Sum2 equal to it.
    EXPECT_EQ(sums.sum1, Crc(0, head.data(), head.size()));
    EXPECT_EQ(sums.sum2, sums.sum1);
}

TEST(ChecksumSums, HeadSkipJoinsWhenSectionsAreShort) {
    Records r;
    r.object->IsPE = 1;
    SetSections(*r.work, 1);
    const auto head = Bytes(4000, 5);
    std::memcpy(r.head(), head.data(), head.size());
    records::SetHeadLength(*r.object, 4000);
    records::SetHeadSkip(*r.work, 1000);
    records::SetChecksumSpan(*r.work, 0x200 * 32 + 32); // span/32 exceeds the section bytes
    records::SetWindow1Length(*r.work, 64);
    const auto sums =
        ComputeChecksums(*r.object, *r.work, {&hal::CRC32UpdateSliced, &TwoSections, &EntryBytes});
    std::uint32_t sum1 = Crc(0, r.work->WorkWindow3 + 0x100, 0x200);
    sum1 = Crc(sum1, head.data() + 1000, 3000);
    EXPECT_EQ(sums.sum1, sum1);
    EXPECT_EQ(sums.sum2, Crc(0, r.work->WorkWindow1, 32));
}

TEST(ChecksumSums, HostileLengthsStayInTheirWindows) {
    Records r;
    const auto head = Bytes(131072, 4);
    std::memcpy(r.head(), head.data(), head.size());
    records::SetHeadLength(*r.object, 0x7FFFFFFF);
    records::SetWindow2Length(*r.object, -5);
    const auto sums = ComputeChecksums(*r.object, *r.work, {&hal::CRC32UpdateSliced});
    EXPECT_EQ(sums.sum1, Crc(0, head.data(), 131072));
    EXPECT_EQ(sums.sum2, 0u); // Window2Length below zero: nothing hashed
}

} // namespace
} // namespace oxa::engine::checksum
