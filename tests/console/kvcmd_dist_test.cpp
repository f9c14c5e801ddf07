// kvcmd end to end against the real product in build/dist: the engine, its libraries and the
// default bases (EICAR, clam.exe) built by this build.
#include "kvcmd_support.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace oxa::test {
namespace {

constexpr const char* kEicar =
    R"(X5O!P%@AP[4\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*)";
constexpr const char* kClamExe = "/usr/share/clamav-testfiles/clam.exe";

class KvcmdDist : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = "/tmp/kvd-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directories(root_ + "/tree/sub");
        fs::create_directories(root_ + "/scratch");
        WriteFileText(root_ + "/tree/eicar.com", kEicar);
        WriteFileText(root_ + "/tree/sub/notes.exe", "nothing to see here\n");
        if (fs::exists(kClamExe)) fs::copy_file(kClamExe, root_ + "/tree/sub/clam.exe");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    RunOutput Run(std::vector<std::string> args) const {
        args.insert(args.begin(), std::string(OXA_DIST_DIR) + "/kvcmd");
        return RunWithOutput(args, {{"OXA_REGISTRY_ROOT", root_ + "/data"}, {"OXA_TMP", root_}},
                             root_ + "/scratch");
    }
    std::string root_;
};

TEST_F(KvcmdDist, DefaultBasesDetectEicarAndClamExeAndCountThem) {
    if (!fs::exists(kClamExe)) GTEST_SKIP() << "clamav-testfiles is not installed";
    const RunOutput run = Run({root_ + "/tree"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(root_ + "/tree/eicar.com - Infected EICAR-Test-File"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(root_ + "/tree/sub/clam.exe - Infected Win32/ClamAV-Test-File"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("notes.exe - Infected"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Files scaned:            3"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Infected files found:    2"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Suspicious files found:  0"), std::string::npos) << run.out;
}

TEST_F(KvcmdDist, DeleteRemovesOnlyTheDetectedFile) {
    const RunOutput run = Run({root_ + "/tree", "/d"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("eicar.com - Infected EICAR-Test-File [DELETED]"), std::string::npos)
        << run.out;
    EXPECT_FALSE(fs::exists(root_ + "/tree/eicar.com"));
    EXPECT_TRUE(fs::exists(root_ + "/tree/sub/notes.exe"));
}

TEST_F(KvcmdDist, NameListHoldsTheDefaultBases) {
    const RunOutput run = Run({"/v"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("EICAR-Test-File"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Win32/ClamAV-Test-File"), std::string::npos) << run.out;
}

// Every sample holds clam.exe; /a opens archives and installers, /f takes every file.
TEST_F(KvcmdDist, ArchivesFindClamExeInsideEachSample) {
    const std::vector<std::string> samples = {"clam.7z",        "clam.tar.gz",   "clam.exe.bz2",
                                              "clam.newc.cpio", "clam.odc.cpio", "clam-nsis.exe",
                                              "clam.zip",       "clam.arj"};
    const std::string folder = root_ + "/samples";
    fs::create_directories(folder);
    for (const auto& name : samples) {
        const std::string source = std::string("/usr/share/clamav-testfiles/") + name;
        if (!fs::exists(source)) GTEST_SKIP() << "clamav-testfiles is not installed";
        fs::copy_file(source, folder + "/" + name);
    }
    const RunOutput run = Run({folder, "/a", "/f"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::size_t infectedLines = 0;
    for (std::size_t at = run.out.find("Infected Win32/ClamAV-Test-File"); at != std::string::npos;
         at = run.out.find("Infected Win32/ClamAV-Test-File", at + 1))
        ++infectedLines;
    // One line per archive item (the NSIS installer also holds its own stub's copy).
    EXPECT_GE(infectedLines, samples.size()) << run.out;
    for (const auto& name : {"clam.7z <7Zip>", "clam.exe.bz2 <BZ2>", "<CPIO> clam.exe",
                             "TAR> clam.exe", "clam.zip <ZIP> clam.exe", "clam.arj <ARJ> clam.exe"})
        EXPECT_NE(run.out.find(name), std::string::npos) << name << "\n" << run.out;
    // Items are shown through the item callback and do not raise the infected count.
    EXPECT_NE(run.out.find("Infected files found:    0"), std::string::npos) << run.out;
}

// Redirected output names the detected item whole: a folder path of more than 300 characters
// and an item two containers deep (clam.7z inside a tar.gz).
TEST_F(KvcmdDist, RedirectedOutputKeepsLongPathsAndNestedItemNames) {
    const std::string sample = "/usr/share/clamav-testfiles/clam.7z";
    if (!fs::exists(sample)) GTEST_SKIP() << "clamav-testfiles is not installed";
    std::string folder = root_ + "/deep";
    while (folder.size() < root_.size() + 300)
        folder += "/" + std::string(50, 'x');
    fs::create_directories(folder + "/inner");
    fs::copy_file(sample, folder + "/inner/clam.7z");
    const RunOutput packed =
        RunWithOutput({"tar", "-C", folder + "/inner", "-czf", folder + "/nest.tar.gz", "clam.7z"},
                      {}, root_ + "/scratch");
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    fs::remove_all(folder + "/inner");
    const RunOutput run = Run({root_ + "/deep", "/a", "/f"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::size_t line = run.out.find("\n" + folder + "/nest.tar.gz <");
    ASSERT_NE(line, std::string::npos) << run.out;
    const std::string text = run.out.substr(line + 1, run.out.find('\n', line + 1) - line - 1);
    EXPECT_NE(text.find(" <7Zip> clam.exe - Infected Win32/ClamAV-Test-File"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("..."), std::string::npos) << text;
}

// Containers the engine cannot wholly scan, made at test time: each prints what happened, with
// an error line for the item and for its container, never " - Ok" and never a bare summary.
TEST_F(KvcmdDist, HostileContainersAreReportedNotScannedNeverOk) {
    if (!fs::exists(kClamExe)) GTEST_SKIP() << "clamav-testfiles is not installed";
    const std::string work = root_ + "/make";
    const std::string tree = root_ + "/hostile";
    fs::create_directories(work);
    fs::create_directories(tree);
    fs::copy_file(kClamExe, work + "/clam.exe");
    const auto sh = [&](const std::string& command) {
        const RunOutput made =
            RunWithOutput({"sh", "-c", "cd '" + work + "' && " + command}, {}, root_ + "/scratch");
        ASSERT_EQ(made.exitCode, 0) << command << "\n" << made.err;
    };
    sh("7z a -bd -psecret '" + tree + "/enc.7z' clam.exe >/dev/null");
    // 17 levels of 7z around clam.exe: one past the nesting bound.
    sh("cp clam.exe n0 && for i in $(seq 1 17); do 7z a -bd n$i.7z n$((i-1))* >/dev/null && "
       "rm n$((i-1))*; done && mv n17.7z '" +
       tree + "/n17.7z'");
    // 300 KB of zeros before clam.exe, with a byte budget of 200,000.
    sh("head -c 300000 /dev/zero > a-zeros && 7z a -bd '" + tree +
       "/budget.7z' a-zeros clam.exe >/dev/null");
    struct Case {
        std::string line;
    };
    const Case cases[] = {
        {tree + "/enc.7z <7Zip> clam.exe - Error ! not scanned: enciphered"},
        {tree + "/enc.7z - Error ! not scanned: some of its items"},
        {" <7Zip> n1.7z - Error ! not scanned: nesting limit"},
        {tree + "/n17.7z - Error ! not scanned: some of its items"},
        {tree + "/budget.7z <7Zip> a-zeros - Error ! not scanned: byte limit"},
        {tree + "/budget.7z - Error ! not scanned: items past the byte limit"},
    };
    const RunOutput run =
        RunWithOutput({std::string(OXA_DIST_DIR) + "/kvcmd", tree, "/a", "/f", "/o"},
                      {{"OXA_REGISTRY_ROOT", root_ + "/data"},
                       {"OXA_TMP", root_},
                       {"OXA_RECURSION_MAX_BYTES", "200000"}},
                      root_ + "/scratch");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const Case& c : cases)
        EXPECT_NE(run.out.find(c.line + "\n"), std::string::npos) << c.line << "\n" << run.out;
    for (const char* name : {"/enc.7z - Ok", "/n17.7z - Ok", "/budget.7z - Ok", "clam.exe - Ok"})
        EXPECT_EQ(run.out.find(name), std::string::npos) << name << "\n" << run.out;
    EXPECT_NE(run.out.find("Not scanned (errors):    7\n"), std::string::npos) << run.out;
}

// Streams and packages made at test time around clam.exe: a modern .deb (its data.tar.xz),
// xz, zstd and multi-member gzip wrappers, and damaged gzip streams whose bytes still decode.
// Each line names the path down to clam.exe and the detection; a damaged stream is reported
// damaged as well, never " - Ok".
TEST_F(KvcmdDist, WrappersPackagesAndDamagedStreamsShowWhatHappened) {
    if (!fs::exists(kClamExe)) GTEST_SKIP() << "clamav-testfiles is not installed";
    const std::string work = root_ + "/make";
    const std::string tree = root_ + "/streams";
    fs::create_directories(work + "/pkg/DEBIAN");
    fs::create_directories(work + "/pkg/usr/share/t");
    fs::create_directories(tree);
    fs::copy_file(kClamExe, work + "/pkg/usr/share/t/clam.exe");
    fs::copy_file(kClamExe, work + "/clam.exe");
    const auto sh = [&](const std::string& command) {
        const RunOutput made =
            RunWithOutput({"sh", "-c", "cd '" + work + "' && " + command}, {}, root_ + "/scratch");
        ASSERT_EQ(made.exitCode, 0) << command << "\n" << made.err;
    };
    const std::string to = " > '" + tree + "/";
    sh("printf 'Package: t\\nVersion: 1\\nArchitecture: all\\nMaintainer: t <t@t>\\n"
       "Description: t\\n' > pkg/DEBIAN/control && dpkg-deb -Zxz --build pkg '" +
       tree + "/t.deb' >/dev/null");
    sh("xz -c clam.exe" + to + "clam.exe.xz'");
    sh("zstd -q -c clam.exe" + to + "clam.exe.zst'");
    sh("echo tiny > tiny && (gzip -c clam.exe; gzip -c tiny)" + to + "multi.gz'");
    // A flipped check value, and a trailer claiming 0 bytes: zcat still yields clam.exe.
    sh("gzip -c clam.exe > c.gz && s=$(stat -c %s c.gz) && cp c.gz crc.gz && cp c.gz isize.gz && "
       "printf '\\000' | dd of=crc.gz bs=1 seek=$((s - 8)) conv=notrunc status=none && "
       "printf '\\000\\000\\000\\000' | dd of=isize.gz bs=1 seek=$((s - 4)) conv=notrunc "
       "status=none && cp crc.gz isize.gz '" +
       tree + "/'");
    const RunOutput run = Run({tree, "/a", "/f"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Each line by its start (the path down to the item) and its end (the result).
    const std::string infected = " - Infected Win32/ClamAV-Test-File";
    const std::string damaged = " - Error ! damaged (check value): scanned as far as it decoded";
    const std::pair<std::string, std::string> lines[] = {
        {tree + "/t.deb <DEB> data.tar.xz <XZ> ", "<TAR> ./usr/share/t/clam.exe" + infected},
        {tree + "/clam.exe.xz <XZ> ", infected},
        {tree + "/clam.exe.zst <ZSTD> ", infected},
        {tree + "/multi.gz <GZ> clam.exe", infected},
        {tree + "/crc.gz <GZ> clam.exe", infected},
        {tree + "/crc.gz <GZ> clam.exe", damaged},
        {tree + "/isize.gz <GZ> clam.exe", infected},
        {tree + "/isize.gz <GZ> clam.exe", damaged},
    };
    std::vector<std::string> out;
    for (std::size_t at = 0, end; at < run.out.size(); at = end + 1) {
        end = std::min(run.out.find('\n', at), run.out.size());
        out.push_back(run.out.substr(at, end - at));
    }
    for (const auto& [start, result] : lines) {
        const bool shown = std::ranges::any_of(out, [&](const std::string& line) {
            return line.starts_with(start) && line.ends_with(result);
        });
        EXPECT_TRUE(shown) << start << " ... " << result << "\n" << run.out;
    }
    for (const char* name : {"/crc.gz - Ok", "/isize.gz - Ok", "/t.deb - Ok"})
        EXPECT_EQ(run.out.find(name), std::string::npos) << name << "\n" << run.out;
}

} // namespace
} // namespace oxa::test
