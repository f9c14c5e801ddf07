// Container type codes and PE facts over real files: archives made at test time with Debian
// tools, the clamav-testfiles samples, NSIS installers from makensis, self-extractors and
// joined executables made with cat. PE facts are cross-checked against python3-pefile and
// file(1).
#include "oxa/classify/archive_detect.h"
#include "oxa/classify/classify_limits.h"
#include "oxa/classify/object_class.h"
#include "oxa/classify/pe_image.h"
#include "tool_support.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>

namespace oxa::classify {
namespace {

using test::HaveTool;
using test::kClamavSamples;
using test::ReadFile;
using test::RunIn;
using test::TempDir;

// Makes containers and executables with real tools, reads them back, and compares what the
// detectors and the PE parser say with what is known from how each file was made. The kToolCases
// table drives both the plain archive test and the self-extractor test: MakeInputs has to run
// first in a new folder, then the row's command, which must leave its result in out.bin. Sample
// files add fixed expectations. The last test takes its expected values from a Python script and
// file(1) instead.
std::optional<ArchiveMatch> DetectFile(const std::filesystem::path& path) {
    const std::vector<std::byte> bytes = ReadFile(path);
    // The view borrows the local vector, which lives until the call returns; callers use the type
    // and offset of the match.
    return DetectArchive(SpanSource(ByteView(bytes)));
}

// Writes a.txt and a small tree in the folder, the inputs every archiver gets.
void MakeInputs(const TempDir& dir) {
    // A failed ASSERT leaves only this helper, and the calling test goes on to its own command.
    // The doubled backslashes let the shell's printf, not the C++ compiler, turn \n into a line
    // end. The ISO rows pack the tree, the others need a.txt or make their own input.
    ASSERT_TRUE(RunIn(dir, "printf 'hello classify\\n' > a.txt && mkdir -p tree/sub && "
                           "cp a.txt tree/sub/b.txt"));
}

struct ToolCase {
    const char* name;
    // The program HaveTool looks for; it is separate from the name because several rows share one
    // tool.
    const char* tool;
    const char* command; // makes out.bin in the folder
    ArchiveType type;
};

// Commands that write under another name move the result to out.bin, since that is the file the
// tests open. The two lzma rows differ in dictionary size, which is stored in the header that
// detection has to recognise. The -udf row yields a disc image with both UDF and ISO 9660
// structures, and kIso is expected for it as well.
const ToolCase kToolCases[] = {
    {"zip", "zip", "zip -q out.bin a.txt", ArchiveType::kZip},
    {"7z", "7z", "7z a -bd -y -t7z out.7z a.txt && mv out.7z out.bin", ArchiveType::kSevenZip},
    {"arj", "arj", "arj a -y out.arj a.txt && mv out.arj out.bin", ArchiveType::kArj},
    {"cab", "gcab", "gcab -c out.bin a.txt", ArchiveType::kMsCab},
    {"cab lzx-less mszip", "gcab", "gcab -z -c out.bin a.txt", ArchiveType::kMsCab},
    {"gzip", "gzip", "gzip -c a.txt > out.bin", ArchiveType::kGzip},
    {"bzip2", "bzip2", "bzip2 -c a.txt > out.bin", ArchiveType::kBzip2},
    {"xz", "xz", "xz -c a.txt > out.bin", ArchiveType::kXz},
    {"zstd", "zstd", "zstd -q -c a.txt > out.bin", ArchiveType::kZstd},
    {"lzma", "lzma", "lzma -c a.txt > out.bin", ArchiveType::kLzma},
    {"lzma 64 MiB dictionary", "xz", "xz --format=lzma --lzma1=preset=9 -c a.txt > out.bin",
     ArchiveType::kLzma},
    {"deb", "dpkg-deb",
     "mkdir -p pkg/DEBIAN && printf 'Package: t\\nVersion: 1\\nArchitecture: all\\n"
     "Maintainer: t <t@t>\\nDescription: t\\n' > pkg/DEBIAN/control && "
     "dpkg-deb --root-owner-group -Zgzip --build pkg out.bin",
     ArchiveType::kDeb},
    {"iso genisoimage", "genisoimage", "genisoimage -quiet -o out.bin tree", ArchiveType::kIso},
    {"iso xorriso", "xorriso", "xorriso -as mkisofs -quiet -o out.bin tree", ArchiveType::kIso},
    {"iso udf", "genisoimage", "genisoimage -quiet -udf -o out.bin tree", ArchiveType::kIso},
};

TEST(ToolFixtures, ArchivesMadeByTools) {
    for (const ToolCase& c : kToolCases) {
        if (!HaveTool(c.tool)) {
            // A missing tool fails the test instead of skipping the row silently, and the
            // remaining rows still run.
            ADD_FAILURE() << c.tool << " missing (deps/packages.txt)";
            continue;
        }
        // A new folder for each row keeps an out.bin from an earlier row from being taken for this
        // one's.
        TempDir dir;
        MakeInputs(dir);
        ASSERT_TRUE(RunIn(dir, c.command)) << c.name;
        const auto match = DetectFile(dir / "out.bin");
        ASSERT_TRUE(match) << c.name;
        EXPECT_EQ(match->type, c.type) << c.name << " got " << NameOf(match->type);
        EXPECT_EQ(match->offset, 0u) << c.name;
    }
}

// A self-extractor made the simple way: a real PE with the archive appended.
TEST(ToolFixtures, SelfExtractorsMadeWithCat) {
    const auto stub = kClamavSamples / "clam.exe";
    ASSERT_TRUE(std::filesystem::exists(stub)) << "clamav-testfiles missing";
    // The archive begins right after the stub, so the stub's size is the offset that detection
    // must report.
    const auto stub_size = static_cast<std::uint32_t>(std::filesystem::file_size(stub));
    for (const ToolCase& c : kToolCases) {
        // Only these four types are tried behind an executable; the table's other rows, such as
        // gzip and ISO, are passed over.
        if (c.type != ArchiveType::kZip && c.type != ArchiveType::kSevenZip &&
            c.type != ArchiveType::kArj && c.type != ArchiveType::kMsCab)
            continue;
        TempDir dir;
        MakeInputs(dir);
        ASSERT_TRUE(RunIn(dir, c.command)) << c.name;
        ASSERT_TRUE(RunIn(dir, "cat '" + stub.string() + "' out.bin > sfx.exe")) << c.name;
        const auto match = DetectFile(dir / "sfx.exe");
        ASSERT_TRUE(match) << c.name;
        EXPECT_EQ(match->type, c.type) << c.name << " got " << NameOf(match->type);
        EXPECT_EQ(match->offset, stub_size) << c.name;
    }
}

TEST(ToolFixtures, ExecutableAppendedToExecutable) {
    const auto exe = kClamavSamples / "clam.exe";
    const auto other = kClamavSamples / "clam-upx.exe";
    TempDir dir;
    // Three images in a row with sizes a, b and a: the embedded ones start at a and a + b.
    ASSERT_TRUE(RunIn(dir, "cat '" + exe.string() + "' '" + other.string() + "' '" + exe.string() +
                               "' > joined.exe"));
    const auto match = DetectFile(dir / "joined.exe");
    ASSERT_TRUE(match);
    // With no archive present, the first executable after the leading one is the match.
    EXPECT_EQ(match->type, ArchiveType::kEmbeddedExe);
    const auto first = std::filesystem::file_size(exe);
    const auto second = std::filesystem::file_size(other);
    EXPECT_EQ(match->offset, first);
    const std::vector<std::byte> bytes = ReadFile(dir / "joined.exe");
    const auto images = FindEmbeddedExecutables(SpanSource(ByteView(bytes)));
    // The image at offset 0 is the host and is not listed. An extent runs to the next image, or to
    // the end of the file for the last one, hence b and then a.
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].offset, first);
    EXPECT_EQ(images[0].extent, second);
    EXPECT_EQ(images[1].offset, first + second);
    EXPECT_EQ(images[1].extent, first);
}

TEST(ToolFixtures, NsisInstallersFromMakensis) {
    ASSERT_TRUE(HaveTool("makensis")) << "nsis missing (deps/packages.txt)";
    TempDir dir;
    MakeInputs(dir);
    // The single quotes stop the shell from expanding $TEMP, so the NSIS script receives it as
    // written.
    ASSERT_TRUE(RunIn(dir, "printf 'OutFile inst.exe\\nRequestExecutionLevel user\\nSection\\n"
                           "SetOutPath $TEMP\\nFile a.txt\\nSectionEnd\\n' > s.nsi && "
                           "makensis -V1 s.nsi"));
    const std::vector<std::byte> bytes = ReadFile(dir / "inst.exe");
    // The parser gets only the first window of bytes but the size of the whole file, which it
    // needs to place the end of the image and tell whether an overlay follows.
    const auto pe = ParsePe(ByteView(bytes).Clamp(0, limits::kWindowSize), bytes.size());
    ASSERT_TRUE(pe);
    const auto match = DetectArchive(SpanSource(ByteView(bytes)));
    ASSERT_TRUE(match);
    EXPECT_EQ(match->type, ArchiveType::kNsis);
    // The installer's data is the overlay, so detection and the PE parser must arrive at the same
    // offset by separate ways.
    EXPECT_EQ(match->offset, pe->image_end);
    // Checks the offset without relying on the parser: the installer data begins on a 512-byte
    // boundary.
    EXPECT_EQ(match->offset % 512, 0u);
}

TEST(ToolFixtures, ClamavSamples) {
    // Only the outer layer counts: a compressed tar is expected as gzip, and a compressed
    // executable as bzip2. The installer is an executable, yet its NSIS data decides the type.
    const std::map<std::string, ArchiveType> expected{
        {"clam.zip", ArchiveType::kZip},       {"clam.7z", ArchiveType::kSevenZip},
        {"clam.arj", ArchiveType::kArj},       {"clam.cab", ArchiveType::kMsCab},
        {"clam.chm", ArchiveType::kChm},       {"clam.tar.gz", ArchiveType::kGzip},
        {"clam.exe.bz2", ArchiveType::kBzip2}, {"clam-nsis.exe", ArchiveType::kNsis},
    };
    for (const auto& [name, type] : expected) {
        const auto match = DetectFile(kClamavSamples / name);
        ASSERT_TRUE(match) << name;
        EXPECT_EQ(match->type, type) << name << " got " << NameOf(match->type);
    }
    // Plain executables, documents and packed samples are no containers.
    for (const char* name : {"clam.exe", "clam-upx.exe", "clam-fsg.exe", "clam-mew.exe",
                             "clam.ole.doc", "clam.pdf", "clam.exe.rtf"})
        EXPECT_FALSE(DetectFile(kClamavSamples / name)) << name;
}

TEST(ToolFixtures, CpioArchivesOfEveryFormat) {
    ASSERT_TRUE(HaveTool("cpio"));
    // Covers both ASCII headers with and without checksum, the old octal one, and the binary one.
    for (const char* format : {"newc", "crc", "odc", "bin"}) {
        TempDir dir;
        MakeInputs(dir);
        ASSERT_TRUE(
            RunIn(dir, std::string("echo a.txt | cpio -o --quiet -H ") + format + " > out.cpio"));
        const std::vector<std::byte> bytes = ReadFile(dir / "out.cpio");
        // Lay the windows out as the object services do.
        const WindowPlan plan = PlanWindows(bytes.size());
        // The window has its full size and starts zeroed, so a short archive leaves zeros in front
        // of its right-aligned tail. An archive of 512 bytes would fill positions 65024 to 65535.
        std::vector<std::byte> window2(limits::kWindowSize);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(plan.tail_offset), plan.tail_length,
                    window2.begin() + plan.tail_position);
        // Head and tail overlap when the file is shorter than a window; both then hold the whole
        // archive.
        const ByteView head = ByteView(bytes).Clamp(0, plan.head_length);
        EXPECT_TRUE(IsCpioArchive(head, ByteView(window2))) << format;
        // DetectArchive does not report cpio, so code that wants to know about it must ask
        // IsCpioArchive separately.
        EXPECT_FALSE(DetectArchive(SpanSource(ByteView(bytes)))) << format;
    }
    // These samples add the big-endian binary form. IsCpioCandidate takes just one view, so no
    // second window is built for them.
    for (const char* name :
         {"clam.newc.cpio", "clam.odc.cpio", "clam.bin-le.cpio", "clam.bin-be.cpio"}) {
        const std::vector<std::byte> bytes = ReadFile(kClamavSamples / name);
        EXPECT_TRUE(IsCpioCandidate(ByteView(bytes))) << name;
    }
}

// Our parser against python3-pefile and file(1) on every real executable we have.
TEST(ToolFixtures, PeFactsAgreeWithPefile) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(kClamavSamples))
        if (entry.path().extension() == ".exe") files.push_back(entry.path());
    TempDir dir;
    ASSERT_TRUE(HaveTool("makensis")) << "nsis missing (deps/packages.txt)";
    ASSERT_TRUE(RunIn(
        dir, "printf 'OutFile inst.exe\\nSection\\nSectionEnd\\n' > s.nsi && makensis -V1 s.nsi"));
    files.push_back(dir / "inst.exe");
    // Guards against a sample folder with few executables, where the loop below would pass after
    // comparing almost nothing.
    ASSERT_GE(files.size(), 10u);
    // OXA_SOURCE_DIR must be a string literal, because it is joined to its neighbours at compile
    // time. One run of the script handles all the files.
    std::string command = "/usr/bin/python3 '" OXA_SOURCE_DIR "/tests/classify/pe_facts.py'";
    for (const auto& f : files)
        command += " '" + f.string() + "'";
    std::istringstream facts(oxa::test::RunShell(command).output);
    std::size_t compared = 0;
    std::string path;
    // The script's output is read as a path followed by six integers per file. Extraction stops at
    // whitespace, so the paths must not contain any.
    while (facts >> path) {
        // Signed, because a negative entry offset or overlay stands for "none" in the checks
        // below.
        long long machine, sections, magic, entry_rva, entry_offset, overlay;
        facts >> machine >> sections >> magic >> entry_rva >> entry_offset >> overlay;
        // Stops at a row that is cut short or not numeric, before its values are compared.
        ASSERT_TRUE(facts) << path;
        const std::vector<std::byte> bytes = ReadFile(path);
        const auto pe = ParsePe(ByteView(bytes).Clamp(0, limits::kWindowSize), bytes.size());
        ASSERT_TRUE(pe) << path << ": " << Describe(pe.error());
        EXPECT_EQ(pe->machine, machine) << path;
        EXPECT_EQ(pe->number_of_sections, sections) << path;
        EXPECT_EQ(pe->magic, magic) << path;
        EXPECT_EQ(pe->entry_point_rva, entry_rva) << path;
        // An entry offset that is negative or past the end has no counterpart to compare with, so
        // the check is left out for that file.
        if (entry_offset >= 0 && static_cast<std::uint64_t>(entry_offset) < bytes.size()) {
            EXPECT_EQ(pe->entry_point_offset, std::optional<std::uint64_t>(entry_offset)) << path;
        }
        // A file without an overlay is given its own size on both sides, so "no overlay" and an
        // offset can be compared as plain numbers.
        const std::uint64_t ours = pe->HasOverlay() ? pe->image_end : bytes.size();
        // pefile ignores the section table when it places the overlay; a tiny image whose
        // table ends after its last section's data (clam.exe) has no overlay for us.
        const std::uint64_t table_end = pe->section_table_offset + 40 * pe->sections.size();
        // Moves pefile's overlay up to the end of the section table when that lies later. With a
        // table at 0x178 and 3 sections, the table ends at 0x178 + 120 = 0x1F0, so an overlay
        // reported at 0x1C0 would be compared as 0x1F0.
        const std::uint64_t theirs =
            overlay < 0 ? bytes.size() : std::max<std::uint64_t>(overlay, table_end);
        EXPECT_EQ(ours, theirs) << path;
        const std::string kind = oxa::test::RunShell("file -b '" + path + "'").output;
        // file(1) starts its answer with "PE32+" for 64-bit images and "PE32" for the others. The
        // next check accepts both, as the shorter text is a prefix of the longer.
        EXPECT_EQ(kind.starts_with("PE32+"), pe->is64) << path << ": " << kind;
        EXPECT_TRUE(kind.starts_with("PE32")) << path << ": " << kind;
        ++compared;
    }
    // If the script fails or prints nothing, the loop does not run at all; this count turns that
    // into a failure.
    EXPECT_EQ(compared, files.size());
}

} // namespace
} // namespace oxa::classify
