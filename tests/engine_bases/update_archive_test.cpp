// Update archives walked through the unpacker's ZIP7_ family (oxaunp1.so with oxamm.so), with
// items delivered in memory and as temporary files; tar images from oxabase's writer and from
// tar --format=ustar.
#include "base_fixture.h"
#include "detection_names.h"
#include "oxa/platform/dynlib.h"
#include "oxa/platform/tempdir.h"
#include "oxa/platform/text.h"
#include "oxa/test/command.h"
#include "oxa/unpacker.h"
#include "payload_builder.h"
#include "ustar_writer.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace oxa::engine::bases {
namespace {

using testing::PayloadBuilder;

std::vector<std::uint8_t> DosRecord(std::string_view name) {
    PayloadBuilder b("BIN1");
    b.U32(1).Short(name).U8(0).U8(1).U8(0).U32(0).Segment(1, 1, 1, 0, 0, {'U', 'P'});
    return b.bytes();
}
std::vector<std::uint8_t> RegistryRecord(std::string_view name) {
    return PayloadBuilder("REG1").U32(1).Short(name).U8(0).U8(3).Short("Software\\X").bytes();
}

int blocksHeld = 0; // update blocks allocated and not yet released
std::int32_t CountingAllocate(std::int32_t owner, void** block, std::uint32_t size) {
    const std::int32_t answer = testing::TestAllocate(owner, block, size);
    blocksHeld += answer == 0 ? 1 : 0;
    return answer;
}
void CountingRelease(std::int32_t owner, void* block) {
    --blocksHeld;
    testing::TestRelease(owner, block);
}
std::int32_t RefuseItem(std::int32_t, void**, std::uint32_t) {
    return 1;
}

class UpdateArchives : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        auto mm = platform::DynamicLibrary::Load(OXA_DIST_DIR "/oxamm.so");
        auto unp = platform::DynamicLibrary::Load(OXA_DIST_DIR "/oxaunp1.so");
        ASSERT_TRUE(mm && unp);
        auto memInit = unp->Function<decltype(&MemInit)>("MemInit");
        auto init = unp->Function<decltype(&Init)>("Init");
        ASSERT_TRUE(memInit && init);
        // Both stay loaded, as in the engine (the memory library caches blocks).
        const bool toFiles = GetParam();
        memInit(mm->Function<OxaUnpAllocate>("AllocateMemory"),
                mm->Function<OxaUnpReallocate>("ReAllocateMemory"),
                mm->Function<OxaUnpRelease>("FreeMemory"), mm->Function<OxaUnpOwns>("IsOurHandle"),
                toFiles ? &RefuseItem : mm->Function<OxaUnpAllocate>("ArcAllocateMemory"),
                mm->Function<OxaUnpReallocate>("ArcReAllocateMemory"),
                mm->Function<OxaUnpRelease>("ArcFreeMemory"));
        init(platform::Utf8ToUtf16(itemFolder_.path()).c_str());
        zip7_ = {unp->Function<void*>("ZIP7_Open"), unp->Function<void*>("ZIP7_GetFirst"),
                 unp->Function<void*>("ZIP7_GetNext"), unp->Function<void*>("ZIP7_Close")};
        mm->release();
        unp->release();
    }

    LoadEnvironment Environment() const {
        LoadEnvironment environment = testing::TestEnvironment(zip7_);
        environment.allocate = &CountingAllocate;
        environment.release = &CountingRelease;
        return environment;
    }

    testing::TempFolder itemFolder_;
    Zip7Family zip7_;
};

std::vector<std::string> Names(const BaseTables& t) {
    std::vector<std::string> names;
    ForEachName(t, [&](std::string_view name) {
        names.emplace_back(name);
        return true;
    });
    return names;
}

TEST_P(UpdateArchives, MembersOfTarImagesAreParsed) {
    testing::TempFolder bases;
    // A tar image written by oxabase: a signature payload, a registry payload, a short member.
    const std::vector<oxabase::TarMember> members = {
        {"1-sig", DosRecord("Upd.FromWriter")},
        {"2-reg", RegistryRecord("Upd.Registry")},
        {"3-short", {'B', 'I', 'N', '1', 0, 0, 0}}, // 7 bytes: ignored
    };
    bases.File("up1.avu", testing::Pack(*oxabase::WriteUstar(members), oxabase::Kind::Upd));
    // A tar image written by tar itself.
    testing::TempFolder staging;
    staging.File("a.payload", DosRecord("Upd.FromTar1"));
    staging.File("b.payload", DosRecord("Upd.FromTar2"));
    const std::string tarPath = staging.path() + "/image.tar";
    const oxa::test::CommandRun made = oxa::test::RunTool(
        {"tar", "--format=ustar", "-cf", tarPath, "-C", staging.path(), "a.payload", "b.payload"});
    ASSERT_EQ(made.status, 0) << made.errors;
    auto tar = platform::ReadWholeFile(tarPath, 1 << 20);
    ASSERT_TRUE(tar);
    bases.File("up2.avu",
               testing::Pack({reinterpret_cast<const std::uint8_t*>(tar->data()), tar->size()},
                             oxabase::Kind::Upd));
    // Neither is read: a payload that is no tar image, and a name outside "up*.avu".
    bases.File("up3.avu", testing::Pack(DosRecord("Upd.NotTar"), oxabase::Kind::Upd));
    bases.File("other.avu", testing::Pack(*oxabase::WriteUstar(members), oxabase::Kind::Upd));
    // A base, loaded before every update archive.
    bases.File("zz.avb", testing::Pack(DosRecord("Base.Last")));

    BaseTables t;
    blocksHeld = 0;
    EXPECT_EQ(LoadAll(t, bases.path(), Environment()), 4); // REG1 not counted
    EXPECT_EQ(Names(t), (std::vector<std::string>{"Base.Last", "Upd.FromWriter", "Upd.Registry",
                                                  "Upd.FromTar1", "Upd.FromTar2"}));
    EXPECT_EQ(blocksHeld, 0); // every archive's block was released
    // Members delivered as files are deleted once read.
    EXPECT_TRUE(std::filesystem::is_empty(itemFolder_.path()));
}

TEST_P(UpdateArchives, NothingWithoutTheFamily) {
    testing::TempFolder bases;
    bases.File("up1.avu", testing::Pack(*oxabase::WriteUstar(std::vector<oxabase::TarMember>{
                                            {"1-sig", DosRecord("Upd.X")}}),
                                        oxabase::Kind::Upd));
    BaseTables t;
    LoadEnvironment environment = Environment();
    environment.zip7.getNext = nullptr;
    EXPECT_EQ(LoadAll(t, bases.path(), environment), 0);
    EXPECT_TRUE(t.DetectionNames().empty());
}

INSTANTIATE_TEST_SUITE_P(Delivery, UpdateArchives, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Files" : "Memory"; });

} // namespace
} // namespace oxa::engine::bases
