// The drive tree widget, offscreen: the pixel columns of a click, and input that must do
// nothing.
#include "controls/file_view.h"
#include "oxa/test/scratch_folder.h"
#include "tree_host.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>

namespace oxa::gui {
namespace {

class FileViewTest : public ::testing::Test {
  protected:
    FileViewTest() {
        for (const char* dir : {"Docs/Old", "Music", "Pictures"})
            std::filesystem::create_directories(std::filesystem::path(disk_.path()) / dir);
        auto host = std::make_unique<test::ScratchVolumesHost>();
        host->volumes = {{disk_.path(), "/dev/sdz1", "Data", platform::DriveType::Fixed}};
        host_ = host.get();
        view_ = std::make_unique<FileView>(nullptr, std::move(host));
        view_->resize(400, 300);
        view_->show();
    }
    FileNode& Drive() { return *view_->tree().root().children.at(0); }
    QPoint RowPoint(const FileNode& node, int x) {
        return {x, view_->RowTop(node) + view_->itemHeight() / 2};
    }
    void Click(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(view_->viewport(), button, {}, at);
    }

    oxa::test::ScratchFolder disk_{"oxa-view"};
    test::ScratchVolumesHost* host_ = nullptr;
    std::unique_ptr<FileView> view_;
};

TEST_F(FileViewTest, ClickColumnsOpenToggleOrDoNothing) {
    // Level 1: 0..16 opens, beyond 16 toggles, beyond the drawn width + 17 does nothing.
    Click(RowPoint(Drive(), 8));
    EXPECT_TRUE(Drive().expanded);
    EXPECT_EQ(Drive().children.size(), 3u);
    EXPECT_EQ(host_->current, disk_.path()); // its folder became current

    QSignalSpy selected(view_.get(), &FileView::selected);
    QSignalSpy changed(view_.get(), &FileView::changed);
    FileNode& docs = *Drive().children.at(0);
    Click(RowPoint(docs, 2 * kLevelIndent + 4)); // level 2: beyond 32 toggles
    EXPECT_TRUE(docs.selected());
    EXPECT_TRUE(Drive().partly());
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(changed.count(), 1);

    Click(RowPoint(docs, view_->DisplayWidth(docs) + kClickSlack + 2));
    EXPECT_TRUE(docs.selected());
    Click(RowPoint(docs, 4)); // left of its own column
    EXPECT_TRUE(docs.selected());
    EXPECT_FALSE(docs.expanded);

    Click(RowPoint(docs, kLevelIndent + 4)); // its open column
    EXPECT_TRUE(docs.expanded);
    EXPECT_EQ(host_->current, disk_ / "Docs");
    Click(RowPoint(docs, kLevelIndent + 4), Qt::RightButton);
    EXPECT_TRUE(docs.expanded);
}

TEST_F(FileViewTest, KeysAndDoubleClicksChangeNothing) {
    Click(RowPoint(Drive(), 8));
    FileNode& docs = *Drive().children.at(0);
    for (const auto key :
         {Qt::Key_Down, Qt::Key_Space, Qt::Key_Plus, Qt::Key_Right, Qt::Key_Return})
        QTest::keyClick(view_.get(), key);
    QTest::mouseDClick(view_->viewport(), Qt::LeftButton, {}, RowPoint(docs, 100));
    // The double click's two presses toggle twice; the double click itself adds nothing.
    EXPECT_FALSE(docs.selected());
    EXPECT_FALSE(docs.expanded);
    EXPECT_TRUE(Drive().expanded);
}

TEST_F(FileViewTest, ClicksCountTheScrolledRows) {
    for (int i = 0; i < 40; ++i)
        std::filesystem::create_directory(disk_ / ("f" + std::to_string(100 + i)));
    Click(RowPoint(Drive(), 8));
    ASSERT_EQ(Drive().children.size(), 43u);
    auto* bar = view_->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 10);
    bar->setValue(10);
    // Row 0 now shows the tenth node below the drive (the drive is row 0 of the tree).
    FileNode& shown = *Drive().children.at(9);
    EXPECT_EQ(view_->NodeAt(QPoint(40, 1)), &shown);
    Click(QPoint(3 * kLevelIndent, view_->itemHeight() / 2));
    EXPECT_TRUE(shown.selected());
}

TEST_F(FileViewTest, PicturesAreCopiesAndDrawn) {
    QPixmap red(16, 16);
    red.fill(Qt::red);
    view_->SetPicture(FileView::PicSelected, red);
    red.fill(Qt::blue); // the view kept its own copy
    EXPECT_EQ(view_->GetPicture(FileView::PicSelected).toImage().pixelColor(3, 3), QColor(Qt::red));
    Click(RowPoint(Drive(), 20));
    ASSERT_TRUE(Drive().selected());
    const QImage shot = view_->viewport()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(kLevelIndent + 8, RowPoint(Drive(), 0).y()), QColor(Qt::red));
    EXPECT_TRUE(view_->GetPicture(7).isNull());
}

} // namespace
} // namespace oxa::gui
