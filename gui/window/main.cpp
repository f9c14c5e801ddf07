// fendrelfree: the window program. A splash while start-up runs, then the main window and
// its dialogs; "fendrelfree SCAN PATH..." scans the paths at the first showing of the window.
#include "core/start_up.h"
#include "oxa/client/engine_binding.h"
#include "window/main_window.h"

#include <QApplication>
#include <QPainter>
#include <QSplashScreen>

namespace {

// Draws the splash in code, so start-up needs no picture file. It must run after the QApplication
// is made, since QPixmap and fonts depend on it.
QPixmap SplashPicture() {
    QPixmap picture(420, 220);
    picture.fill(QColor(0x1d, 0x3f, 0x6e));
    QPainter painter(&picture);
    painter.setPen(Qt::white);
    QFont title = painter.font();
    title.setPointSize(26);
    title.setBold(true);
    painter.setFont(title);
    painter.drawText(QRect(0, 40, 420, 80), Qt::AlignCenter, QStringLiteral("Fendrel Free"));
    QFont line = painter.font();
    line.setPointSize(11);
    line.setBold(false);
    painter.setFont(line);
    painter.drawText(QRect(0, 150, 420, 40), Qt::AlignCenter,
                     QStringLiteral("Loading in progress ..."));
    return picture;
}

} // namespace

// The locals die in reverse order: the window goes first, while the gate, settings and registry it
// points to still exist.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QSplashScreen splash(SplashPicture());
    splash.setWindowTitle(QStringLiteral("Fendrel Free"));
    splash.show();
    // StartUp blocks this thread before the event loop runs, so this pass gives the splash its
    // chance to paint.
    application.processEvents();

    auto folder = oxa::client::ProgramClientFolder();
    oxa::gui::StartUpState state = oxa::gui::StartUp(folder ? *folder : std::string("./"));
    splash.close();
    QApplication::setApplicationName(QStringLiteral("Fendrel Free 2008"));

    // The gate takes over the engine; `state` must stay alive for the settings and registry.
    oxa::gui::EngineGate gate(std::move(state.engine));
    oxa::gui::WindowContext context;
    context.settings = &state.settings;
    context.gate = &gate;
    context.registry = state.registry ? &*state.registry : nullptr;
    context.themes = state.themes;
    context.commandLine.assign(argv + 1, argv + argc);
    oxa::gui::MainWindow window(std::move(context));
    window.show();
    return application.exec();
}
