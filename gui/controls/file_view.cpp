/*
 * Draws the visible rows of a FileTree and turns left clicks into tree operations. The view owns
 * both host and tree; the tree's events come back as signals, and its repaint requests go through
 * Repaint, which also adjusts the scroll bar. Rows are not cached: painting, hit testing and
 * scrolling each ask the tree again through Rows, so they agree with its present state. The scroll
 * bar counts rows, not pixels, and the column positions in paintEvent, DisplayWidth and HitTestRow
 * must stay in step.
 */
#include "controls/file_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace oxa::gui {

namespace {

constexpr int kPictureSize = 16;
constexpr int kTextGap = 4;

QString NodeText(const FileNode& node) {
    return QString::fromUtf8(node.text.data(), static_cast<qsizetype>(node.text.size()));
}

// A new QPixmap has undefined content, so it is cleared to transparent before anything is drawn on
// it.
QPixmap Blank() {
    QPixmap p(kPictureSize, kPictureSize);
    p.fill(Qt::transparent);
    return p;
}

} // namespace

QPixmap DefaultPicture(FileView::Picture picture) {
    QPixmap p = Blank();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    switch (picture) {
    case FileView::Pic1Floppy:
    case FileView::Pic1Fixed:
    case FileView::Pic1Net:
    case FileView::PicConnect: {
        // Network and connect pictures share the green body and also get the cable line drawn
        // below it.
        const QColor body = picture == FileView::Pic1Floppy  ? QColor(70, 110, 190)
                            : picture == FileView::Pic1Fixed ? QColor(120, 120, 130)
                                                             : QColor(60, 150, 90);
        g.setPen(body.darker(150));
        g.setBrush(body);
        g.drawRoundedRect(QRectF(1.5, 4.5, 13, 8), 2, 2);
        g.setBrush(QColor(120, 230, 120));
        g.drawEllipse(QPointF(11.5, 9.5), 1.2, 1.2);
        if (picture != FileView::Pic1Fixed && picture != FileView::Pic1Floppy) {
            g.setPen(QPen(body.darker(150), 1.5));
            g.drawLine(QPointF(8, 12.5), QPointF(8, 15.5));
        }
        break;
    }
    case FileView::Pic1CD:
        g.setPen(QColor(110, 110, 120));
        g.setBrush(QColor(215, 215, 230));
        g.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        g.setBrush(Qt::white);
        g.drawEllipse(QRectF(6, 6, 4, 4));
        break;
    case FileView::PicSelected:
    case FileView::PicSelPartly:
        g.setPen(QColor(60, 60, 60));
        g.setBrush(Qt::white);
        // The same box that paintEvent outlines for an unselected row, so the frame does not jump
        // when the mark changes.
        g.drawRect(QRectF(2.5, 2.5, 11, 11));
        if (picture == FileView::PicSelected) {
            g.setPen(QPen(QColor(20, 120, 20), 2));
            g.drawPolyline(QList<QPointF>{{4.5, 8}, {7, 11}, {11.5, 4.5}});
        } else {
            g.fillRect(QRectF(5, 5, 6, 6), QColor(150, 180, 150));
        }
        break;
    case FileView::PictureCount:
        break;
    }
    return p;
}

QPixmap DefaultTreePicture(FileView::TreePicture picture) {
    QPixmap p = Blank();
    QPainter g(&p);
    if (picture == FileView::PicturePlus || picture == FileView::PictureMinus) {
        g.setPen(QColor(120, 120, 120));
        g.setBrush(Qt::white);
        g.drawRect(4, 4, 8, 8);
        g.setPen(Qt::black);
        g.drawLine(6, 8, 10, 8);
        // The plus is the minus with a vertical stroke added, so both keep the same box.
        if (picture == FileView::PicturePlus) g.drawLine(8, 6, 8, 10);
    } else {
        const QColor folder =
            picture == FileView::PictureOpen ? QColor(250, 210, 90) : QColor(235, 190, 70);
        g.setPen(folder.darker(160));
        g.setBrush(folder);
        g.drawRect(1, 4, 13, 9);
        g.drawRect(1, 3, 5, 2);
    }
    return p;
}

// The tree keeps a reference to the host, so host_ is declared before tree_: it is built first and
// destroyed last.
FileView::FileView(QWidget* parent, std::unique_ptr<FileTreeHost> host)
    : QAbstractScrollArea(parent),
      host_(host ? std::move(host) : std::make_unique<SystemFileTreeHost>()),
      tree_(std::make_unique<FileTree>(*host_)) {
    for (int i = 0; i < PictureCount; ++i)
        pictures_[i] = DefaultPicture(static_cast<Picture>(i));
    for (int i = 0; i < TreePictureCount; ++i)
        treePictures_[i] = DefaultTreePicture(static_cast<TreePicture>(i));
    // The callbacks follow the order of the Events fields: change, select, invalidate. They are
    // set before the first ReloadDrives so that loading the drives also sets the scroll range;
    // signals emitted then reach nobody, as no one can be connected yet.
    tree_->SetEvents(
        {[this] { emit changed(); }, [this] { emit selected(); }, [this] { Repaint(); }});
    viewport()->setBackgroundRole(QPalette::Base);
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(1);
    // The scroll value decides which row is drawn first, so each change of it needs the whole
    // viewport redrawn.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(),
            qOverload<>(&QWidget::update));
    // A view lists its drives as soon as it exists; the page reloads them whenever it opens.
    tree_->ReloadDrives();
}

FileView::~FileView() = default;

// An index out of range gives a null pixmap.
QPixmap FileView::GetPicture(int index) const {
    return index >= 0 && index < PictureCount ? pictures_[index] : QPixmap();
}

void FileView::SetPicture(int index, const QPixmap& picture) {
    if (index < 0 || index >= PictureCount) return;
    pictures_[index] = picture.copy();
    Repaint();
}

QPixmap FileView::GetTreePicture(int index) const {
    return index >= 0 && index < TreePictureCount ? treePictures_[index] : QPixmap();
}

void FileView::SetTreePicture(int index, const QPixmap& picture) {
    if (index < 0 || index >= TreePictureCount) return;
    treePictures_[index] = picture.copy();
    Repaint();
}

void FileView::setItemHeight(int height) {
    // The height is a divisor in NodeAt and UpdateScrollRange, so 0 or a negative value becomes 1.
    itemHeight_ = std::max(1, height);
    Repaint();
}

void FileView::Repaint() {
    // During a reload the nodes are incomplete; the tree asks for a repaint itself once it has
    // finished.
    if (tree_->updating()) return;
    emit invalidated();
    // The number of rows may have changed, so the range is brought up to date before the viewport
    // is painted.
    UpdateScrollRange();
    viewport()->update();
}

std::vector<FileNode*> FileView::Rows() {
    auto rows = tree_->Nodes(true);
    // Nodes always returns the root first, so there is an element to erase even when no drive is
    // listed.
    rows.erase(rows.begin()); // the invisible root
    return rows;
}

void FileView::UpdateScrollRange() {
    const int rows = static_cast<int>(Rows().size());
    // Only whole rows count: a 200-pixel viewport with 18-pixel rows shows 11, so 20 rows give a
    // range of 0 to 9 and the last row can be scrolled fully into view.
    const int shown = std::max(1, viewport()->height() / itemHeight_);
    verticalScrollBar()->setPageStep(shown);
    verticalScrollBar()->setRange(0, std::max(0, rows - shown));
}

void FileView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
}

FileNode* FileView::NodeAt(QPoint point) {
    // Integer division rounds towards zero, so without this test a y of -5 would hit the top row.
    if (point.y() < 0) return nullptr;
    const auto rows = Rows();
    // With 18-pixel rows and a scroll value of 3, y = 40 gives 2 + 3, row 5.
    const auto row =
        static_cast<std::size_t>(point.y() / itemHeight_ + verticalScrollBar()->value());
    return row < rows.size() ? rows[row] : nullptr;
}

// Rows scrolled off the top give negative values: row 2 with a scroll value of 3 lies at -18 when
// rows are 18 pixels high.
int FileView::RowTop(const FileNode& node) {
    const auto rows = Rows();
    const auto it = std::find(rows.begin(), rows.end(), &node);
    if (it == rows.end()) return -1;
    return (static_cast<int>(it - rows.begin()) - verticalScrollBar()->value()) * itemHeight_;
}

// A level-2 node needs 2 * 16 + 32 + 4 = 68 pixels before its text, exactly where paintEvent
// starts drawing it. HitTestRow receives this width as the right edge of the row.
int FileView::DisplayWidth(const FileNode& node) const {
    return node.level * kLevelIndent + 2 * kPictureSize + kTextGap +
           fontMetrics().horizontalAdvance(NodeText(node));
}

QPixmap FileView::DrivePicture(const FileNode& node) const {
    switch (node.driveType()) {
    case platform::DriveType::Removable:
        return pictures_[Pic1Floppy];
    case platform::DriveType::CdRom:
        return pictures_[Pic1CD];
    case platform::DriveType::Remote:
        return pictures_[Pic1Net];
    // Drive types without a picture of their own are shown as fixed disks.
    default:
        return pictures_[Pic1Fixed];
    }
}

void FileView::paintEvent(QPaintEvent*) {
    QPainter g(viewport());
    const auto rows = Rows();
    // The tree may have destroyed the current node since the last click, so its address is only
    // compared with the visible rows and never followed.
    const bool live = std::find(rows.begin(), rows.end(), current_) != rows.end();
    const int first = verticalScrollBar()->value();
    const int fontAscent = fontMetrics().ascent();
    const int textTop = (itemHeight_ - fontMetrics().height()) / 2;
    for (int i = first; i < static_cast<int>(rows.size()); ++i) {
        const int top = (i - first) * itemHeight_;
        // Rows below the viewport are not drawn; one cut off by the bottom edge still is.
        if (top > viewport()->height()) break;
        const FileNode& node = *rows[static_cast<std::size_t>(i)];
        const int pictureTop = top + (itemHeight_ - kPictureSize) / 2;
        int x = (node.level - 1) * kLevelIndent;
        // A node not yet listed gets the button because it may have sub-folders; once listed and
        // found empty, it loses it.
        if (!node.listed() || !node.children.empty())
            g.drawPixmap(x, pictureTop, treePictures_[node.expanded ? PictureMinus : PicturePlus]);
        x += kLevelIndent;
        if (node.selected())
            g.drawPixmap(x, pictureTop, pictures_[PicSelected]);
        else if (node.partly())
            g.drawPixmap(x, pictureTop, pictures_[PicSelPartly]);
        else {
            g.setPen(palette().color(QPalette::Mid));
            // drawRect with a one-pixel pen covers one pixel more than the given size, so 11 draws
            // a box 12 pixels wide.
            g.drawRect(x + 2, pictureTop + 2, kPictureSize - 5, kPictureSize - 5);
        }
        x += kPictureSize;
        g.drawPixmap(x, pictureTop,
                     node.level == 1 ? DrivePicture(node)
                                     : treePictures_[node.expanded ? PictureOpen : PictureClosed]);
        x += kPictureSize + kTextGap;
        const QString text = NodeText(node);
        g.setPen(palette().color(QPalette::Text));
        // drawText takes the baseline, not the top of the text, hence the added ascent.
        g.drawText(x, top + textTop + fontAscent, text);
        if (live && &node == current_ && hasFocus()) {
            // Two pixels of margin on each side of the text; the height is one less than the row
            // so that the bottom line stays inside it.
            const QRect focus(x - 2, top, fontMetrics().horizontalAdvance(text) + 4,
                              itemHeight_ - 1);
            g.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
            g.drawRect(focus);
        }
    }
}

void FileView::mousePressEvent(QMouseEvent* event) {
    // The row is taken before anything scrolls, so the node that was under the pointer counts.
    const QPoint at = event->position().toPoint();
    FileNode* node = NodeAt(at);
    // Other buttons and clicks below the last row leave the current node and the focus as they
    // were.
    if (event->button() != Qt::LeftButton || node == nullptr) return;
    current_ = node;
    setFocus(Qt::MouseFocusReason);
    switch (HitTestRow(node->level, at.x(), DisplayWidth(*node))) {
    case RowHit::Nothing:
        // The tree is unchanged here, but the focus frame has to move to the new current row.
        viewport()->update();
        break;
    case RowHit::ToggleSelection:
        tree_->ToggleSelection(*node);
        viewport()->update();
        break;
    case RowHit::OpenOrClose:
        // Emitted on a single click, before the node opens. Connected slots must not reload the
        // drives, because the node is still used on the next line.
        emit doubleClicked();
        // May remove the node from the tree when its folder has vanished, so nothing touches it
        // afterwards.
        tree_->OpenSelectedFolder(*node);
        break;
    }
}

// Keys, double clicks and pointer moves neither move the selection nor open nodes.
void FileView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt delivers the second press of a quick pair here instead of to mousePressEvent, so two fast
    // clicks toggle or open a row only once.
    event->accept();
}
void FileView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
}
void FileView::keyPressEvent(QKeyEvent* event) {
    // Accepting the key keeps it from reaching the parent widget, and since the base class is not
    // called, the arrow and page keys do not scroll either.
    event->accept();
}

} // namespace oxa::gui
