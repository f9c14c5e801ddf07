// The 7-Zip family's answers beyond plain extraction: passwords, limits, bombs, offsets,
// skipped entries, solid blocks decoded once, and several threads at once.
#include "support.h"

#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace oxa::unptest {
namespace {

std::string InDir(const ScratchDir& dir, const std::string& command) {
    return "cd " + Quote(dir.path()) + " && " + command + " 2>&1";
}

class Zip7Behaviour : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveTool("7z")) GTEST_SKIP() << "7z is not installed";
        ASSERT_EQ(Shell(InDir(dir_, "mkdir -p src/folder && seq 1 20000 > src/b.txt && "
                                    "echo x > src/c.txt && head -c 4096 /dev/urandom > src/d.bin"))
                      .status,
                  0);
    }
    WalkResult WalkArchive(const std::string& archive, const std::string& args = "") {
        return Walk("ZIP7 " + Quote(dir_ / archive) + " " + args, dir_ / "tmp");
    }
    ScratchDir dir_;
};

TEST_F(Zip7Behaviour, WrongOrMissingPasswordIsADataError) {
    ASSERT_EQ(Shell(InDir(dir_, "7z a -bd -psecret a.7z ./src/* >/dev/null")).status, 0);
    for (const char* args : {"--password wrong", "", "--deliver file --password wrong"}) {
        SCOPED_TRACE(args);
        const WalkResult walk = WalkArchive("a.7z", args);
        EXPECT_EQ(walk.end, OXA_UNP_DATA_ERROR);
        EXPECT_EQ(CountFiles(dir_ / "tmp"), 0u);
    }
}

TEST_F(Zip7Behaviour, EncryptedHeadersWithoutPasswordDoNotOpen) {
    ASSERT_EQ(Shell(InDir(dir_, "7z a -bd -psecret -mhe=on a.7z ./src/* >/dev/null")).status, 0);
    EXPECT_EQ(WalkArchive("a.7z").opened, 0);
    EXPECT_EQ(WalkArchive("a.7z", "--password wrong").opened, 0);
}

TEST_F(Zip7Behaviour, GzipBombStopsAtTheItemLimitAndLeavesNoFile) {
    // 64 MiB of zeros compress to about 64 KiB; the stream declares no trustworthy size in
    // memory, so only our own byte count can stop it.
    ASSERT_EQ(Shell(InDir(dir_, "head -c 67108864 /dev/zero | gzip -c > bomb.gz")).status, 0);
    for (const char* mode : {"", "--mem", "--deliver file", "--mem --deliver file"}) {
        SCOPED_TRACE(mode);
        const WalkResult walk = WalkArchive("bomb.gz", std::string(mode) + " --max-item 1048576");
        ASSERT_EQ(walk.lines.size(), 1u);
        EXPECT_EQ(walk.lines[0].code, OXA_UNP_TOO_LARGE); // reported, never passed over
        EXPECT_EQ(walk.end, OXA_UNP_END);
        EXPECT_EQ(CountFiles(dir_ / "tmp"), 0u);
    }
}

TEST_F(Zip7Behaviour, GzipWhoseTrailerUnderstatesItsSizeIsDamaged) {
    // The ISIZE trailer claims 10 bytes for 20,000 lines.
    ASSERT_EQ(Shell(InDir(dir_, "gzip -c src/b.txt > l.gz && size=$(stat -c %s l.gz) && "
                                "printf '\\x0a\\x00\\x00\\x00' | dd of=l.gz bs=1 "
                                "seek=$((size - 4)) conv=notrunc status=none"))
                  .status,
              0);
    const WalkResult walk = WalkArchive("l.gz", "--deliver file");
    EXPECT_NE(walk.end, OXA_UNP_ITEM);
    for (const auto& line : walk.lines)
        EXPECT_NE(line.code, OXA_UNP_ITEM);
    EXPECT_EQ(CountFiles(dir_ / "tmp"), 0u);
}

TEST_F(Zip7Behaviour, MemoryImageFromAStartOffset) {
    ASSERT_EQ(
        Shell(InDir(dir_, "head -c 100 /dev/urandom > p.gz && gzip -c src/b.txt >> p.gz")).status,
        0);
    const std::string expected = HashFile(dir_ / "src/b.txt");
    const WalkResult walk = WalkArchive("p.gz", "--mem --start 100");
    ASSERT_EQ(walk.lines.size(), 1u);
    EXPECT_EQ(walk.lines[0].hash, expected);
    EXPECT_EQ(WalkArchive("p.gz", "--mem").opened, 0); // the stub hides the stream
}

// A self-extractor: a stub, then the archive. The start offset skips the stub on disk as in
// memory (from a file it used to be ignored, so the archive was never found).
TEST_F(Zip7Behaviour, SelfExtractorFromAFileOrMemoryYieldsTheSameItems) {
    ASSERT_EQ(Shell(InDir(dir_, "cd src && 7z a -bd ../a.7z b.txt c.txt >/dev/null && cd .. && "
                                "head -c 3000 /dev/urandom > sfx.exe && cat a.7z >> sfx.exe"))
                  .status,
              0);
    const WalkResult fromFile = WalkArchive("sfx.exe", "--start 3000");
    const WalkResult fromMemory = WalkArchive("sfx.exe", "--mem --start 3000");
    ASSERT_EQ(fromFile.lines.size(), 2u);
    ASSERT_EQ(fromMemory.lines.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(fromFile.lines[i].code, OXA_UNP_ITEM);
        EXPECT_EQ(fromFile.lines[i].name, fromMemory.lines[i].name);
        EXPECT_EQ(fromFile.lines[i].hash, fromMemory.lines[i].hash);
    }
    EXPECT_EQ(fromFile.lines[0].hash, HashFile(dir_ / "src/b.txt"));
    EXPECT_EQ(WalkArchive("sfx.exe", "--start 99999").opened, 0); // past the end
}

TEST_F(Zip7Behaviour, ItemLimitIsInclusive) {
    ASSERT_EQ(Shell(InDir(dir_, "cp src/d.bin . && 7z a -bd a.7z d.bin >/dev/null")).status, 0);
    EXPECT_EQ(WalkArchive("a.7z", "--max-item 4096").lines.at(0).code, OXA_UNP_ITEM);
    EXPECT_EQ(WalkArchive("a.7z", "--max-item 4095").lines.at(0).code, OXA_UNP_TOO_LARGE);
}

TEST_F(Zip7Behaviour, FolderEntryIsSkippedAndUsesAnIndex) {
    ASSERT_EQ(Shell(InDir(dir_, "tar cf a.tar -C src folder c.txt")).status, 0);
    const WalkResult walk = WalkArchive("a.tar");
    ASSERT_EQ(walk.lines.size(), 2u);
    EXPECT_EQ(walk.lines[0].code, OXA_UNP_SKIPPED);
    EXPECT_EQ(walk.lines[1].code, OXA_UNP_ITEM);
    EXPECT_EQ(walk.end, OXA_UNP_END);
}

TEST_F(Zip7Behaviour, NotAnArchiveDoesNotOpen) {
    ASSERT_EQ(Shell(InDir(dir_, "head -c 5000 /dev/urandom > junk")).status, 0);
    EXPECT_EQ(WalkArchive("junk").opened, 0);
    EXPECT_EQ(WalkArchive("junk", "--mem").opened, 0);
    EXPECT_EQ(WalkArchive("missing").opened, 0);
}

TEST_F(Zip7Behaviour, DamagedSolidBlockAnswersADecodingError) {
    ASSERT_EQ(Shell(InDir(dir_, "7z a -bd -ms=on a.7z ./src/* >/dev/null && "
                                "printf 'XXXXXXXX' | dd of=a.7z bs=1 seek=200 conv=notrunc "
                                "status=none"))
                  .status,
              0);
    const WalkResult walk = WalkArchive("a.7z", "--deliver file");
    EXPECT_TRUE(walk.end == OXA_UNP_DATA_ERROR || walk.end == OXA_UNP_CRC_ERROR ||
                walk.end == OXA_UNP_UNSUPPORTED)
        << walk.end;
    EXPECT_EQ(CountFiles(dir_ / "tmp"), 0u);
}

// Eight threads walk different archives through one loaded library at once, each with its
// own engine context, and each gets its own archive's items.
TEST_F(Zip7Behaviour, EightThreadsWalkDifferentArchives) {
    constexpr int kThreads = 8;
    std::vector<std::string> expected(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        const std::string n = std::to_string(t);
        ASSERT_EQ(
            Shell(InDir(dir_, "mkdir t" + n + " && head -c " + std::to_string(50000 + t * 999) +
                                  " /dev/urandom > t" + n + "/f && 7z a -bd -ms=on a" + n +
                                  ".7z ./t" + n + "/f ./src/b.txt >/dev/null"))
                .status,
            0);
        expected[t] = HashFile(dir_ / ("t" + n + "/f"));
    }
    Unpacker unp;
    unp.memInit(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(Shell("mkdir -p " + Quote(dir_ / "tmp")).status, 0);
    const std::u16string folder(dir_.path().begin(), dir_.path().end());
    unp.init((folder + u"/tmp").c_str());
    auto open = unp.open("ZIP7");
    auto first = unp.first("ZIP7");
    auto next = unp.next("ZIP7");
    auto close = unp.close("ZIP7");
    std::vector<int> matches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                const std::string path = dir_ / ("a" + std::to_string(t) + ".7z");
                const std::u16string wide(path.begin(), path.end());
                const OxaUnpHandle h = open(t + 1, wide.c_str(), 0, nullptr, 0, 0x0FFFFFFF);
                if (h == 0) continue;
                std::vector<char16_t> name(OXA_UNP_NAME_CHARS), temp(OXA_UNP_PATH_CHARS);
                void* buffer = nullptr;
                int32_t size = 0;
                for (int32_t r = first(h, name.data(), temp.data(), &buffer, &size, nullptr);
                     r == 0 || r == -3;
                     r = next(h, name.data(), temp.data(), &buffer, &size, nullptr)) {
                    if (r == 0 && name[0] == u'f' && size > 0 &&
                        HashBytes(buffer, static_cast<std::size_t>(size)) == expected[t]) {
                        ++matches[t];
                    }
                }
                close(h);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(matches[t], 5) << "thread " << t;
}

} // namespace
} // namespace oxa::unptest
