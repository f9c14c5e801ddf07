// The drive and folder tree's model over temporary folders posing as volumes.
#include "controls/file_tree.h"
#include "oxa/test/scratch_folder.h"
#include "tree_host.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace oxa::gui {
namespace {

namespace fs = std::filesystem;
using platform::DriveType;
using platform::Volume;

std::vector<std::string> ChildTexts(const FileNode& node) {
    std::vector<std::string> out;
    for (const auto& c : node.children)
        out.push_back(c->text);
    return out;
}

FileNode& Child(FileNode& node, std::string_view text) {
    for (auto& c : node.children)
        if (c->text == text) return *c;
    ADD_FAILURE() << "no child " << text << " under " << node.text;
    return node;
}

class FileTreeTest : public ::testing::Test {
  protected:
    FileTreeTest() : tree_(host_) {
        // Drive 1: A/{A1/deep, A2/A2x}, B, a, b, .git and a file; drive 2 empty.
        for (const char* dir : {"A/A1/deep", "A/A2/A2x", "B", "a", "b", ".git/objects"})
            fs::create_directories(fs::path(disk_.path()) / dir);
        std::ofstream(disk_ / "file.txt") << "x";
        host_.volumes = {{disk_.path(), "/dev/sdz1", "Data (x:) disk", DriveType::Fixed},
                         {other_.path(), "/dev/sr9", "ignored", DriveType::CdRom}};
        tree_.SetEvents(
            {[this] { log_ += 'C'; }, [this] { log_ += 'S'; }, [this] { log_ += 'I'; }});
        tree_.ReloadDrives();
    }
    FileNode& Drive() { return *tree_.root().children.at(0); }
    FileNode& A() { return Child(Drive(), "A"); }

    test::ScratchVolumesHost host_;
    oxa::test::ScratchFolder disk_{"oxa-tree"};
    oxa::test::ScratchFolder other_{"oxa-tree"};
    FileTree tree_;
    std::string log_;
};

TEST_F(FileTreeTest, DrivesShowLabelAndMountPoint) {
    ASSERT_EQ(tree_.root().children.size(), 2u);
    EXPECT_EQ(Drive().text, "Data (x:) disk (" + disk_.path() + ")");
    EXPECT_EQ(Drive().data, 3u); // fixed, nothing else
    EXPECT_EQ(Drive().level, 1);
    // Optical and removable drives are not asked for a label.
    EXPECT_EQ(tree_.root().children[1]->text, " (" + other_.path() + ")");
    EXPECT_EQ(tree_.root().children[1]->data, 5u);
    // Invalidation is held back while the drives are rebuilt: one repaint, then the change.
    EXPECT_EQ(log_, "IC");
}

TEST_F(FileTreeTest, OpeningListsSortedVisibleFoldersAndLooksAhead) {
    tree_.Open(Drive());
    EXPECT_EQ(ChildTexts(Drive()), (std::vector<std::string>{"A", "B", "a", "b"}));
    EXPECT_TRUE(Drive().listed());
    EXPECT_TRUE(Drive().expanded);
    // Every child was listed one level ahead; grandchildren were not.
    for (const auto& child : Drive().children)
        EXPECT_TRUE(child->listed()) << child->text;
    EXPECT_EQ(ChildTexts(A()), (std::vector<std::string>{"A1", "A2"}));
    EXPECT_FALSE(Child(A(), "A1").listed());
    EXPECT_EQ(Child(A(), "A1").level, 3);
    // A node is listed once, however often it is opened.
    const auto asked = host_.listed.size();
    tree_.Close(Drive());
    tree_.Open(Drive());
    EXPECT_EQ(host_.listed.size(), asked);
}

TEST_F(FileTreeTest, VolumeNotReadyListsNothingUntilItIs) {
    host_.gone.insert(disk_.path());
    EXPECT_FALSE(tree_.ExpandFolder(Drive()));
    EXPECT_FALSE(Drive().listed());
    EXPECT_TRUE(Drive().children.empty());
    host_.gone.clear();
    tree_.Open(Drive());
    EXPECT_EQ(Drive().children.size(), 4u);
}

TEST_F(FileTreeTest, PathsComeFromTheStoredMountPointNotTheText) {
    tree_.Open(Drive());
    tree_.Open(A());
    EXPECT_EQ(tree_.NodePath(Drive()), disk_.path());
    EXPECT_EQ(tree_.NodePath(Child(A(), "A2")), disk_ / "A/A2");
}

// The selection steps applied in order, then the marks expected on every node named.
struct SelectionCase {
    const char* name;
    std::vector<std::string> clicks; // "" is the drive, "A/A2" a folder below it
    std::vector<std::string> selected;
    bool drivePartly;
};

TEST_F(FileTreeTest, SelectionRules) {
    const SelectionCase cases[] = {
        {"folder marks its drive partly", {"A"}, {"A"}, true},
        {"folder under a selected one clears it", {"A", "A/A1"}, {"A/A1"}, true},
        {"folder clears its whole subtree, last child's descendants too",
         {"A/A1/deep", "A/A2/A2x", "A"},
         {"A"},
         true},
        {"deselecting the last folder clears the partial mark", {"A", "A"}, {}, false},
        {"another folder keeps the partial mark", {"A", "B", "A"}, {"B"}, true},
        {"partly drive: first click clears it and selects nothing", {"A", ""}, {}, false},
        {"partly drive: second click selects it", {"A", "", ""}, {""}, false},
        {"folder under a selected drive unselects the drive", {"", "B"}, {"B"}, true},
        {"drive clears its folders", {"B", "A/A2", "", ""}, {""}, false},
    };
    for (const auto& c : cases) {
        tree_.ReloadDrives();
        tree_.Open(Drive());
        tree_.Open(A());
        tree_.Open(Child(A(), "A1"));
        tree_.Open(Child(A(), "A2"));
        for (const auto& click : c.clicks) {
            FileNode* node = &Drive();
            std::string rest = click;
            while (!rest.empty()) {
                const auto slash = rest.find('/');
                node = &Child(*node, rest.substr(0, slash));
                rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
            }
            tree_.ToggleSelection(*node);
        }
        std::vector<std::string> expected;
        for (const auto& s : c.selected)
            expected.push_back(s.empty() ? disk_.path() : disk_ / s);
        EXPECT_EQ(tree_.SelectedPaths(), expected) << c.name;
        EXPECT_EQ(Drive().partly(), c.drivePartly) << c.name;
    }
}

TEST_F(FileTreeTest, SelectionFiresSelectThenChange) {
    tree_.Open(Drive());
    log_.clear();
    tree_.ToggleSelection(A());
    EXPECT_EQ(log_, "ISC");
    tree_.ClearSelection();
    EXPECT_TRUE(tree_.SelectedPaths().empty());
    EXPECT_FALSE(Drive().partly());
}

TEST_F(FileTreeTest, SetDirectoryChangesOnceAndNormalises) {
    tree_.Open(Drive());
    log_.clear();
    EXPECT_TRUE(tree_.SetDirectory(disk_ / "A/"));
    EXPECT_EQ(tree_.directory(), disk_ / "A");
    EXPECT_EQ(host_.current, disk_ / "A");
    EXPECT_EQ(log_, "C");
    EXPECT_FALSE(tree_.SetDirectory(disk_ / "A")); // already current
    EXPECT_FALSE(tree_.SetDirectory(""));
    EXPECT_TRUE(tree_.SetDirectory("A1")); // relative to the current folder
    EXPECT_EQ(host_.current, disk_ / "A/A1");
}

TEST_F(FileTreeTest, FailedChangeKeepsTheDriveUnlessTheVolumeIsGone) {
    struct Case {
        const char* name;
        int error;
        bool volumeGone;
        std::size_t driveChildren; // after the failure
        bool listed;
    };
    const Case cases[] = {
        {"no permission changes nothing", EACCES, false, 4, true},
        {"folder vanished: only its node goes", ENOENT, false, 3, true},
        {"volume gone: the drive is listed afresh later", EIO, true, 0, false},
    };
    for (const auto& c : cases) {
        host_.gone.clear();
        tree_.ReloadDrives();
        tree_.Open(Drive());
        tree_.ToggleSelection(Child(Drive(), "B"));
        host_.changeFailures = {{disk_ / "A", c.error}};
        FileNode& a = A();
        if (c.volumeGone) host_.gone.insert(disk_.path());
        EXPECT_FALSE(tree_.SetDirectory(tree_.NodePath(a))) << c.name;
        EXPECT_EQ(Drive().children.size(), c.driveChildren) << c.name;
        EXPECT_EQ(Drive().listed(), c.listed) << c.name;
        EXPECT_NE(tree_.directory(), disk_ / "A") << c.name;
        if (!c.volumeGone) {
            EXPECT_EQ(tree_.SelectedPaths(), std::vector{disk_ / "B"}) << c.name;
        }
    }
}

TEST(RowHitTest, SixteenPixelColumnsPerLevel) {
    struct Case {
        int level, x, width;
        RowHit expected;
    };
    const Case cases[] = {
        {1, 0, 100, RowHit::OpenOrClose},      {1, 16, 100, RowHit::OpenOrClose},
        {1, 17, 100, RowHit::ToggleSelection}, {1, 117, 100, RowHit::ToggleSelection},
        {1, 118, 100, RowHit::Nothing},        {3, 31, 100, RowHit::Nothing},
        {3, 32, 100, RowHit::OpenOrClose},     {3, 48, 100, RowHit::OpenOrClose},
        {3, 49, 100, RowHit::ToggleSelection},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HitTestRow(c.level, c.x, c.width), c.expected) << c.level << "," << c.x;
}

} // namespace
} // namespace oxa::gui
