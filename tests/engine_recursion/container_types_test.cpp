// The container-type table as the walks read it: the decoration display names carry, the
// items the loop guard looks at, and the family an archive walk binds.
#include "display_name.h"
#include "loop_guard.h"
#include "oxa/container_types.hpp"

#include <gtest/gtest.h>
#include <memory>

namespace oxa::engine::recursion {
namespace {

struct Parent {
    std::unique_ptr<TScanObject> object = std::make_unique<TScanObject>();
    Parent(std::int32_t type, std::int32_t offset, bool pe) {
        records::SetArchType(*object, type);
        records::SetArchOffset(*object, offset);
        object->IsPE = pe ? 1 : 0;
    }
};

TEST(ContainerTypes, DecorationShowsTheTypeAndSfxOnlyForArchivesBehindAStub) {
    const struct {
        std::int32_t type, offset;
        bool pe;
        std::u16string_view text;
    } cases[] = {
        {1, 0, false, u" <ZIP> "},
        {1, 0x5000, true, u" <SFX ZIP> "},
        {1, 0x5000, false, u" <ZIP> "}, // an offset alone is no self-extractor
        {3, 0, true, u" <7Zip> "},
        {6, 0x200, true, u" <SFX MS_CAB> "},
        {19, 0, false, u" <LZMA> "},
        {102, 0x5000, true, u" <CHM> "},
        {201, 0x5000, true, u" <Nullsoft> "},
        {202, 0x3000, true, u" <WISE Installer> "},
        {0, 0, false, u""},
        {20, 0x5000, true, u""},
    };
    for (const auto& c : cases) {
        const Parent parent(c.type, c.offset, c.pe);
        EXPECT_EQ(ArchiveDecoration(*parent.object), c.text) << c.type;
    }
    EXPECT_EQ(EmbeddedDecoration(2), u" < PE-file 2 > ");
    EXPECT_EQ(EmbeddedDecoration(17), u" < PE-file 17 > ");
}

TEST(ContainerTypes, DecorationsFollowBitZeroOfFlags) {
    TScanOptions options{};
    EXPECT_FALSE(DecorationsWanted(nullptr));
    EXPECT_FALSE(DecorationsWanted(&options));
    options.Flags = ~OXA_FLAG_CONTAINER_KIND_IN_NAMES;
    EXPECT_FALSE(DecorationsWanted(&options));
    options.Flags = OXA_FLAG_CONTAINER_KIND_IN_NAMES;
    EXPECT_TRUE(DecorationsWanted(&options));
}

TEST(ContainerTypes, TheLoopGuardLooksAtArchiveItemsInMemoryOnly) {
    const struct {
        std::int32_t type;
        bool guarded;
    } cases[] = {
        {0, false},   {1, true},    {13, true},   {19, true},   {57, true}, // a code no row has yet
        {99, true},   {100, false}, {102, false}, {201, false}, {202, false},
        {301, false}, {-1, false},
    };
    for (const auto& c : cases) {
        auto item = std::make_unique<TScanObject>();
        records::SetArchType(*item, c.type);
        records::SetFileSize(*item, 10);
        item->InMemory = 1;
        EXPECT_EQ(GuardedItem(*item), c.guarded) << c.type;
        item->InMemory = 0;
        EXPECT_FALSE(GuardedItem(*item)) << c.type;
        item->InMemory = 1;
        records::SetFileSize(*item, 0);
        EXPECT_FALSE(GuardedItem(*item)) << c.type;
    }
}

TEST(ContainerTypes, FamiliesOfTheArchiveWalk) {
    const struct {
        std::int32_t type;
        std::string_view family;
    } cases[] = {
        {1, "ZIP"},   {2, "RAR"},   {3, "ZIP7"},   {4, "ACE"},    {5, "ARJ"},  {6, "CABMS"},
        {7, "CABIS"}, {8, "ZIP7"},  {13, "ZIP7"},  {14, "ZIP7"},  {15, "ISO"}, {16, "ZIP7"},
        {19, "ZIP7"}, {102, "CHM"}, {201, "ZIP7"}, {202, "WISE"}, {301, ""},
    };
    for (const auto& c : cases) {
        const ContainerTypeRow* row = ContainerTypeOf(c.type);
        ASSERT_NE(row, nullptr) << c.type;
        EXPECT_EQ(row->family, c.family) << c.type;
    }
    for (std::int32_t type : {0, 20, 99, 101, 103, 200, 203, 300, 302})
        EXPECT_EQ(ContainerTypeOf(type), nullptr) << type;
}

} // namespace
} // namespace oxa::engine::recursion
