// Whole dumps: the name from the injected clock, the ".info" text, the object copy for file
// and memory objects, the 5 MB bound, and a dump that can never throw. Archives are read back
// with GNU tar, bsdtar and Python's tarfile.
#include "dump_test_support.h"
#include "error_dump.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace oxa::engine::dump {
namespace {

namespace fs = std::filesystem;

// 2008-03-05 14:07:09.045 UTC.
UtcTime FixedTime() {
    return UtcTime{2008, 3, 5, 14, 7, 9, 45};
}

class ErrorDumpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(Engine());
        fs::create_directories(Temp());
    }
    std::string Engine() const { return folder_.path() + "/engine"; }
    std::string Temp() const { return folder_.path() + "/temp"; }

    DumpRequest Request(std::int32_t handle, DumpObject object) const {
        DumpRequest request;
        request.handle = handle;
        request.source = "OxaMotor:AVEScanFile";
        request.message = "Global Unknown error of scanning File";
        request.object = std::move(object);
        request.engineFolder = Engine();
        request.tempFolder = Temp();
        return request;
    }

    // "name size sha256" per member, as each of the three readers sees the archive.
    static std::string ListWithPython(const std::string& archive) {
        return oxa::test::RunShell(std::string(OXA_PYTHON) + " " + OXA_LIST_TAR + " " + archive +
                                   " 2>&1")
            .output;
    }
    static std::string ListWithGnuTar(const std::string& archive) {
        return oxa::test::RunShell("tar --list --verbose --numeric-owner --utc -f " + archive +
                                   " 2>&1")
            .output;
    }
    std::string ExtractWith(const std::string& tool, const std::string& archive,
                            const std::string& member) {
        const std::string out = folder_.path() + "/x-" + tool;
        fs::remove_all(out);
        fs::create_directories(out);
        oxa::test::RunShell(tool + " -x -f " + archive + " -C " + out + " 2>&1").output;
        return test::Sha256(out + "/" + member);
    }

    oxa::test::ScratchFolder folder_;
};

TEST_F(ErrorDumpTest, NameComesFromTheClockAndHandle) {
    EXPECT_EQ(DumpBaseName("/e", FixedTime(), 1), "/e/200835_1479_451");
    EXPECT_EQ(DumpBaseName("/e", UtcTime{2024, 12, 31, 0, 0, 0, 999}, 17), "/e/20241231_000_99917");
}

TEST_F(ErrorDumpTest, InfoTextLineByLine) {
    DumpObject object;
    object.fileName = u"C:\\scan\\caf\u00e9.exe";
    object.vMode = 3;
    object.fileHandle = -1;
    object.fileSize = 0x1'8000'0000ull; // low 32 bits read as signed: -2147483648
    object.archType = 7;
    const std::string text = DumpInfoText(Request(12, object));
    EXPECT_EQ(text, "Dump created by module: OxaMotor:AVEScanFile\r\n"
                    "Error message: Global Unknown error of scanning File\r\n"
                    "AVEHandle = 12\r\n"
                    "File name: C:\\scan\\caf\xE9.exe\r\n"
                    "\r\n"
                    "AGlobalParams[AVEHandle].VMode     =3\r\n"
                    "AGlobalParams[AVEHandle].FileHandle=-1\r\n"
                    "AGlobalParams[AVEHandle].FileSize  =-2147483648\r\n"
                    "AGlobalParams[AVEHandle].ArchType  =7\r\n"
                    "\r\n");
}

TEST_F(ErrorDumpTest, FileObjectIsPackedAfterTheInfo) {
    const std::string object = folder_.path() + "/sample.exe";
    oxa::test::WriteText(object, test::Pattern(1000));
    DumpObject record;
    record.fileName = u"";
    for (char c : object)
        record.fileName.push_back(static_cast<char16_t>(c));
    record.fileSize = 1000;
    const DumpRequest request = Request(1, record);
    WriteErrorDump(request, FixedTime);

    const std::string archive = Engine() + "/200835_1479_451.dump";
    ASSERT_TRUE(fs::exists(archive));
    EXPECT_FALSE(fs::exists(Engine() + "/200835_1479_451.info"))
        << "the info file is deleted once packed";
    const std::string info = DumpInfoText(request);
    const std::string infoPath = folder_.path() + "/expected.info";
    oxa::test::WriteText(infoPath, info);
    // header + info padded + header + 1,000 bytes padded to 1,024.
    EXPECT_EQ(fs::file_size(archive), 512 + (info.size() + 511) / 512 * 512 + 512 + 1024);

    const std::string expected = "200835_1479_451.info " + std::to_string(info.size()) + " " +
                                 test::Sha256(infoPath) + "\nsample.exe 1000 " +
                                 test::Sha256(object) + "\n";
    EXPECT_EQ(ListWithPython(archive), expected);
    EXPECT_EQ(ListWithGnuTar(archive),
              "-rw-r--r-- 0/0             " + std::to_string(info.size()) +
                  " 1995-12-31 22:00 200835_1479_451.info\n"
                  "-rw-r--r-- 0/0            1000 1995-12-31 22:00 sample.exe\n");
    EXPECT_EQ(oxa::test::RunShell("bsdtar -tf " + archive + " 2>&1").output,
              "200835_1479_451.info\nsample.exe\n");
    EXPECT_EQ(ExtractWith("tar", archive, "sample.exe"), test::Sha256(object));
    EXPECT_EQ(ExtractWith("bsdtar", archive, "sample.exe"), test::Sha256(object));
}

TEST_F(ErrorDumpTest, MemoryObjectIsPackedAsMemoryBuf) {
    const std::string bytes = test::Pattern(1000, 7);
    DumpObject record;
    record.inMemory = true;
    record.fileSize = 1000;
    record.memory = std::as_bytes(std::span(bytes.data(), bytes.size()));
    WriteErrorDump(Request(1, record), FixedTime);

    const std::string archive = Engine() + "/200835_1479_451.dump";
    const std::string copy = folder_.path() + "/memory.bin";
    oxa::test::WriteText(copy, bytes);
    const std::string listing = ListWithPython(archive);
    EXPECT_NE(listing.find("\nMemoryBuf 1000 " + test::Sha256(copy) + "\n"), std::string::npos)
        << listing;
    EXPECT_EQ(ExtractWith("bsdtar", archive, "MemoryBuf"), test::Sha256(copy));
    EXPECT_TRUE(fs::is_empty(Temp())) << "the memory copy is removed";
}

TEST_F(ErrorDumpTest, ObjectsOfFiveMegabytesOrMoreAreLeftOut) {
    const std::string object = folder_.path() + "/large.bin";
    oxa::test::WriteText(object, test::Pattern(6'000'000));
    DumpObject record;
    for (char c : object)
        record.fileName.push_back(static_cast<char16_t>(c));
    record.fileSize = 6'000'000;
    WriteErrorDump(Request(2, record), FixedTime);
    const std::string listing =
        oxa::test::RunShell("bsdtar -tf " + Engine() + "/200835_1479_452.dump 2>&1").output;
    EXPECT_EQ(listing, "200835_1479_452.info\n");

    std::string memory(5'242'880, 'm');
    DumpObject inMemory;
    inMemory.inMemory = true;
    inMemory.fileSize = memory.size();
    inMemory.memory = std::as_bytes(std::span(memory.data(), memory.size()));
    WriteErrorDump(Request(3, inMemory), FixedTime);
    EXPECT_EQ(oxa::test::RunShell("bsdtar -tf " + Engine() + "/200835_1479_453.dump 2>&1").output,
              "200835_1479_453.info\n");
}

TEST_F(ErrorDumpTest, HandlesDumpingAtOnceKeepTheirOwnMemoryCopies) {
    constexpr int kHandles = 8;
    std::vector<std::string> objects;
    for (int h = 0; h < kHandles; ++h)
        objects.push_back(
            test::Pattern(4000 + static_cast<std::size_t>(h), static_cast<unsigned>(h) + 100));
    std::vector<std::thread> threads;
    for (int h = 0; h < kHandles; ++h) {
        threads.emplace_back([&, h] {
            DumpObject record;
            record.inMemory = true;
            record.fileSize = objects[static_cast<std::size_t>(h)].size();
            record.memory = std::as_bytes(std::span(objects[static_cast<std::size_t>(h)]));
            WriteErrorDump(Request(h + 1, record), FixedTime);
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int h = 0; h < kHandles; ++h) {
        const std::string copy = folder_.path() + "/expected-" + std::to_string(h);
        oxa::test::WriteText(copy, objects[static_cast<std::size_t>(h)]);
        const std::string archive = Engine() + "/200835_1479_45" + std::to_string(h + 1) + ".dump";
        EXPECT_EQ(ExtractWith("tar", archive, "MemoryBuf"), test::Sha256(copy)) << h;
    }
    EXPECT_TRUE(fs::is_empty(Temp()));
}

TEST_F(ErrorDumpTest, TwoDumpsInOneMillisecondShareTheArchive) {
    const std::string bytes = "abc";
    DumpObject record;
    record.inMemory = true;
    record.fileSize = bytes.size();
    record.memory = std::as_bytes(std::span(bytes.data(), bytes.size()));
    WriteErrorDump(Request(4, record), FixedTime);
    WriteErrorDump(Request(4, record), FixedTime);
    EXPECT_EQ(oxa::test::RunShell("bsdtar -tf " + Engine() + "/200835_1479_454.dump 2>&1").output,
              "200835_1479_454.info\nMemoryBuf\n200835_1479_454.info\nMemoryBuf\n");
}

TEST_F(ErrorDumpTest, NothingEscapesTheDump) {
    DumpObject record;
    record.fileSize = 10;
    const Clock throwing = []() -> UtcTime { throw std::runtime_error("clock failed"); };
    EXPECT_NO_THROW(WriteErrorDump(Request(1, record), throwing));
    EXPECT_TRUE(fs::is_empty(Engine()));

    // An engine folder that cannot be written: no dump, no failure.
    DumpRequest request = Request(1, record);
    request.engineFolder = folder_.path() + "/missing";
    EXPECT_NO_THROW(WriteErrorDump(request, FixedTime));
    EXPECT_FALSE(fs::exists(request.engineFolder));
    // A missing object file: the info alone.
    record.fileName = u"/no/such/object";
    WriteErrorDump(Request(5, record), FixedTime);
    EXPECT_EQ(oxa::test::RunShell("bsdtar -tf " + Engine() + "/200835_1479_455.dump 2>&1").output,
              "200835_1479_455.info\n");
}

} // namespace
} // namespace oxa::engine::dump
