// Mounted volumes: the mountinfo parser, which mounts count as drives, and the folder helpers
// the drive tree lists with.
#include "oxa/platform/file.h"
#include "oxa/platform/volumes.h"
#include "scratch.h"

#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>

namespace oxa::platform {
namespace {

using test::MakeFolder;
using test::MakeSymlink;
using test::ScratchFolder;
using test::WriteBytes;

// Lines as the kernel writes them (proc(5)), optional fields and escapes included.
constexpr std::string_view kSample =
    "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n"
    "23 22 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
    "40 22 8:1 / /boot/efi rw,relatime shared:30 - vfat /dev/sda1 rw,fmask=0077\n"
    "41 22 11:0 / /media/cd\\040rom ro,relatime shared:31 master:2 - iso9660 /dev/sr0 ro\n"
    "42 22 0:50 / /mnt/share rw - nfs4 server:/export rw,vers=4.2\n"
    "43 22 8:2 /var/lib/x /etc/hosts rw - ext4 /dev/sda2 rw\n"
    "44 22 7:3 / /snap/core/1 ro - squashfs /dev/loop3 ro\n"
    "45 22 252:0 / /mnt/swapcache rw - ext2 /dev/zram0 rw\n"
    "46 22 0:22 / /run rw - tmpfs tmpfs rw\n";

// The sample's lines carry zero, one or two optional fields, so the " - " separator, not a fixed
// column, has to tell the parser where the type begins. Entry 3 is checked in detail because it
// has two such fields and an escaped blank at once.
TEST(MountInfo, ParsesFieldsOptionalTagsAndEscapes) {
    const MountInfo info = ParseMountInfo(kSample);
    ASSERT_EQ(info.entries.size(), 9u);
    EXPECT_EQ(info.skippedLines, 0u);
    const MountEntry& cd = info.entries[3];
    EXPECT_EQ(cd.mountId, 41u);
    EXPECT_EQ(cd.parentId, 22u);
    EXPECT_EQ(cd.major, 11u);
    EXPECT_EQ(cd.minor, 0u);
    EXPECT_EQ(cd.mountPoint, "/media/cd rom"); // \040 is a blank
    EXPECT_EQ(cd.fsType, "iso9660");           // after two optional fields
    EXPECT_EQ(cd.source, "/dev/sr0");
    // This mount shows a folder inside the file system rather than its top. ClassifyMount needs
    // root kept apart from mountPoint to tell such a bind from a drive.
    EXPECT_EQ(info.entries[5].root, "/var/lib/x");
}

// Each bad line goes in front of the whole good sample. One skipped line together with nine
// entries shows that the damage is counted and that parsing picks up again at the next line.
TEST(MountInfo, MalformedLinesAreSkippedNotFatal) {
    const std::string_view cases[] = {
        "1 2 8:1 / /a rw shared:1 ext4 /dev/sda1 rw", // no "-" separator
        "x 2 8:1 / /a rw - ext4 /dev/sda1 rw",        // id not a number
        "1 2 81 / /a rw - ext4 /dev/sda1 rw",         // device without ':'
        "1 2 8:1 / /a rw -",                          // nothing after the separator
        "1 2 8:99999999999 / /a rw - ext4 /dev/x rw", // minor overflows 32 bits
        "1 2",                                        // cut short
    };
    for (const auto line : cases) {
        const MountInfo info = ParseMountInfo(std::string(line) + "\n" + std::string(kSample));
        EXPECT_EQ(info.skippedLines, 1u) << line;
        EXPECT_EQ(info.entries.size(), 9u) << line;
    }
}

TEST(MountInfo, FormattedLineParsesBack) {
    // The mount point holds a blank, a backslash, a tab and a newline. Written raw, the blank or
    // tab could split a field, the newline would split the line, and the backslash could be taken
    // for an escape.
    MountEntry entry{7, 1, 8, 17, "/", "/mnt/a b\\c\td\ne", "ext4", "/dev/sdb1"};
    const MountInfo info = ParseMountInfo(FormatMountInfoLine(entry));
    ASSERT_EQ(info.entries.size(), 1u);
    EXPECT_EQ(info.entries[0], entry);
}

TEST(MountInfo, ThisProcessesMountInfoParsesCleanly) {
    auto bytes = ReadWholeFile("/proc/self/mountinfo", 16u << 20);
    ASSERT_TRUE(bytes.has_value());
    // The view points into bytes, so the buffer has to stay alive while the parser reads it.
    const MountInfo info =
        ParseMountInfo({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
    // The running kernel's own table can hold line forms that the sample lacks; one the parser
    // can't read would be counted here.
    EXPECT_EQ(info.skippedLines, 0u);
    EXPECT_TRUE(std::any_of(info.entries.begin(), info.entries.end(),
                            [](const MountEntry& e) { return e.mountPoint == "/"; }));
}

TEST(MountInfo, ClassifiesDrives) {
    const MountInfo info = ParseMountInfo(kSample);
    struct Case {
        // An index into info.entries, which matches the position in kSample only while no sample
        // line is skipped. A line inserted in the middle of kSample shifts these numbers and the
        // ones the parsing test uses.
        std::size_t line;
        bool removable;
        DriveType expected;
    };
    const Case cases[] = {
        {0, false, DriveType::Fixed},    {1, false, DriveType::Unknown}, // proc
        {2, true, DriveType::Removable}, {3, true, DriveType::CdRom},    // optical wins
        {4, false, DriveType::Remote},   {5, false, DriveType::Unknown}, // bind of a folder
        {6, false, DriveType::Unknown},  {7, false, DriveType::RamDisk}, // snap image, zram
        {8, false, DriveType::Unknown},                                  // tmpfs
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyMount(info.entries[c.line], c.removable), c.expected) << c.line;
}

TEST(MountInfo, UdevLabelEscapesDecode) {
    EXPECT_EQ(DecodeUdevName("My\\x20Disk"), "My Disk");
    // An escape takes exactly two hex digits of either case: in "\x2fb" the digits 2f give "/" and
    // the b stays a letter, although it is a hex digit too.
    EXPECT_EQ(DecodeUdevName("a\\x2fb\\x5C"), "a/b\\");
    EXPECT_EQ(DecodeUdevName("cut\\x2"), "cut\\x2"); // incomplete escape stays
    EXPECT_EQ(DecodeUdevName("\\xzz"), "\\xzz");
}

TEST(Volumes, ListingAnswersWithoutError) {
    // The result depends on the machine, so only rules that hold for each listed volume are
    // checked. An empty list passes.
    auto volumes = ListVolumes();
    ASSERT_TRUE(volumes.has_value()) << volumes.error().message;
    for (const auto& v : *volumes) {
        EXPECT_NE(v.type, DriveType::Unknown) << v.mountPoint;
        EXPECT_FALSE(v.mountPoint.empty());
    }
}

TEST(Folders, SubfoldersSkipFilesAndSymlinks) {
    ScratchFolder scratch;
    MakeFolder(scratch / "b");
    MakeFolder(scratch / ".hidden");
    WriteBytes(scratch / "file", "x");
    MakeSymlink(scratch / "b", scratch / "link");
    auto names = ListSubfolders(scratch.path());
    ASSERT_TRUE(names.has_value());
    // Sorted so that the check doesn't depend on the order of the listing; "." comes before "b" in
    // byte order.
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{".hidden", "b"}));
    // Listing something that isn't a folder is an error, not an empty list.
    EXPECT_FALSE(ListSubfolders(scratch / "file").has_value());
}

TEST(Folders, ReadinessAndCurrentFolder) {
    ScratchFolder scratch;
    EXPECT_TRUE(VolumeReady(scratch.path()));
    EXPECT_FALSE(VolumeReady(scratch / "missing"));
    // The current folder belongs to the whole process, so it is saved here and put back at the
    // end, before the scratch folder goes away.
    auto before = CurrentFolder();
    ASSERT_TRUE(before.has_value());
    ASSERT_TRUE(ChangeCurrentFolder(scratch.path()).has_value());
    EXPECT_EQ(CurrentFolder().value_or(""), scratch.path());
    auto missing = ChangeCurrentFolder(scratch / "missing");
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(MeansVolumeGone(missing.error()));
    // A refused folder still exists, so EACCES must not be taken for a volume that has gone.
    EXPECT_FALSE(MeansVolumeGone(Error{EACCES, "x"}));
    ASSERT_TRUE(ChangeCurrentFolder(*before).has_value());
}

} // namespace
} // namespace oxa::platform
