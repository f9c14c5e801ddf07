// fendrelfree_screenshots OUT_FOLDER FIXTURE: starts up as fendrelfree does (from its own
// folder, beside the engine), scans FIXTURE from the command line and saves what the screen
// shows of each page in English and Russian: status-<lang>.png, options-<lang>.png,
// scanner-<lang>.png (kinds), results-<lang>.png, update-<lang>.png, cure-<lang>.png and
// scan-options-<lang>.png. Run it in a real X server: scripts/window-screenshots.sh.
#include "core/start_up.h"
#include "oxa/client/engine_binding.h"
#include "window/dialogs.h"
#include "window/main_window.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cstdio>

namespace {

void Settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool Grab(QWidget& widget, const QString& path) {
    Settle(400);
    const QRect frame = widget.frameGeometry();
    const QPixmap shot =
        widget.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    const bool ok = !shot.isNull() && shot.save(path);
    std::fprintf(ok ? stdout : stderr, "%s %s\n", ok ? "saved" : "could not save",
                 path.toLocal8Bit().constData());
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: fendrelfree_screenshots OUT_FOLDER FIXTURE\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    auto folder = oxa::client::ProgramClientFolder();
    oxa::gui::StartUpState state = oxa::gui::StartUp(folder ? *folder : std::string("./"));
    state.settings.userScanParams.checkMemory = false;
    state.settings.userScanParams.fileTypes = 0;
    state.settings.userScanParams.showOk = true;
    state.settings.userScanParams.actionForInfected = 0;
    oxa::gui::EngineGate gate(std::move(state.engine));
    oxa::gui::WindowContext context;
    context.settings = &state.settings;
    context.gate = &gate;
    context.registry = state.registry ? &*state.registry : nullptr;
    context.commandLine = {"SCAN", argv[2]};
    oxa::gui::MainWindow window(std::move(context));
    QEventLoop finished;
    QObject::connect(&window, &oxa::gui::MainWindow::scanFinished, &finished, &QEventLoop::quit);
    window.show();
    finished.exec(); // the command-line scan starts at the first showing

    bool ok = true;
    for (const int language : {0, 1}) {
        const QString tag = language == 0 ? "en" : "ru";
        state.settings.options.language = language;
        window.ApplyLanguage();
        window.UpdateStatusPage();
        if (language != 0) { // the rows are written in the language of their scan
            window.StartScan(oxa::gui::ScanKind::CommandLine, state.settings.userScanParams);
            finished.exec();
        }
        ok &= Grab(window, out + "/results-" + tag + ".png");
        window.findChild<QPushButton*>("SpeedButton13")->click();
        ok &= Grab(window, out + "/scanner-" + tag + ".png");
        window.ShowPage(1);
        window.SetStatusTab(1);
        ok &= Grab(window, out + "/status-" + tag + ".png");
        window.SetStatusTab(2);
        ok &= Grab(window, out + "/options-" + tag + ".png");
        window.ShowPage(3);
        ok &= Grab(window, out + "/update-" + tag + ".png");

        auto& options = window.scanOptions();
        options.ScanParamsToForm(state.settings.userScanParams);
        options.show();
        ok &= Grab(options, out + "/scan-options-" + tag + ".png");
        options.hide();
    }
    auto& cure = window.cureDialog();
    QTimer::singleShot(0, [&] {
        ok &= Grab(cure, out + "/cure.png");
        cure.reject();
    });
    cure.Ask(QStringLiteral("/home/user/Downloads/setup-tool-2008.exe"),
             QStringLiteral("EICAR-Test-File"), false);
    return ok ? 0 : 1;
}
