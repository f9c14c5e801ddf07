#include "oxa/platform/file.h"
#include "scratch.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oxa::platform {
namespace {

using test::ScratchFolder;

std::span<const std::byte> Bytes(std::string_view s) {
    return std::as_bytes(std::span(s.data(), s.size()));
}

std::string AsString(std::span<const std::byte> b) {
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

TEST(File, PositionalReadsAndWrites) {
    ScratchFolder scratch;
    auto file = OpenFile(scratch / "data", O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_TRUE(file) << file.error().message;
    ASSERT_TRUE(file->WriteAt(4, Bytes("world")));
    ASSERT_TRUE(file->WriteAt(0, Bytes("hey ")));
    EXPECT_EQ(file->Size().value(), 9u);

    std::byte buffer[16];
    auto n = file->ReadAt(4, buffer);
    ASSERT_TRUE(n);
    EXPECT_EQ(AsString(std::span(buffer, *n)), "world") << "short read at the end";
    EXPECT_EQ(file->ReadAt(9, buffer).value(), 0u);
    EXPECT_EQ(file->ReadAt(1000, buffer).value(), 0u);

    ASSERT_TRUE(file->Truncate(3));
    EXPECT_EQ(file->Size().value(), 3u);
    EXPECT_TRUE(file->Sync());
}

TEST(File, OffsetsPastTheKernelRangeAreRefused) {
    ScratchFolder scratch;
    test::WriteBytes(scratch / "f", "x");
    auto file = OpenForScan(scratch / "f");
    ASSERT_TRUE(file);
    std::byte buffer[4];
    const auto huge = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(file->ReadAt(huge, buffer).error().code, EINVAL);
    EXPECT_EQ(file->ReadAt(huge / 2 - 1, buffer).error().code, EINVAL) << "offset + size > max";
    EXPECT_EQ(file->WriteAt(huge, Bytes("x")).error().code, EINVAL);
    EXPECT_EQ(file->Truncate(huge).error().code, EINVAL);
}

TEST(File, MoveAndReleaseTransferTheDescriptor) {
    ScratchFolder scratch;
    test::WriteBytes(scratch / "f", "x");
    auto file = OpenForScan(scratch / "f");
    ASSERT_TRUE(file);
    const int fd = file->fd();
    File moved = std::move(*file);
    EXPECT_FALSE(file->valid());
    EXPECT_EQ(moved.fd(), fd);
    const int raw = moved.release();
    EXPECT_FALSE(moved.valid());
    EXPECT_EQ(::fcntl(raw, F_GETFD), FD_CLOEXEC) << "still open after release";
    ::close(raw);
}

TEST(OpenForScan, OpensRegularFilesReadyForBlockingReads) {
    ScratchFolder scratch;
    test::WriteBytes(scratch / "plain", "content");
    test::MakeSymlink("plain", scratch / "link");
    for (const char* name : {"plain", "link"}) {
        auto file = OpenForScan(scratch / name);
        ASSERT_TRUE(file) << file.error().message;
        EXPECT_GE(file->fd(), 3);
        EXPECT_EQ(::fcntl(file->fd(), F_GETFL) & O_NONBLOCK, 0) << "O_NONBLOCK is cleared";
        EXPECT_EQ(::fcntl(file->fd(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
        std::byte buffer[16];
        EXPECT_EQ(AsString(std::span(buffer, file->ReadAt(0, buffer).value())), "content");
    }
    EXPECT_EQ(Identity(*OpenForScan(scratch / "link")).value(),
              Identity(scratch / "plain").value());
}

TEST(OpenForScan, RefusesEverythingButRegularFiles) {
    ScratchFolder scratch;
    test::MakeFifo(scratch / "fifo"); // no writer: reading it would block forever
    test::MakeSocket(scratch / "sock");
    test::MakeFolder(scratch / "dir");
    test::MakeSymlink("fifo", scratch / "fifo-link");
    test::MakeSymlink("dir", scratch / "dir-link");
    test::MakeSymlink("missing", scratch / "dangling");
    test::MakeSymlink("loop-b", scratch / "loop-a");
    test::MakeSymlink("loop-a", scratch / "loop-b");
    const std::string tooLong = scratch.path() + "/" + std::string(PATH_MAX, 'n');
    const struct {
        std::string path;
        int code;
        const char* says;
    } cases[] = {
        {scratch / "fifo", kErrNotRegularFile, "FIFO"},
        {scratch / "sock", kErrNotRegularFile, "socket"},
        {"/dev/null", kErrNotRegularFile, "character device"},
        {scratch / "dir", kErrNotRegularFile, "folder"},
        {scratch / "fifo-link", kErrNotRegularFile, "FIFO"},
        {scratch / "dir-link", kErrNotRegularFile, "folder"},
        {scratch / "dangling", ENOENT, "No such file"},
        {scratch / "loop-a", ELOOP, "Too many levels of symbolic links"},
        {scratch / "missing", ENOENT, "No such file"},
        {tooLong, ENAMETOOLONG, "File name too long"},
    };
    for (const auto& c : cases) {
        auto file = OpenForScan(c.path);
        ASSERT_FALSE(file) << c.path;
        EXPECT_EQ(file.error().code, c.code) << c.path;
        EXPECT_NE(file.error().message.find(c.says), std::string::npos) << file.error().message;
        EXPECT_LT(file.error().message.size(), 1000u) << "long paths are shortened";
    }
}

TEST(OpenForScan, WritableRefusesSymlinks) {
    ScratchFolder scratch;
    test::WriteBytes(scratch / "plain", "content");
    test::MakeSymlink("plain", scratch / "link");
    EXPECT_TRUE(OpenForScan(scratch / "plain", true));
    auto viaLink = OpenForScan(scratch / "link", true);
    ASSERT_FALSE(viaLink);
    EXPECT_EQ(viaLink.error().code, ELOOP);
}

TEST(OpenForScan, OddNamesOpenAndShowEscapedInMessages) {
    ScratchFolder scratch;
    const std::string odd = scratch / "new\nline\x01\xff\xc3.bin";
    test::WriteBytes(odd, "x");
    EXPECT_TRUE(OpenForScan(odd));
    auto missing = OpenForScan(odd + "-gone");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message.find('\n'), std::string::npos);
    EXPECT_NE(missing.error().message.find("new\\x0aline\\x01\\xff\\xc3.bin-gone"),
              std::string::npos)
        << missing.error().message;
}

TEST(OpenForScan, DescriptorStaysAboveStandardStreams) {
    ScratchFolder scratch;
    test::WriteBytes(scratch / "f", "x");
    const int savedStdin = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    ASSERT_GE(savedStdin, 0);
    ::close(STDIN_FILENO);
    auto scanned = OpenForScan(scratch / "f");
    auto other = OpenFile(scratch / "f", O_RDONLY);
    const bool slotStillFree = ::fcntl(STDIN_FILENO, F_GETFD) < 0;
    ::dup2(savedStdin, STDIN_FILENO);
    ::close(savedStdin);
    ASSERT_TRUE(scanned);
    ASSERT_TRUE(other);
    EXPECT_GE(scanned->fd(), 3);
    EXPECT_GE(other->fd(), 3);
    EXPECT_TRUE(slotStillFree);
}

TEST(FileAttributes, ExistsDeleteAndReadOnly) {
    ScratchFolder scratch;
    test::WriteBytes(scratch / "f", "x");
    test::MakeFolder(scratch / "d");
    test::MakeFifo(scratch / "p");
    EXPECT_TRUE(FileExists(scratch / "f"));
    EXPECT_FALSE(FileExists(scratch / "d"));
    EXPECT_FALSE(FileExists(scratch / "p"));
    EXPECT_FALSE(FileExists(scratch / "none"));
    EXPECT_TRUE(FolderExists(scratch / "d"));
    EXPECT_FALSE(FolderExists(scratch / "f"));

    ::chmod((scratch / "f").c_str(), 0664);
    EXPECT_FALSE(IsReadOnly(scratch / "f").value());
    ASSERT_TRUE(SetReadOnly(scratch / "f", true));
    EXPECT_TRUE(IsReadOnly(scratch / "f").value());
    struct stat st {};
    ::stat((scratch / "f").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    ASSERT_TRUE(SetReadOnly(scratch / "f", false));
    ::stat((scratch / "f").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0644u) << "only the owner gets write back";
    EXPECT_EQ(IsReadOnly(scratch / "none").error().code, ENOENT);

    EXPECT_EQ(DeleteFile(scratch / "d").error().code, EISDIR);
    EXPECT_EQ(DeleteFile(scratch / "none").error().code, ENOENT);
    ASSERT_TRUE(DeleteFile(scratch / "f"));
    EXPECT_FALSE(FileExists(scratch / "f"));
}

TEST(ReadWholeFile, ReadsUpToTheCap) {
    ScratchFolder scratch;
    const std::string content(100000, 'z'); // more than one internal chunk
    test::WriteBytes(scratch / "f", content);
    auto all = ReadWholeFile(scratch / "f", content.size());
    ASSERT_TRUE(all) << all.error().message;
    EXPECT_EQ(AsString(*all), content);
    auto capped = ReadWholeFile(scratch / "f", content.size() - 1);
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error().code, kErrTooLarge);
    test::WriteBytes(scratch / "empty", "");
    EXPECT_TRUE(ReadWholeFile(scratch / "empty", 0).value().empty());
    test::MakeFifo(scratch / "fifo");
    EXPECT_EQ(ReadWholeFile(scratch / "fifo", 10).error().code, kErrNotRegularFile);
}

TEST(WildcardMatch, CaseInsensitiveStarAndQuestionMark) {
    const struct {
        const char *pattern, *name;
        bool match;
    } cases[] = {
        {"*", "anything", true},
        {"*", "", true},
        {"*.txt", "a.TXT", true},
        {"*.txt", "a.txt.bak", false},
        {"*.*", "readme", true},
        {"*.*", "a.b", true},
        {"?.txt", "a.txt", true},
        {"?.txt", "ab.txt", false},
        {"?.txt", "\xC3\xA9.txt", true}, // one character, two bytes
        {"?.txt", "\xFF.txt", true},     // one undecodable byte
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"AVP*.AVC", "avp123.avc", true},
        {"", "", true},
        {"", "a", false},
        {"a", "A", true},
        {"\xC3\xA9", "\xC3\x89", false}, // ASCII only
    };
    for (const auto& c : cases)
        EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST(FindFiles, RegularFilesSortedByteWise) {
    ScratchFolder scratch;
    for (const char* name : {"b.TXT", "a.txt", "C.Txt", "readme", "n\n.txt", "\xff.txt"})
        test::WriteBytes(scratch / name, "x");
    test::MakeFolder(scratch / "dir.txt");
    test::MakeFifo(scratch / "fifo.txt");
    test::MakeSymlink("a.txt", scratch / "link.txt");
    test::MakeSymlink("dir.txt", scratch / "dirlink.txt");
    test::MakeSymlink("nowhere", scratch / "dangling.txt");

    using Names = std::vector<std::string>;
    EXPECT_EQ(FindFiles(scratch.path(), "*.txt").value(),
              (Names{"C.Txt", "a.txt", "b.TXT", "link.txt", "n\n.txt", "\xff.txt"}));
    EXPECT_EQ(FindFiles(scratch.path(), "?.TXT").value(),
              (Names{"C.Txt", "a.txt", "b.TXT", "\xff.txt"}));
    EXPECT_EQ(FindFiles(scratch.path(), "*.*").value().size(), 7u) << "readme included";
    EXPECT_TRUE(FindFiles(scratch.path(), "*.exe").value().empty());
    EXPECT_EQ(FindFiles(scratch / "none", "*").error().code, ENOENT);
    EXPECT_EQ(FindFiles(scratch / "a.txt", "*").error().code, ENOTDIR);
}

TEST(Printable, EscapesWhatCouldBreakALogLine) {
    EXPECT_EQ(Printable("plain/name.txt"), "plain/name.txt");
    EXPECT_EQ(Printable("a\nb\tc\x7f"), "a\\x0ab\\x09c\\x7f");
    EXPECT_EQ(Printable("back\\slash"), "back\\x5cslash");
    EXPECT_EQ(Printable("caf\xC3\xA9 \xE9"), "caf\xC3\xA9 \\xe9");
    EXPECT_EQ(Printable("\xED\xA0\x80"), "\\xed\\xa0\\x80");
    const std::string shown = Printable(std::string(5000, 'a') + "END");
    EXPECT_LT(shown.size(), 600u);
    EXPECT_NE(shown.find("[...]"), std::string::npos);
    EXPECT_EQ(shown.substr(shown.size() - 3), "END");
}

} // namespace
} // namespace oxa::platform
