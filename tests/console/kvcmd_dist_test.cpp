// kvcmd end to end against the real product in build/dist: the engine, its libraries and the
// default bases (EICAR, clam.exe) built by this build.
#include "kvcmd_support.h"
#include "oxa/test/required.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace oxa::test {
namespace {

constexpr const char* kEicar =
    R"(X5O!P%@AP[4\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*)";
constexpr const char* kClamExe = "/usr/share/clamav-testfiles/clam.exe";

// Makes `levels` folders named `name` below `root` one at a time through descriptors (no
// single call takes a path past PATH_MAX), copies `files` into the deepest, answers its path.
std::string MakeDeepFolder(const std::string& root, const std::string& name, int levels,
                           const std::vector<std::string>& files) {
    std::string path = root;
    int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < levels && folder >= 0; ++i) {
        ::mkdirat(folder, name.c_str(), 0755);
        const int next = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        folder = next;
        path += "/" + name;
    }
    for (const std::string& file : files) {
        const std::string content = ReadText(file);
        const std::string base = fs::path(file).filename();
        const int out = ::openat(folder, base.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (out >= 0 && ::write(out, content.data(), content.size()) < 0) path.clear();
        if (out >= 0) ::close(out);
    }
    if (folder >= 0) ::close(folder);
    return path;
}

class KvcmdDist : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = scratch_.path();
        fs::create_directories(root_ + "/tree/sub");
        fs::create_directories(root_ + "/scratch");
        WriteFileText(root_ + "/tree/eicar.com", kEicar);
        WriteFileText(root_ + "/tree/sub/notes.exe", "nothing to see here\n");
        OXA_REQUIRE(oxa::test::File(kClamExe, "clamav-testfiles"));
        fs::copy_file(kClamExe, root_ + "/tree/sub/clam.exe");
    }
    // Runs a shell command in `folder` to make fixtures; a failure fails the test.
    void ShellIn(const std::string& folder, const std::string& command) const {
        const CommandRun made = oxa::test::Run({.argv = {"sh", "-c", command}, .folder = folder});
        EXPECT_EQ(made.status, 0) << command << "\n" << made.errors;
    }
    CommandRun Run(std::vector<std::string> args) const {
        args.insert(args.begin(), std::string(OXA_DIST_DIR) + "/kvcmd");
        return oxa::test::Run(
            {.argv = args,
             .environment = {{"OXA_REGISTRY_ROOT", root_ + "/data"}, {"OXA_TMP", root_}}});
    }
    // Under /tmp: a test runs the product as another user, who must reach the folder.
    const ScratchFolder scratch_{"kvd", "/tmp"};
    std::string root_;
};

TEST_F(KvcmdDist, DefaultBasesDetectEicarAndClamExeAndCountThem) {
    const CommandRun run = Run({root_ + "/tree"});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.output.find(root_ + "/tree/eicar.com - Infected EICAR-Test-File"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(root_ + "/tree/sub/clam.exe - Infected Win32/ClamAV-Test-File"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("notes.exe - Infected"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Files scaned:            3"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Infected files found:    2"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Suspicious files found:  0"), std::string::npos) << run.output;
}

TEST_F(KvcmdDist, DeleteRemovesOnlyTheDetectedFile) {
    const CommandRun run = Run({root_ + "/tree", "/d"});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.output.find("eicar.com - Infected EICAR-Test-File [DELETED]"), std::string::npos)
        << run.output;
    EXPECT_FALSE(fs::exists(root_ + "/tree/eicar.com"));
    EXPECT_TRUE(fs::exists(root_ + "/tree/sub/notes.exe"));
}

TEST_F(KvcmdDist, NameListHoldsTheDefaultBases) {
    const CommandRun run = Run({"/v"});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.output.find("EICAR-Test-File"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Win32/ClamAV-Test-File"), std::string::npos) << run.output;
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
        OXA_REQUIRE(oxa::test::File(source, "clamav-testfiles"));
        fs::copy_file(source, folder + "/" + name);
    }
    const CommandRun run = Run({folder, "/a", "/f"});
    EXPECT_EQ(run.status, 0) << run.errors;
    std::size_t infectedLines = 0;
    for (std::size_t at = run.output.find("Infected Win32/ClamAV-Test-File");
         at != std::string::npos; at = run.output.find("Infected Win32/ClamAV-Test-File", at + 1))
        ++infectedLines;
    // One line per archive item (the NSIS installer also holds its own stub's copy).
    EXPECT_GE(infectedLines, samples.size()) << run.output;
    for (const auto& name : {"clam.7z <7Zip>", "clam.exe.bz2 <BZ2>", "<CPIO> clam.exe",
                             "TAR> clam.exe", "clam.zip <ZIP> clam.exe", "clam.arj <ARJ> clam.exe"})
        EXPECT_NE(run.output.find(name), std::string::npos) << name << "\n" << run.output;
    // Items are shown through the item callback and do not raise the infected count.
    EXPECT_NE(run.output.find("Infected files found:    0"), std::string::npos) << run.output;
}

// Redirected output names the detected item whole: a folder path of more than 300 characters
// and an item two containers deep (clam.7z inside a tar.gz).
TEST_F(KvcmdDist, RedirectedOutputKeepsLongPathsAndNestedItemNames) {
    const std::string sample = "/usr/share/clamav-testfiles/clam.7z";
    OXA_REQUIRE(oxa::test::File(sample, "clamav-testfiles"));
    std::string folder = root_ + "/deep";
    while (folder.size() < root_.size() + 300)
        folder += "/" + std::string(50, 'x');
    fs::create_directories(folder + "/inner");
    fs::copy_file(sample, folder + "/inner/clam.7z");
    const CommandRun packed = oxa::test::Run(
        {.argv = {"tar", "-C", folder + "/inner", "-czf", folder + "/nest.tar.gz", "clam.7z"}});
    ASSERT_EQ(packed.status, 0) << packed.errors;
    fs::remove_all(folder + "/inner");
    const CommandRun run = Run({root_ + "/deep", "/a", "/f"});
    EXPECT_EQ(run.status, 0) << run.errors;
    const std::size_t line = run.output.find("\n" + folder + "/nest.tar.gz <");
    ASSERT_NE(line, std::string::npos) << run.output;
    const std::string text =
        run.output.substr(line + 1, run.output.find('\n', line + 1) - line - 1);
    EXPECT_NE(text.find(" <7Zip> clam.exe - Infected Win32/ClamAV-Test-File"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("..."), std::string::npos) << text;
}

// Containers the engine cannot wholly scan, made at test time: each prints what happened, with
// an error line for the item and for its container, never " - Ok" and never a bare summary.
TEST_F(KvcmdDist, HostileContainersAreReportedNotScannedNeverOk) {
    const std::string work = root_ + "/make";
    const std::string tree = root_ + "/hostile";
    fs::create_directories(work);
    fs::create_directories(tree);
    fs::copy_file(kClamExe, work + "/clam.exe");
    const auto sh = [&](const std::string& command) { ShellIn(work, command); };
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
    const CommandRun run =
        oxa::test::Run({.argv = {std::string(OXA_DIST_DIR) + "/kvcmd", tree, "/a", "/f", "/o"},
                        .environment = {{"OXA_REGISTRY_ROOT", root_ + "/data"},
                                        {"OXA_TMP", root_},
                                        {"OXA_RECURSION_MAX_BYTES", "200000"}}});
    EXPECT_EQ(run.status, 0) << run.errors;
    for (const Case& c : cases)
        EXPECT_NE(run.output.find(c.line + "\n"), std::string::npos) << c.line << "\n"
                                                                     << run.output;
    for (const char* name : {"/enc.7z - Ok", "/n17.7z - Ok", "/budget.7z - Ok", "clam.exe - Ok"})
        EXPECT_EQ(run.output.find(name), std::string::npos) << name << "\n" << run.output;
    EXPECT_NE(run.output.find("Not scanned (errors):    7\n"), std::string::npos) << run.output;
}

// Streams and packages made at test time around clam.exe: a modern .deb (its data.tar.xz),
// xz, zstd and multi-member gzip wrappers, and damaged gzip streams whose bytes still decode.
// Each line names the path down to clam.exe and the detection; a damaged stream is reported
// damaged as well, never " - Ok".
TEST_F(KvcmdDist, WrappersPackagesAndDamagedStreamsShowWhatHappened) {
    const std::string work = root_ + "/make";
    const std::string tree = root_ + "/streams";
    fs::create_directories(work + "/pkg/DEBIAN");
    fs::create_directories(work + "/pkg/usr/share/t");
    fs::create_directories(tree);
    fs::copy_file(kClamExe, work + "/pkg/usr/share/t/clam.exe");
    fs::copy_file(kClamExe, work + "/clam.exe");
    const auto sh = [&](const std::string& command) { ShellIn(work, command); };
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
    const CommandRun run = Run({tree, "/a", "/f"});
    EXPECT_EQ(run.status, 0) << run.errors;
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
    for (std::size_t at = 0, end; at < run.output.size(); at = end + 1) {
        end = std::min(run.output.find('\n', at), run.output.size());
        out.push_back(run.output.substr(at, end - at));
    }
    for (const auto& [start, result] : lines) {
        const bool shown = std::ranges::any_of(out, [&](const std::string& line) {
            return line.starts_with(start) && line.ends_with(result);
        });
        EXPECT_TRUE(shown) << start << " ... " << result << "\n" << run.output;
    }
    for (const char* name : {"/crc.gz - Ok", "/isize.gz - Ok", "/t.deb - Ok"})
        EXPECT_EQ(run.output.find(name), std::string::npos) << name << "\n" << run.output;
}

// Names and paths past 4,096 bytes hide nothing: a cpio member name that long is cut and
// marked and the member still scanned, as is every member after it; a file whose path is
// longer than the engine takes is scanned and shown under that path, its items too.
TEST_F(KvcmdDist, LongNamesAndLongPathsHideNothing) {
    OXA_REQUIRE(oxa::test::File(kClamExe, "clamav-testfiles"));
    const std::string work = root_ + "/make";
    const std::string tree = root_ + "/long";
    fs::create_directories(work);
    fs::create_directories(tree);
    fs::copy_file(kClamExe, work + "/clam.exe");
    const auto sh = [&](const std::string& command) { ShellIn(work, command); };
    const std::string writer = std::string(OXA_SOURCE_DIR) + "/tests/unpacker/cpio_writer.py";
    for (const char* form : {"newc", "odc"})
        sh("python3 '" + writer + "' " + form + " '" + tree + "/" + form +
           ".cpio' @5000:n=clam.exe later.exe=clam.exe");
    sh("gzip -c clam.exe > clam.exe.gz");
    const std::string deep = MakeDeepFolder(tree, std::string(250, 'd'), 20,
                                            {work + "/clam.exe", work + "/clam.exe.gz"});
    ASSERT_GT(deep.size(), 4096u);
    const CommandRun run = Run({tree, "/a", "/f"});
    EXPECT_EQ(run.status, 0) << run.errors;
    const std::string infected = " - Infected Win32/ClamAV-Test-File\n";
    const std::string cut = std::string(1024, 'n') + "...";
    for (const std::string& line :
         {tree + "/newc.cpio <CPIO> " + cut + infected,
          tree + "/newc.cpio <CPIO> later.exe" + infected,
          tree + "/odc.cpio <CPIO> " + cut + infected,
          tree + "/odc.cpio <CPIO> later.exe" + infected, deep + "/clam.exe" + infected,
          deep + "/clam.exe.gz <GZ> clam.exe" + infected})
        EXPECT_NE(run.output.find("\n" + line), std::string::npos) << line.substr(0, 300) << "\n"
                                                                   << run.output.substr(0, 3000);
    EXPECT_EQ(run.output.find("/proc/self/fd/"), std::string::npos) << run.output.substr(0, 3000);
    EXPECT_EQ(run.output.find("Not scanned (errors)"), std::string::npos)
        << run.output.substr(0, 3000);
    sh("rm -rf '" + tree + "'"); // deeper than the library's removal reaches
}

// Items that need a temporary file and cannot have one are errors with the reason, never
// " - Ok": no temporary folder (OXA_TMP names a missing folder; kvcmd says so once on
// standard error), and a file that cannot be written (the file-size limit of the process).
// A gzip stream whose trailer states a small length starts in memory and needs no file.
TEST_F(KvcmdDist, ItemsWithoutATemporaryFileAreReportedNotScanned) {
    OXA_REQUIRE(oxa::test::File(kClamExe, "clamav-testfiles"));
    const std::string tree = root_ + "/gz";
    fs::create_directories(tree);
    // The file-size limit also bounds what the loader maps, so it must pass the largest of the
    // product's images (sanitizer builds make them tens of megabytes); the noise is past it.
    std::uintmax_t largest = fs::file_size(kClamExe);
    for (const auto& entry : fs::directory_iterator(OXA_DIST_DIR))
        if (entry.is_regular_file()) largest = std::max(largest, entry.file_size());
    const std::uintmax_t limitBlocks = largest / 512 + 2048; // sh counts 512-byte blocks
    const std::uintmax_t noiseBytes = limitBlocks * 512 + (4u << 20);
    const CommandRun made = oxa::test::Run(
        {.argv = {"sh", "-c",
                  "cd '" + tree + "' && gzip -c '" + kClamExe + "' > clam.exe.gz && head -c " +
                      std::to_string(noiseBytes) + " /dev/urandom > noise && gzip -1 noise"}});
    ASSERT_EQ(made.status, 0) << made.errors;
    const std::string kvcmd = std::string(OXA_DIST_DIR) + "/kvcmd";
    const std::string reason =
        " - Error ! not scanned: could not be unpacked (temporary file or limit)\n";
    const std::map<std::string, std::string> missing{{"OXA_REGISTRY_ROOT", root_ + "/data"},
                                                     {"OXA_TMP", root_ + "/missing"}};
    const CommandRun noFolder =
        oxa::test::Run({.argv = {kvcmd, tree, "/a", "/f"}, .environment = missing});
    EXPECT_EQ(noFolder.status, 0) << noFolder.errors;
    EXPECT_TRUE(
        noFolder.errors.starts_with("kvcmd: no temporary folder, so items that need one are "
                                    "not scanned: temporary folder base"))
        << noFolder.errors;
    for (const std::string& line :
         {tree + "/clam.exe.gz <GZ> clam.exe - Infected", tree + "/noise.gz <GZ> noise" + reason,
          tree + "/noise.gz - Error ! not scanned: some of its items\n"})
        EXPECT_NE(noFolder.output.find(line), std::string::npos) << line << noFolder.output;
    EXPECT_EQ(noFolder.output.find(" - Ok"), std::string::npos) << noFolder.output;
    EXPECT_FALSE(fs::exists(root_ + "/missing"));

    // A file-size limit the libraries' images and clam.exe fit under and the noise does not.
    const CommandRun full = oxa::test::Run(
        {.argv = {"sh", "-c",
                  "trap '' XFSZ; ulimit -f " + std::to_string(limitBlocks) + "; exec \"$0\" \"$@\"",
                  kvcmd, tree, "/a", "/f", "/o"},
         .environment = {{"OXA_REGISTRY_ROOT", root_ + "/data"}, {"OXA_TMP", root_}}});
    EXPECT_EQ(full.status, 0) << full.errors;
    EXPECT_EQ(full.errors, "");
    EXPECT_NE(full.output.find(tree + "/noise.gz <GZ> noise" + reason), std::string::npos)
        << full.output;
    EXPECT_NE(full.output.find(tree + "/clam.exe.gz <GZ> clam.exe - Infected"), std::string::npos)
        << full.output;
    EXPECT_EQ(full.output.find("noise.gz - Ok"), std::string::npos) << full.output;
}

// A per-user temporary folder another user made first is never used: run as an ordinary
// user whose folder root pre-created, kvcmd says why on standard error and every item that
// needed a file is an error line.
TEST_F(KvcmdDist, AForeignTemporaryFolderIsAnErrorNeverUsed) {
    if (geteuid() != 0) GTEST_SKIP() << "making a folder owned by another user needs root";
    OXA_REQUIRE(oxa::test::File(kClamExe, "clamav-testfiles"));
    const std::string shared = root_ + "/shared";
    const std::string tree = root_ + "/tree";
    fs::create_directories(shared + "/OxaMotor-65534"); // root's, 0755: not the user's
    fs::create_directories(root_ + "/data");
    // The ordinary user runs a copy of the product: the build folder may be private (a clone
    // in a 0700 folder). The item is clam.exe with 2 MiB after it: too large to start in
    // memory, so it needs a file.
    const std::string named = root_ + "/named/clam.exe";
    const CommandRun made = oxa::test::Run(
        {.argv = {"sh", "-c",
                  "cp -a '" + std::string(OXA_DIST_DIR) + "' '" + root_ + "/product' && mkdir '" +
                      root_ + "/named' && { cat '" + std::string(kClamExe) +
                      "'; head -c 2097152 /dev/zero; } > '" + named + "' && gzip -c '" + named +
                      "' > '" + tree + "/clam.exe.gz' && chmod -R a+rwX '" + root_ +
                      "' && chmod 755 '" + shared + "/OxaMotor-65534'"}});
    ASSERT_EQ(made.status, 0) << made.errors;
    const CommandRun run =
        oxa::test::Run({.argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                 "--", root_ + "/product/kvcmd", tree, "/a", "/f"},
                        .environment = {{"OXA_REGISTRY_ROOT", root_ + "/data"},
                                        {"OXA_TMP", shared},
                                        {"HOME", root_ + "/data"}}});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.errors.find("kvcmd: no temporary folder, so items that need one are not scanned: "
                              "temporary folder " +
                              shared + "/OxaMotor-65534: owned by uid 0, not by uid 65534\n"),
              std::string::npos)
        << run.errors;
    EXPECT_NE(run.output.find(tree + "/clam.exe.gz <GZ> clam.exe - Error ! not scanned: could not "
                                     "be unpacked (temporary file or limit)\n"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(fs::is_empty(shared + "/OxaMotor-65534")); // nothing written into it
    EXPECT_EQ(run.output.find(" - Ok"), std::string::npos) << run.output;
}

// Ctrl-C during a long decode ends the scan and leaves nothing in the temporary folder: once
// (the engine's break ends the decode; the item says it was not scanned) and twice in a row
// (the program ends at once), as SIGINT and as SIGTERM; the exit code is 128 + the signal.
TEST_F(KvcmdDist, StopSignalsDuringALongDecodeLeaveNoTemporaryFiles) {
    const std::string tree = root_ + "/big";
    fs::create_directories(tree);
    // 250 MB of zeros: delivered as a temporary file while it decodes.
    const CommandRun made = oxa::test::Run(
        {.argv = {"sh", "-c", "head -c 250000000 /dev/zero | gzip -1 > '" + tree + "/zeros.gz'"}});
    ASSERT_EQ(made.status, 0) << made.errors;
    const std::string base = root_ + "/tmpbase";
    const std::string user = base + "/OxaMotor-" + std::to_string(geteuid());
    struct Case {
        int signal;
        int count;
    };
    for (const Case c : {Case{SIGINT, 1}, Case{SIGINT, 2}, Case{SIGTERM, 2}}) {
        SCOPED_TRACE(std::to_string(c.signal) + " x" + std::to_string(c.count));
        fs::remove_all(base);
        fs::create_directories(base);
        const pid_t pid =
            Start({.argv = {std::string(OXA_DIST_DIR) + "/kvcmd", tree, "/a", "/f", "/o"},
                   .environment = {{"OXA_REGISTRY_ROOT", root_ + "/data"}, {"OXA_TMP", base}}},
                  root_ + "/out");
        // Signalled once the item's file is being written: the decode is under way.
        const std::string own = user + "/" + std::to_string(pid);
        const auto writing = [&] {
            std::error_code ignored;
            return fs::exists(own, ignored) && !fs::is_empty(own, ignored);
        };
        for (int i = 0; i < 60000 && !writing(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(writing());
        for (int i = 0; i < c.count; ++i)
            ::kill(pid, c.signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
        EXPECT_TRUE(fs::is_empty(user)) << "left in " << user;
        const std::string out = ReadText(root_ + "/out");
        EXPECT_EQ(out.find("zeros.gz - Ok"), std::string::npos) << out;
        // One signal: the break reached the decoder, so the item was not scanned, and says so.
        if (c.count == 1) {
            EXPECT_NE(out.find("zeros.gz <GZ>  - Error ! not scanned: "), std::string::npos) << out;
        }
    }
}

} // namespace
} // namespace oxa::test
