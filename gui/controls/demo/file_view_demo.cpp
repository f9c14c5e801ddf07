// A window with the drive tree, two four-image buttons and shadowed labels.
//
//   file_view_demo [--open PATH]... [--select PATH]... [--screenshot OUT.png] [LABEL=FOLDER]...
//
// Each LABEL=FOLDER poses as a mounted fixed volume (none: the machine's real volumes).
// --open opens the nodes down to PATH, --select toggles PATH's selection, --screenshot grabs
// the window from the screen once it is shown and quits.
#include "controls/file_view.h"
#include "controls/glint_button.h"
#include "controls/shadow_label.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdio>

namespace {

using namespace oxa::gui;

// Only the volume list is replaced; listing sub-folders, readiness checks and changing the current
// folder still go to the real file system, so each FOLDER must exist on disk.
class FolderVolumesHost : public SystemFileTreeHost {
  public:
    // Filled from the command line before the host is handed to the view, because the view asks
    // for the volumes while it is being constructed.
    std::vector<oxa::platform::Volume> volumes;
    oxa::platform::Result<std::vector<oxa::platform::Volume>> Volumes() override {
        if (volumes.empty()) return SystemFileTreeHost::Volumes();
        return volumes;
    }
};

// The node showing `path`, opening its ancestors on the way; null when the tree has none.
FileNode* Reveal(FileTree& tree, const std::string& path) {
    // Walks down one level per round. The path has to be spelled exactly as NodePath spells it,
    // since the match is a plain string comparison.
    FileNode* node = &tree.root();
    for (;;) {
        FileNode* next = nullptr;
        for (auto& child : node->children) {
            const std::string p = tree.NodePath(*child);
            // The match is returned unopened; the caller decides whether to open it or toggle it.
            if (p == path) return child.get();
            // The added slash keeps "/mnt/data" from matching "/mnt/database". The root mount
            // needs its own test, because "/" plus a slash would look for paths starting with
            // "//". When several volumes match, the last one listed wins.
            if (path.starts_with(p + "/") || (p == "/" && path.starts_with("/")))
                next = child.get();
        }
        if (next == nullptr) return nullptr;
        // Opening lists the children that the next round searches.
        tree.Open(*next);
        node = next;
    }
}

QImage ButtonPicture(const QString& text, QColor top, QColor bottom) {
    QImage image(116, 30, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so the corners outside the rounded shape have to be
    // filled too.
    image.fill(Qt::white);
    QPainter g(&image);
    g.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, 30);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    g.setBrush(gradient);
    g.setPen(bottom.darker(130));
    // The half-pixel offset centres the one-pixel outline on whole pixels: 0.5 + 115 ends at
    // 115.5, inside the 116-pixel width.
    g.drawRoundedRect(QRectF(0.5, 0.5, 115, 29), 6, 6);
    g.setPen(Qt::white);
    QFont font = g.font();
    font.setBold(true);
    g.setFont(font);
    g.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

// The parent owns the button. Its fixed size equals the size of the pictures ButtonPicture draws,
// so change both together.
GlintButton* MakeButton(const QString& text, QWidget* parent) {
    auto* button = new GlintButton(parent);
    button->setFixedSize(116, 30);
    button->setUpImage(ButtonPicture(text, QColor(70, 130, 200), QColor(30, 80, 150)));
    button->setMouseOverImage(ButtonPicture(text, QColor(100, 160, 230), QColor(50, 110, 180)));
    // The pressed picture is the normal gradient turned upside down, which makes the button look
    // sunken.
    button->setDownImage(ButtonPicture(text, QColor(30, 80, 150), QColor(70, 130, 200)));
    return button;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    auto host = std::make_unique<FolderVolumesHost>();
    std::vector<std::string> toOpen, toSelect;
    QString screenshot;
    // Taken from the application rather than argv, so the options Qt handles itself are already
    // removed.
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // An option given last without its value fails this test, falls through to the final
        // branch and ends with the usage text and exit code 2.
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--open") && hasValue) {
            toOpen.push_back(args[++i].toStdString());
        } else if (a == QLatin1String("--select") && hasValue) {
            toSelect.push_back(args[++i].toStdString());
        } else if (a == QLatin1String("--screenshot") && hasValue) {
            screenshot = args[++i];
        } else if (a.contains(QLatin1Char('='))) {
            // Only the first '=' separates: "Data=/tmp/a=b" gives the label "Data" and the folder
            // "/tmp/a=b".
            host->volumes.push_back({a.section(QLatin1Char('='), 1).toStdString(), "/dev/demo",
                                     a.section(QLatin1Char('='), 0, 0).toStdString(),
                                     oxa::platform::DriveType::Fixed});
        } else {
            std::fprintf(stderr, "usage: file_view_demo [--open PATH]... [--select PATH]... "
                                 "[--screenshot OUT.png] [LABEL=FOLDER]...\n");
            return 2;
        }
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("Selective scan"));
    window.resize(520, 420);
    auto* layout = new QVBoxLayout(&window);
    auto* heading = new ShadowLabel(QStringLiteral("Select the drives and folders to scan"));
    QFont headingFont = heading->font();
    headingFont.setPointSize(headingFont.pointSize() + 3);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    heading->setShadowSize(1);
    heading->setShadowPos(ShadowPos::RightBottom);
    heading->setShadowColor(QColor(180, 190, 210));
    layout->addWidget(heading);

    // The host moves into the view here and is null afterwards, so every volume has to be added
    // before this line.
    auto* view = new FileView(nullptr, std::move(host));
    layout->addWidget(view, 1);
    auto* status = new ShadowLabel;
    status->setAutoSize(false);
    status->setShadowSize(0);
    status->setWordWrap(true);
    status->setMinimumHeight(34);
    layout->addWidget(status);
    auto* buttons = new QHBoxLayout;
    auto* scan = MakeButton(QStringLiteral("Scan"), &window);
    auto* clear = MakeButton(QStringLiteral("Clear"), &window);
    buttons->addWidget(scan);
    buttons->addWidget(clear);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // Captures the two pointers by value, so the copies held by the connections below stay valid
    // after this lambda goes out of scope.
    auto showSelection = [view, status] {
        QStringList paths;
        for (const auto& p : view->tree().SelectedPaths())
            paths << QString::fromStdString(p);
        status->setCaption(QStringLiteral("Selected: ") + (paths.isEmpty()
                                                               ? QStringLiteral("nothing")
                                                               : paths.join(QStringLiteral(", "))));
    };
    QObject::connect(view, &FileView::changed, status, showSelection);
    // FileView::ClearSelection emits no changed signal, so the status text is refreshed by hand.
    QObject::connect(clear, &GlintButton::clicked, view, [view, showSelection] {
        view->ClearSelection();
        showSelection();
    });

    // Reveal opens only the ancestors, so the node itself is opened here. Paths the tree does not
    // show are skipped silently.
    for (const auto& path : toOpen)
        if (FileNode* node = Reveal(view->tree(), path)) view->tree().Open(*node);
    // Selections apply in command-line order under the tree's rules: naming a folder and then one
    // of its sub-folders leaves only the sub-folder selected, and naming a path twice cancels out.
    for (const auto& path : toSelect)
        if (FileNode* node = Reveal(view->tree(), path)) view->tree().ToggleSelection(*node);
    showSelection();
    window.show();

    if (!screenshot.isEmpty()) {
        // The timer fires only inside app.exec(), while window and app are still alive, so
        // capturing them by reference holds. The delay gives the window time to appear on the
        // screen.
        QTimer::singleShot(1500, &window, [&window, &app, screenshot] {
            // Grabbed from the screen, as the X server shows it.
            QScreen* screen = window.screen();
            // The frame geometry includes the title bar and borders, unlike geometry().
            const QRect frame = window.frameGeometry();
            const QPixmap shot =
                screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
            const bool ok = !shot.isNull() && shot.save(screenshot);
            std::fprintf(stderr, "%s %s (%dx%d)\n", ok ? "wrote" : "FAILED to write",
                         qPrintable(screenshot), shot.width(), shot.height());
            // This code becomes the return value of app.exec() and so the exit status of the
            // program.
            app.exit(ok ? 0 : 1);
        });
    }
    return app.exec();
}
