// Recognition through the families table: every family's own archives, made by the peer tools
// at test time, are claimed by that family's sniffer and by no other one.
#include "ace_writer.h"
#include "core/families.h"
#include "oxa/test/command.h"
#include "oxa/test/scratch_folder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace oxa::unp {
namespace {

using Bytes = std::vector<std::byte>;

// Returns at most the first limit bytes. A file shorter than that makes the read fail, but gcount
// still holds what arrived, so the text is cut to it. A file that cannot be opened gives an empty
// result, which callers must check or compare.
Bytes ReadHead(const std::string& path, std::size_t limit = 4096) {
    std::ifstream in(path, std::ios::binary);
    std::string text(limit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(limit));
    text.resize(static_cast<std::size_t>(in.gcount()));
    Bytes out(text.size());
    std::memcpy(out.data(), text.data(), text.size());
    return out;
}

// Asks every registered family instead of stopping at the first match, so two sniffers that accept
// the same bytes show up as two entries. The order is that of the table.
std::vector<std::string_view> Claimants(std::span<const std::byte> head) {
    std::vector<std::string_view> out;
    for (const Family* family : RegisteredFamilies())
        if (family->sniff(head)) out.push_back(family->prefix);
    return out;
}

// One archive to make and the prefix expected to claim it. In the command, @OUT stands for the
// archive's path and @IN for the payload's.
struct ToolCase {
    std::string file;
    std::vector<std::string> command; // run in the scratch folder's payload
    std::string_view family;
};

class FamiliesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        payload_ = scratch_.File("payload.txt", std::string(3000, 'x') + "payload\n");
    }
    // Runs the case's tool and returns the path of the archive. A failing tool is only recorded
    // here, since a fatal assertion needs a void function; the caller's check for an empty head
    // stops the test if no file was made.
    std::string Make(const ToolCase& c) {
        std::vector<std::string> args;
        // A placeholder is replaced only when it is the whole argument. Inside a shell script it
        // would stay as text, so the shell cases pass both paths after the script, where sh -c
        // sees them as $0 and $1.
        for (const auto& arg : c.command)
            args.push_back(arg == "@OUT" ? scratch_ / c.file : arg == "@IN" ? payload_ : arg);
        const auto run = test::RunTool(args);
        EXPECT_EQ(run.status, 0) << c.file;
        return scratch_ / c.file;
    }
    test::ScratchFolder scratch_{"oxa-families"};
    std::string payload_;
};

TEST_F(FamiliesTest, EachArchiveIsClaimedByItsFamilyAlone) {
    const std::string sh = "sh";
    // Several formats share the ZIP7 prefix, among them tar, gzip, bzip2, ar and four cpio header
    // kinds. The tar case packs a system file and the CHM case copies an installed sample, so
    // neither uses the payload.
    const std::vector<ToolCase> cases = {
        {"a.zip", {"zip", "-jq", "@OUT", "@IN"}, "ZIP"},
        {"a.7z", {"7z", "a", "-bd", "-bso0", "@OUT", "@IN"}, "ZIP7"},
        {"a.arj", {"arj", "a", "-y", "-m1", "@OUT", "@IN"}, "ARJ"},
        {"a.tar", {"tar", "-cf", "@OUT", "-C", "/", "etc/hostname"}, "ZIP7"},
        {"a.gz", {sh, "-c", "gzip -c \"$0\" > \"$1\"", "@IN", "@OUT"}, "ZIP7"},
        {"a.bz2", {sh, "-c", "bzip2 -c \"$0\" > \"$1\"", "@IN", "@OUT"}, "ZIP7"},
        {"a.ar", {"ar", "rc", "@OUT", "@IN"}, "ZIP7"},
        {"a.ole", {"gsf", "createole", "@OUT", "@IN"}, "OLE"},
        {"newc.cpio",
         {sh, "-c", "echo \"$0\" | cpio -o -H newc --quiet > \"$1\"", "@IN", "@OUT"},
         "ZIP7"},
        {"crc.cpio",
         {sh, "-c", "echo \"$0\" | cpio -o -H crc --quiet > \"$1\"", "@IN", "@OUT"},
         "ZIP7"},
        {"odc.cpio",
         {sh, "-c", "echo \"$0\" | cpio -o -H odc --quiet > \"$1\"", "@IN", "@OUT"},
         "ZIP7"},
        {"bin.cpio",
         {sh, "-c", "echo \"$0\" | cpio -o -H bin --quiet > \"$1\"", "@IN", "@OUT"},
         "ZIP7"},
        {"a.cab", {"gcab", "-c", "@OUT", "@IN"}, "CABMS"},
        {"z.cab", {"gcab", "-cz", "@OUT", "@IN"}, "CABMS"},
        {"a.chm", {"cp", "/usr/share/clamav-testfiles/clam.chm", "@OUT"}, "CHM"},
    };
    for (const auto& c : cases) {
        const Bytes head = ReadHead(Make(c));
        ASSERT_FALSE(head.empty()) << c.file;
        // Comparing with a list of one entry checks two things at once: the expected family claims
        // the head, and no other does.
        EXPECT_EQ(Claimants(head), std::vector<std::string_view>{c.family}) << c.file;
        const Family* found = IdentifyFamily(head);
        ASSERT_NE(found, nullptr) << c.file;
        EXPECT_EQ(found->prefix, c.family) << c.file;
    }
}

TEST_F(FamiliesTest, CommittedAndWrittenArchives) {
    const std::string rar = OXA_RAR_FIXTURES;
    for (const char* name : {"rar4.rar", "rar4_unicode.rar", "rar5.rar", "rar5_solid.rar"})
        EXPECT_EQ(Claimants(ReadHead(rar + "/" + name)), std::vector<std::string_view>{"RAR"})
            << name;

    acetest::Entry entry;
    entry.name = "a.txt";
    entry.data = acetest::ToBytes("ace payload");
    // The braces form a span over the single entry. The archive stays in memory and is sniffed
    // whole, without the 4096-byte cut that files get.
    const Bytes archive = acetest::BuildArchive({&entry, 1});
    EXPECT_EQ(Claimants(archive), std::vector<std::string_view>{"ACE"});
}

TEST_F(FamiliesTest, OtherBytesAndShortHeadsAreClaimedByNone) {
    // The ELF text is split after its first byte because E is a hex digit and would otherwise join
    // the escape. Its length of 7 is one byte, three letters and three more bytes.
    const std::vector<std::string> others = {
        "",
        "MZ\x90",
        "plain text that is not an archive\n",
        std::string("\x7F"
                    "ELF\x02\x01\x01",
                    7),
        "PK",           // too short for a ZIP header
        "BZh0",         // not a block size
        "7z\xBC\xAF",   // a cut 7z signature
        "**ACE**",      // the signature, but not at its offset
        "\xD0\xCF\x11", // a cut compound-file signature
    };
    for (const auto& text : others) {
        const auto head = std::as_bytes(std::span(text.data(), text.size()));
        EXPECT_EQ(IdentifyFamily(head), nullptr) << text;
    }
}

TEST(FamiliesTable, EveryFamilyHasAPrefixAndATag) {
    std::vector<std::string_view> seen;
    for (const Family* family : RegisteredFamilies()) {
        EXPECT_FALSE(family->prefix.empty());
        EXPECT_FALSE(family->tag.empty());
        // The count runs before the prefix is added, so a repeated prefix is caught at its second
        // appearance. Tags only have to be non-empty.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), family->prefix), 0) << family->prefix;
        seen.push_back(family->prefix);
    }
    // Adding or removing a family means changing this number too.
    EXPECT_EQ(seen.size(), 11u);
}

} // namespace
} // namespace oxa::unp
