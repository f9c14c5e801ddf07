// The tar member layout field by field, the octal fields, and the sizes and refusals of
// TarAppendFile.
#include "dump_test_support.h"
#include "tar_append.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace oxa::engine::dump {
namespace {

std::string Field(const TarHeader& header, std::size_t offset, std::size_t width) {
    return std::string(reinterpret_cast<const char*>(header.data()) + offset, width);
}

TEST(OctalField, PadsAndCuts) {
    struct Case {
        std::uint64_t value;
        std::size_t width;
        const char* expected;
    };
    const Case cases[] = {
        {100, 11, "00000000144"},
        {0, 7, "0000000"},
        {511, 3, "777"},
        {512, 3, "100"} /* first three of "1000" */,
        {8589934591ull, 11, "77777777777"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OctalField(c.value, c.width), c.expected) << c.value;
}

TEST(TarHeader, EveryFieldOfA100ByteMember) {
    const TarHeader header = MakeTarHeader("member.bin", 100);
    EXPECT_EQ(Field(header, 0, 11), std::string("member.bin\0", 11));
    EXPECT_EQ(Field(header, 100, 8), std::string("000644 \0", 8));
    EXPECT_EQ(Field(header, 108, 16), std::string(16, '\0'));
    EXPECT_EQ(Field(header, 124, 12), std::string("00000000144\0", 12));
    EXPECT_EQ(Field(header, 136, 12), std::string("06071603740\0", 12));
    EXPECT_EQ(Field(header, 156, 1), "0");
    EXPECT_EQ(Field(header, 157, 100), std::string(100, '\0'));
    EXPECT_EQ(Field(header, 257, 8), std::string("ustar  \0", 8));
    EXPECT_EQ(Field(header, 265, 247), std::string(247, '\0'));
    EXPECT_EQ(Field(header, 11, 89), std::string(89, '\0'));

    unsigned sum = 0;
    for (std::size_t i = 0; i < header.size(); ++i) {
        sum += (i >= 148 && i < 156) ? 0x20u : std::to_integer<unsigned>(header[i]);
    }
    EXPECT_EQ(Field(header, 148, 8), OctalField(sum, 7) + std::string(1, '\0'));
}

TEST(TarHeader, LongNamesKeepTheirFirst99Bytes) {
    const std::string name(150, 'n');
    const TarHeader header = MakeTarHeader(name, 1);
    EXPECT_EQ(Field(header, 0, 100), std::string(99, 'n') + std::string(1, '\0'));
}

class TarAppendTest : public ::testing::Test {
  protected:
    std::string Path(const std::string& name) const { return folder_.path() + "/" + name; }
    oxa::test::ScratchFolder folder_;
};

TEST_F(TarAppendTest, DataIsPaddedToWholeBlocks) {
    struct Case {
        std::size_t size;
        std::size_t archiveSize;
    };
    const Case cases[] = {
        {1, 1024}, {100, 1024}, {512, 1024}, {513, 512 + 1024}, {5000, 512 + 5120}};
    for (const auto& c : cases) {
        const std::string member = Path(std::string("m") + std::to_string(c.size));
        const std::string archive = member + ".tar";
        const std::string bytes = test::Pattern(c.size, static_cast<unsigned>(c.size));
        oxa::test::WriteText(member, bytes);
        ASSERT_TRUE(TarAppendFile(archive, member)) << c.size;
        const std::string written = oxa::test::ReadText(archive);
        ASSERT_EQ(written.size(), c.archiveSize) << c.size;
        EXPECT_EQ(written.substr(512, c.size), bytes);
        EXPECT_EQ(written.substr(512 + c.size), std::string(c.archiveSize - 512 - c.size, '\0'));
        EXPECT_EQ(written.substr(124, 11), OctalField(c.size, 11));
        EXPECT_EQ(written.substr(0, member.size() - folder_.path().size() - 1),
                  std::string("m") + std::to_string(c.size))
            << "the name has no folder";
    }
}

TEST_F(TarAppendTest, AppendingExtendsAndNamesCanBeChosen) {
    oxa::test::WriteText(Path("a"), "first");
    oxa::test::WriteText(Path("b"), "second");
    ASSERT_TRUE(TarAppendFile(Path("x.tar"), Path("a")));
    ASSERT_TRUE(TarAppendFile(Path("x.tar"), Path("b"), "chosen"));
    EXPECT_EQ(oxa::test::ReadText(Path("x.tar")).size(), 2048u);
    EXPECT_EQ(oxa::test::RunShell("tar -tf " + Path("x.tar") + " 2>&1").output, "a\nchosen\n");
}

TEST_F(TarAppendTest, RefusedMembersWriteNothing) {
    // Missing: the archive is not even created.
    EXPECT_FALSE(TarAppendFile(Path("missing.tar"), Path("nothing-here")));
    EXPECT_FALSE(std::filesystem::exists(Path("missing.tar")));
    // Empty, and 64 MB exactly (sparse): the archive is opened, nothing is written.
    oxa::test::WriteText(Path("empty"), "");
    EXPECT_FALSE(TarAppendFile(Path("empty.tar"), Path("empty")));
    EXPECT_EQ(std::filesystem::file_size(Path("empty.tar")), 0u);
    oxa::test::WriteText(Path("big"), "");
    std::filesystem::resize_file(Path("big"), 67'108'864);
    EXPECT_FALSE(TarAppendFile(Path("big.tar"), Path("big")));
    EXPECT_EQ(std::filesystem::file_size(Path("big.tar")), 0u);
    std::filesystem::resize_file(Path("big"), 67'108'863);
    EXPECT_TRUE(TarAppendFile(Path("big.tar"), Path("big")))
        << "one byte under the bound is packed";
    // A folder or FIFO is no member.
    std::filesystem::create_directory(Path("dir"));
    EXPECT_FALSE(TarAppendFile(Path("dir.tar"), Path("dir")));
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(TarAppendFile(Path("fifo.tar"), Path("fifo")));
    // An archive that cannot be opened gets nothing.
    oxa::test::WriteText(Path("ok"), "data");
    EXPECT_FALSE(TarAppendFile(Path("no-such-folder/x.tar"), Path("ok")));
}

} // namespace
} // namespace oxa::engine::dump
