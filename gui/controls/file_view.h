// The drive and folder tree as a Qt widget: rows drawn from the toolkit-free FileTree, one
// 16-pixel column per level. A left click in the column left of a node's picture opens or
// closes the node and makes its folder current; a click on the picture or the text toggles
// its selection. Keys, double clicks and pointer moves do nothing, so the selection changes
// only through the rules of FileTree.
#pragma once

#include "controls/file_tree.h"

#include <QAbstractScrollArea>
#include <QPixmap>
#include <array>
#include <memory>

namespace oxa::gui {

class FileView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    // The seven pictures of the view, by the index the window program uses.
    enum Picture {
        Pic1Floppy = 0,
        Pic1Fixed = 1,
        Pic1CD = 2,
        Pic1Net = 3,
        PicConnect = 4,
        PicSelected = 5,
        PicSelPartly = 6,
        PictureCount = 7,
    };
    // The tree's own pictures.
    enum TreePicture { PicturePlus, PictureMinus, PictureOpen, PictureClosed, TreePictureCount };

    // `host` answers the file-system questions; null uses the real machine.
    explicit FileView(QWidget* parent = nullptr, std::unique_ptr<FileTreeHost> host = nullptr);
    ~FileView() override;

    FileTree& tree() { return *tree_; }
    void ReloadDrives() { tree_->ReloadDrives(); }
    void ClearSelection() { tree_->ClearSelection(); }

    QPixmap GetPicture(int index) const;
    void SetPicture(int index, const QPixmap& picture); // copies, then repaints
    QPixmap GetTreePicture(int index) const;
    void SetTreePicture(int index, const QPixmap& picture);

    int itemHeight() const { return itemHeight_; }
    void setItemHeight(int height);

    // The node drawn at a point of the viewport; null below the last row.
    FileNode* NodeAt(QPoint point);
    // A node's drawn width from the viewport's left edge: indentation, pictures, text.
    int DisplayWidth(const FileNode& node) const;
    // The top of a visible node's row in viewport pixels; -1 when it is not shown.
    int RowTop(const FileNode& node);
    FileNode* currentNode() const { return current_; }

  signals:
    void changed();     // drives rebuilt, current folder changed, selection changed
    void selected();    // selection changed, before changed()
    void invalidated(); // before every repaint request
    void doubleClicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void Repaint();
    void UpdateScrollRange();
    QPixmap DrivePicture(const FileNode& node) const;
    std::vector<FileNode*> Rows();

    std::unique_ptr<FileTreeHost> host_;
    std::unique_ptr<FileTree> tree_;
    std::array<QPixmap, PictureCount> pictures_;
    std::array<QPixmap, TreePictureCount> treePictures_;
    int itemHeight_ = 18;
    FileNode* current_ = nullptr;
};

// Simple default pictures so that a view shows something before a form sets its own.
QPixmap DefaultPicture(FileView::Picture picture);
QPixmap DefaultTreePicture(FileView::TreePicture picture);

} // namespace oxa::gui
