// The items of one walk share one pair of records, cleared after each item at the cost of what
// that item may have written. Whatever one item left behind must never reach the next: the
// next item's records, once opened, are byte for byte those of a child that never held
// anything.
#include "child_object.h"
#include "dispatcher.h"
#include "fixture_builder.h"
#include "in_process_engine.h"

#include <cstddef>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace oxa::engine::test {
namespace {

namespace rec = oxa::records;

ScanContext Context() {
    static const TScanOptions options{};
    return RequestContext(EngineHandle(), &options, {});
}

// A portable executable (the object services fill its headers, sections and windows) and a
// short text, which leaves most of both records as it found them.
std::string PeImage() {
    classify::test::PeSpec spec;
    spec.sections = {{".text", 0x1000, 0x1000, 0x1000, 0x400}};
    const classify::test::Bytes bytes = spec.Build();
    return {reinterpret_cast<const char*>(bytes.span().data()), bytes.size()};
}
const std::string kText = "plain words of a small text item\n";

// Prepares `bytes` as an item in memory, as a walk does, and opens it.
bool OpenInMemory(ChildObject& child, const std::string& bytes) {
    TScanObject& object = child.object();
    object.InMemory = 1;
    rec::SetFileHandle(object, const_cast<char*>(bytes.data()));
    rec::SetFileSize(object, static_cast<std::int64_t>(bytes.size()));
    return child.Open();
}

std::vector<unsigned char> Records(ChildObject& child) {
    std::vector<unsigned char> bytes(sizeof(TScanObject) + sizeof(TScanWork));
    std::memcpy(bytes.data(), &child.object(), sizeof(TScanObject));
    std::memcpy(bytes.data() + sizeof(TScanObject), &child.work(), sizeof(TScanWork));
    return bytes;
}

// The records of a child that opened only the text.
std::vector<unsigned char> FreshTextRecords() {
    const ScanContext context = Context();
    ChildObject fresh(context);
    EXPECT_TRUE(fresh.ok());
    EXPECT_TRUE(OpenInMemory(fresh, kText));
    std::vector<unsigned char> records = Records(fresh);
    fresh.End({});
    return records;
}

bool AllZero(const void* at, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(at);
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// The first item's own bytes where code that got the records may have written: every window's
// first and last byte, the areas nobody in the engine reads, the flags and the results.
struct DirtyByte {
    const char* field;
    bool inWork;
    std::size_t offset;
};
constexpr std::size_t Last(std::size_t offset, std::size_t size) {
    return offset + size - 1;
}
const DirtyByte kDirtyBytes[] = {
    {"VMode", false, offsetof(TScanObject, VMode)},
    {"FileName's last", false, Last(offsetof(TScanObject, FileName), 2 * OXA_NAME_CHARS)},
    {"DisplayName", false, offsetof(TScanObject, DisplayName)},
    {"object Area0", false, offsetof(TScanObject, Area0)},
    {"ObjectWindow1's last", false, Last(offsetof(TScanObject, ObjectWindow1), OXA_WINDOW_SIZE)},
    {"ObjectWindow2", false, offsetof(TScanObject, ObjectWindow2)},
    {"object Area1", false, offsetof(TScanObject, Area1)},
    {"ObjectWindow3", false, offsetof(TScanObject, ObjectWindow3) + 100},
    {"ObjectWindow4's last", false, Last(offsetof(TScanObject, ObjectWindow4), OXA_WINDOW_SIZE)},
    {"object Area2", false, offsetof(TScanObject, Area2)},
    {"object Area3", false, offsetof(TScanObject, Area3)},
    {"object Area4", false, offsetof(TScanObject, Area4)},
    {"Detection", false, offsetof(TScanObject, Detection)},
    {"Cured", false, offsetof(TScanObject, Cured)},
    {"Curable", false, offsetof(TScanObject, Curable)},
    {"VirusName's last", false, Last(offsetof(TScanObject, VirusName), OXA_VIRUS_NAME_SIZE)},
    {"ObjectsScanned", false, offsetof(TScanObject, ObjectsScanned)},
    {"ContainerScanned", false, offsetof(TScanObject, ContainerScanned)},
    {"WorkWindow1", true, offsetof(TScanWork, WorkWindow1)},
    {"WorkWindow2's last", true, Last(offsetof(TScanWork, WorkWindow2), OXA_WINDOW_SIZE)},
    {"WorkWindow3", true, offsetof(TScanWork, WorkWindow3) + 4096},
    {"WorkWindow4's last", true, Last(offsetof(TScanWork, WorkWindow4), OXA_WINDOW_SIZE)},
    {"work Area0", true, offsetof(TScanWork, Area0)},
    {"WiseWindow's last", true, Last(offsetof(TScanWork, WiseWindow), 7168)},
    {"ChecksumSpan", true, offsetof(TScanWork, ChecksumSpan)},
    {"HeadSkip", true, offsetof(TScanWork, HeadSkip)},
    {"PackerCode", true, offsetof(TScanWork, PackerCode)},
    {"WiseOffset", true, offsetof(TScanWork, WiseOffset)},
    {"PEHeaders", true, offsetof(TScanWork, PEHeaders)},
    {"SectionTable's last", true,
     Last(offsetof(TScanWork, SectionTable), OXA_SECTION_TABLE_ENTRIES* OXA_SECTION_HEADER_SIZE)},
    {"work Area3's last", true, sizeof(TScanWork) - 1},
};

TEST(ChildRecords, NothingAnOpenedItemLeftReachesTheNext) {
    const std::vector<unsigned char> fresh = FreshTextRecords();
    const std::string pe = PeImage();
    const ScanContext context = Context();
    ChildObject child(context);
    ASSERT_TRUE(child.ok());
    for (const DirtyByte& dirty : kDirtyBytes) {
        ASSERT_TRUE(OpenInMemory(child, pe)) << dirty.field;
        auto* record = dirty.inWork ? reinterpret_cast<unsigned char*>(&child.work())
                                    : reinterpret_cast<unsigned char*>(&child.object());
        record[dirty.offset] = 0xA5;
        child.End({});
        EXPECT_TRUE(AllZero(&child.object(), sizeof(TScanObject))) << dirty.field;
        EXPECT_TRUE(AllZero(&child.work(), sizeof(TScanWork))) << dirty.field;

        ASSERT_TRUE(OpenInMemory(child, kText)) << dirty.field;
        EXPECT_TRUE(Records(child) == fresh) << dirty.field;
        child.End({});
    }
}

// An item reported before it was opened (refused, over a limit) had only the engine's own
// fields written: clearing those is enough, and the next item still starts clean.
TEST(ChildRecords, AnItemNeverOpenedLeavesNothingEither) {
    const std::vector<unsigned char> fresh = FreshTextRecords();
    const ScanContext context = Context();
    ChildObject child(context);
    ASSERT_TRUE(child.ok());
    auto* object = reinterpret_cast<unsigned char*>(&child.object());
    const std::size_t windows = offsetof(TScanObject, ObjectWindow1);
    const std::size_t afterWindows = offsetof(TScanObject, Area2);
    std::memset(object, 0xA5, windows);
    std::memset(object + afterWindows, 0xA5, sizeof(TScanObject) - afterWindows);
    child.End({});
    EXPECT_TRUE(AllZero(object, sizeof(TScanObject)));

    ASSERT_TRUE(OpenInMemory(child, kText));
    EXPECT_TRUE(Records(child) == fresh);
    child.End({});
}

} // namespace
} // namespace oxa::engine::test
