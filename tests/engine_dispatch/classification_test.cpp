// Opening and classifying real objects through the engine's open routine and the oxasrv
// stand-in: container type codes of archives made at test time and of clamav-testfiles
// samples, the cpio, tar and Wise probes, empty files and objects that are not files.
#include "fixture_builder.h"
#include "in_process_engine.h"
#include "oxa/platform/text.h"
#include "requests.h"
#include "scan_object.h"
#include "scanners.h"

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace oxa::engine::test {
namespace {

namespace rec = oxa::records;
namespace fs = std::filesystem;
constexpr const char* kSamples = "/usr/share/clamav-testfiles/";

struct Classified {
    bool opened = false;
    std::int32_t archType = 0;
    std::int32_t archOffset = 0;
    bool isPE = false;
    bool isDOS = false;
    std::uint32_t packerCode = 0;
};

Classified OpenAndClassify(const std::string& path) {
    TScanObject& object = PrepareFileObject(path);
    TScanWork& work = *EngineSlot().work;
    Classified out;
    out.opened = OpenScanObject(EngineHandle(), object, work, true, true);
    out.archType = rec::GetArchType(object);
    out.archOffset = rec::GetArchOffset(object);
    out.isPE = object.IsPE != 0;
    out.isDOS = object.IsDOS != 0;
    out.packerCode = rec::GetPackerCode(work);
    CloseScanObject(object);
    return out;
}

int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

struct ToolCase {
    const char* name;
    const char* command; // run in the scratch folder; makes "out" from the files a and b
    std::int32_t archType;
};

class ToolFixtures : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ToolFixtures, GetTheirContainerType) {
    const ToolCase& c = GetParam();
    Scratch scratch;
    scratch.File("a", "first member\n");
    scratch.File("b", std::string(3000, 'b'));
    ASSERT_TRUE(
        oxa::test::RunShell("cd " + scratch.path() + " && (" + c.command + ") >/dev/null 2>&1")
            .status == 0)
        << c.command;
    const Classified got = OpenAndClassify(scratch.path() + "/out");
    EXPECT_TRUE(got.opened);
    EXPECT_EQ(got.archType, c.archType);
    EXPECT_EQ(got.archOffset, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Dispatch, ToolFixtures,
    ::testing::Values(
        ToolCase{"zip", "zip -q out.zip a b && mv out.zip out", 1},
        ToolCase{"sevenzip", "7z a -bd out.7z a b && mv out.7z out", 3},
        ToolCase{"gzip", "gzip -c b > out", 8}, ToolCase{"bzip2", "bzip2 -c b > out", 9},
        ToolCase{"deb",
                 "mkdir -p pkg/DEBIAN && printf 'Package: t\\nVersion: 1\\nArchitecture: all\\n"
                 "Maintainer: t <t@t>\\nDescription: t\\n' > pkg/DEBIAN/control && cp a pkg/ && "
                 "dpkg-deb -Zgzip --build pkg out",
                 11},
        ToolCase{"tar", "tar cf out a b", 13},
        ToolCase{"cpio_newc", "printf 'a\\nb\\n' | cpio -o -H newc > out", 14},
        ToolCase{"cpio_odc", "printf 'a\\nb\\n' | cpio -o -H odc > out", 14},
        ToolCase{"cpio_bin", "printf 'a\\nb\\n' | cpio -o -H bin > out", 14},
        ToolCase{"iso", "genisoimage -quiet -o out a b", 15},
        ToolCase{"plain_text", "cat a b > out", 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct SampleCase {
    const char* file;
    std::int32_t archType;
    bool isPE;
};

class Samples : public ::testing::TestWithParam<SampleCase> {};

TEST_P(Samples, GetTheirContainerTypeAndClass) {
    const SampleCase& c = GetParam();
    const Classified got = OpenAndClassify(std::string(kSamples) + c.file);
    EXPECT_TRUE(got.opened);
    EXPECT_EQ(got.archType, c.archType);
    EXPECT_EQ(got.isPE, c.isPE);
    EXPECT_TRUE(got.isDOS);        // none of these is an OLE2 document or media
    EXPECT_EQ(got.packerCode, 0u); // real packers are not the toy format
}

INSTANTIATE_TEST_SUITE_P(
    Dispatch, Samples,
    ::testing::Values(SampleCase{"clam.exe", 0, true}, SampleCase{"clam.zip", 1, false},
                      SampleCase{"clam.7z", 3, false}, SampleCase{"clam.arj", 5, false},
                      SampleCase{"clam.cab", 6, false}, SampleCase{"clam.tar.gz", 8, false},
                      SampleCase{"clam.exe.bz2", 9, false}, SampleCase{"clam.newc.cpio", 14, false},
                      SampleCase{"clam.odc.cpio", 14, false},
                      SampleCase{"clam.bin-le.cpio", 14, false},
                      SampleCase{"clam.bin-be.cpio", 14, false}, SampleCase{"clam.chm", 102, false},
                      SampleCase{"clam-nsis.exe", 201, true}, SampleCase{"clam-upx.exe", 0, true}),
    [](const auto& info) {
        std::string name = info.param.file;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// The cpio probe on the windows directly: the trailer must lie in the 512 bytes of window 2
// that start 65,023 bytes into it, its first byte included.
TEST(CpioProbe, LooksForTheTrailerOnlyInTheSearchedPart) {
    EngineHandle(); // binds FindMemory
    auto object = std::make_unique<TScanObject>();
    const struct {
        const char* magic;
        std::size_t trailerAt; // in ObjectWindow2; 0: none
        bool archive;
    } cases[] = {
        {"070701", 65023, true},   {"070702", 65535 - 10, true}, {"070707", 65022, false},
        {"070701", 0, false},      {"070703", 65100, false},     {"\xC7\x71", 65100, true},
        {"\x71\xC7", 65100, true}, {"\x71\x71", 65100, false},
    };
    for (const auto& c : cases) {
        std::memset(object.get(), 0, sizeof *object);
        std::memcpy(object->ObjectWindow1, c.magic, std::strlen(c.magic));
        if (c.trailerAt != 0) std::memcpy(object->ObjectWindow2 + c.trailerAt, "TRAILER!!!", 10);
        EXPECT_EQ(IsCpioArchive(*object), c.archive) << c.magic << " at " << c.trailerAt;
    }
}

// A PE image ending at one of the Wise stub lengths, followed by a Wise header.
TEST(WiseProbe, SetsTheInstallerTypeAndItsOffset) {
    classify::test::PeSpec spec;
    spec.sections = {{".text", 0x2E00, 0x1000, 0x2E00, 0x200}};
    classify::test::Bytes bytes = spec.Build();
    ASSERT_EQ(bytes.size(), 0x3000u);
    const std::uint32_t fileSize = 0x3000 + 8192;
    bytes.Resize(fileSize);
    bytes
        .U8(0x3000, 0)                   // no leading name: the header starts at once
        .U8(0x3001, 1)                   // a non-zero second byte
        .U32(0x3000 + 29, 100)           // an offset inside the file
        .U32(0x3000 + 77, fileSize)      // the stated file size
        .U32(0x3000 + 81, fileSize + 1); // past the end: the trailing check is skipped
    Scratch scratch;
    const std::string path = scratch.File(
        "setup.exe", std::string(reinterpret_cast<const char*>(bytes.span().data()), bytes.size()));
    const Classified got = OpenAndClassify(path);
    EXPECT_TRUE(got.isPE);
    EXPECT_EQ(got.archType, 202);
    EXPECT_EQ(got.archOffset, 0x3000);

    // One byte less in the stated size: no installer.
    bytes.U32(0x3000 + 77, fileSize - 1);
    const std::string other = scratch.File(
        "other.exe", std::string(reinterpret_cast<const char*>(bytes.span().data()), bytes.size()));
    EXPECT_EQ(OpenAndClassify(other).archType, 0);
}

TEST(OpenScanObject, AnEmptyFileIsOpenedClosedAndNotClassified) {
    Scratch scratch;
    TScanObject& object = PrepareFileObject(scratch.File("empty", ""));
    const int before = OpenDescriptors();
    ASSERT_TRUE(OpenScanObject(EngineHandle(), object, *EngineSlot().work, true, true));
    EXPECT_EQ(rec::GetFileSize(object), 0);
    EXPECT_EQ(object.Opened, 0);
    EXPECT_EQ(object.IsDOS, 0);
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST(OpenScanObject, AMissingFileIsRefused) {
    TScanObject& object = PrepareFileObject("/nonexistent/oxa/file");
    EXPECT_FALSE(OpenScanObject(EngineHandle(), object, *EngineSlot().work, true, true));
    EXPECT_EQ(object.Opened, 0);
}

// A FIFO is refused without being opened for reading: nothing blocks.
TEST(ScanFile, AFifoIsRefusedWithoutHanging) {
    Scratch scratch;
    const std::string fifo = scratch.path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::u16string name = platform::Utf8ToUtf16(fifo);
    TScanResult result{};
    const TScanOptions options{};
    char virus[OXA_VIRUS_NAME_SIZE] = {};
    EXPECT_EQ(ScanFile(EngineScanMethods(), EngineHandle(), name.c_str(), OXA_ACTION_CHECK,
                       &options, virus, &result),
              OXA_SCAN_CANNOT_OPEN);
    EXPECT_EQ(result.ObjectsScanned, 0);
}

TEST(ScanFile, AnEmptyFileAnswersMinusOneWithNothingCounted) {
    Scratch scratch;
    const std::u16string name = platform::Utf8ToUtf16(scratch.File("empty", ""));
    TScanResult result{};
    const TScanOptions options{};
    char virus[OXA_VIRUS_NAME_SIZE] = {'x'};
    EXPECT_EQ(ScanFile(EngineScanMethods(), EngineHandle(), name.c_str(), OXA_ACTION_CHECK,
                       &options, virus, &result),
              OXA_SCAN_FAILED);
    EXPECT_EQ(result.ObjectsScanned, 0);
    EXPECT_EQ(virus[0], 'x');
}

} // namespace
} // namespace oxa::engine::test
