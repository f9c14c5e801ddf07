// The main window and its dialogs offscreen: pages and states, every caption in both
// languages, the dialogs' dependent controls and reset rules, the cure dialog's answers, the
// close question during a scan, and a command-line scan with the real engine.
#include "../gui_net/stand_in_server.h"
#include "core/start_up.h"
#include "core/text_table.h"
#include "core/update_index.h"
#include "oxa/test/scratch_folder.h"
#include "window/dialogs.h"
#include "window/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace oxa::gui {
namespace {

namespace fs = std::filesystem;
using oxa::test::ScratchFolder;
using test::kEicar;

// Drives the window and its dialogs through their widgets, found by object name, and checks what
// is then shown, enabled or saved. In the window tests Open runs StartUp on the scratch program
// folder, moves the engine it loaded into the gate and hands both to a new window; whatever
// StartUp is to find, such as settings, registry values or engine files, must be on disk before
// that. Tests with a real scan or update wait for the window's finished signals, and that wait
// also runs the event loop the window needs. The dialog tests build their dialogs directly,
// without a program folder.
constexpr int kHangMs = 120'000; // a limit only a hang reaches

// Searches all levels below owner, not just its direct children. A missing or wrongly typed widget
// is recorded as a failure but does not end the test; the caller gets null.
template <class W = QWidget> W* Child(QWidget& owner, const char* name) {
    W* widget = owner.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Asks whether the widget would be seen if owner were, so a hidden page between the two makes
// everything on it count as hidden. A missing widget counts as not shown.
bool Shown(QWidget& owner, const char* name) {
    QWidget* widget = Child(owner, name);
    return widget && widget->isVisibleTo(&owner);
}

// A program folder of its own, with a registry store beside it.
class WindowTest : public ::testing::Test {
  protected:
    ScratchFolder folder{"gui-window"};
    std::string program = folder / "program/";
    std::optional<StartUpState> state;
    std::optional<EngineGate> gate;
    // Declared last and so destroyed first, because the window holds pointers into state and gate.
    std::unique_ptr<MainWindow> window;

    void SetUp() override {
        fs::create_directories(program);
        fs::create_directories(folder / "registry");
        ::setenv("OXA_REGISTRY_ROOT", (folder / "registry").c_str(), 1);
    }
    void TearDown() override {
        // The window goes while the variable still points to this test's registry, so anything it
        // saves on its way out lands there.
        window.reset();
        ::unsetenv("OXA_REGISTRY_ROOT");
    }
    // Each call replaces state and gate, to which an earlier window still points. A test that
    // opens a second window must therefore reset the first one beforehand.
    MainWindow& Open(std::vector<std::string> commandLine = {}) {
        state.emplace(StartUp(program));
        // The engine is moved out of state, so from here on it is reached through the gate only.
        gate.emplace(std::move(state->engine));
        WindowContext context;
        context.settings = &state->settings;
        context.gate = &*gate;
        // StartUp may come back without a registry, in which case the window gets a null pointer.
        context.registry = state->registry ? &*state->registry : nullptr;
        context.commandLine = std::move(commandLine);
        window = std::make_unique<MainWindow>(std::move(context));
        window->show();
        return *window;
    }
    void Click(const char* name) {
        QPushButton* button = Child<QPushButton>(*window, name);
        // Ends Click only, not the calling test, which goes on with the failure recorded.
        ASSERT_NE(button, nullptr);
        button->click();
    }
};

TEST_F(WindowTest, FixedSizeTitleAndPageAndStateSwitching) {
    MainWindow& w = Open();
    EXPECT_EQ(w.size(), QSize(799, 559));
    EXPECT_EQ(w.windowTitle(), "Fendrel Free 2008");
    struct Step {
        const char* click;
        std::vector<const char*> shown;
        std::vector<const char*> hidden;
    };
    // The steps form one chain: each starts from the page and state the one before it left, so
    // their order matters. The null entry checks the window as it opens.
    const std::vector<Step> steps = {
        {nullptr,
         {"GlintButton1", "GlintButton2", "Panel4"},
         {"Panel6", "Panel1", "Panel2", "Panel3", "Panel5"}},
        {"GlintButton2", {"Panel6"}, {"Panel4"}},
        {"SpeedButton2", {"Panel1"}, {"GlintButton1", "Panel6", "Panel2", "Panel3", "Panel5"}},
        {"SpeedButton7", {"Panel2"}, {"Panel1", "Panel3"}},
        {"SpeedButton3", {"Panel5"}, {"Panel2", "Panel1"}},
        {"SpeedButton2", {"Panel2"}, {"Panel5"}}, // the selective state is remembered
        {"SpeedButton10", {"Panel1"}, {"Panel2"}},
        {"SpeedButton1", {"Panel4", "GlintButton1"}, {"Panel1", "Panel6"}}, // back to tab 1
    };
    for (const Step& step : steps) {
        // Adds the button's name to a failure message, as the same panels are checked in several
        // steps.
        SCOPED_TRACE(step.click ? step.click : "start");
        if (step.click) Click(step.click);
        for (const char* name : step.shown)
            EXPECT_TRUE(Shown(w, name)) << name;
        for (const char* name : step.hidden)
            EXPECT_FALSE(Shown(w, name)) << name;
    }
    EXPECT_EQ(Child<QLabel>(w, "CaptureLabel")->text(), "Product Status");

    // Page and state are set directly, so the layout is checked without running a scan.
    w.ShowPage(2);
    w.SetScannerState(3);
    auto* grid = Child<QTableWidget>(w, "StringGrid1");
    EXPECT_EQ(grid->geometry().top(), 180);
    EXPECT_EQ(grid->height(), 174);
    for (const char* name : {"ProgressBar1", "SpeedButton11", "SpeedButton12", "RxLabel29"})
        EXPECT_TRUE(Shown(w, name)) << name;
    EXPECT_FALSE(Shown(w, "SpeedButton13"));
    w.SetScannerState(4);
    // In this state the grid starts 52 pixels higher, at 128 instead of 180, and the progress bar
    // is hidden.
    EXPECT_EQ(grid->geometry().top(), 128);
    EXPECT_FALSE(Shown(w, "ProgressBar1"));
    EXPECT_TRUE(Shown(w, "SpeedButton13"));
    EXPECT_EQ(grid->columnCount(), 3);
    EXPECT_EQ(grid->columnWidth(0), 297);

    w.ShowPage(3);
    // The two buttons swap: in state 2 SpeedButton14, which starts an update, is disabled, so a
    // second one cannot be started over the first.
    w.SetUpdateState(2);
    EXPECT_FALSE(Child(w, "SpeedButton14")->isEnabled());
    EXPECT_TRUE(Child(w, "SpeedButton15")->isEnabled());
    w.SetUpdateState(1);
    EXPECT_TRUE(Child(w, "SpeedButton14")->isEnabled());
    EXPECT_FALSE(Child(w, "SpeedButton15")->isEnabled());
}

// The window comes back where the user left it (the registry store of this test).
TEST_F(WindowTest, PositionIsKeptAcrossRuns) {
    MainWindow& first = Open();
    // The offscreen screen is barely wider than the window, so the rule that keeps a restored
    // window on its screen decides the column; the row is the one the user left.
    first.move(0, 33);
    // Read back instead of assuming (0, 33), since the platform may have the last word on where a
    // window goes.
    const QPoint left = first.pos();
    EXPECT_TRUE(first.close());
    // Has to come before the second Open, which replaces the settings and the gate this window
    // points to.
    window.reset();
    MainWindow& second = Open();
    EXPECT_EQ(second.pos().y(), left.y());
    // Without this, a window that went back to the top in both runs would pass the comparison
    // above.
    EXPECT_NE(second.pos().y(), 0);
    EXPECT_EQ(second.size(), QSize(799, 559));
}

// Pressing and releasing a scan kind's title or description starts that kind, as its button
// does; a release outside the label does not.
TEST_F(WindowTest, ScanKindLabelsActAsPartsOfTheirButtons) {
    MainWindow& w = Open();
    Click("SpeedButton2");
    auto* description = Child<QLabel>(w, "RxLabel8"); // the selective scan's description
    const QPoint inside = description->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, inside, description->mapToGlobal(inside),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once, so the button's state can be checked on the next line without an
    // event loop.
    QApplication::sendEvent(description, &press);
    EXPECT_TRUE(Child<QPushButton>(w, "SpeedButton7")->isDown());
    const QPoint outside(-5, -5);
    // A position outside the label's rectangle, sent to the label itself, as Qt does while the
    // mouse is held by the widget that was pressed.
    QMouseEvent away(QEvent::MouseButtonRelease, outside, description->mapToGlobal(outside),
                     Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(description, &away);
    EXPECT_FALSE(Child<QPushButton>(w, "SpeedButton7")->isDown());
    EXPECT_TRUE(Shown(w, "Panel1")); // no click
    // The release outside ended the first press, so a new one is needed before the release that
    // counts.
    QApplication::sendEvent(description, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, description->mapToGlobal(inside),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(description, &release);
    EXPECT_TRUE(Shown(w, "Panel2")); // the selective page, as the button opens it
}

// Every caption the text table names reaches a widget of that name, in both languages.
class RecordingSink final : public CaptionSink {
  public:
    // One entry per call: a caption has a single text, a combo box has its items in order.
    struct Entry {
        Form form;
        std::string component;
        std::vector<std::string> texts;
    };
    std::vector<Entry> entries;
    void SetCaption(Form form, std::string_view component, std::string_view text) override {
        // The views are copied into strings, because the entries are read after the call that
        // passed them is over.
        entries.push_back({form, std::string(component), {std::string(text)}});
    }
    void SetItems(Form form, std::string_view component,
                  std::span<const std::string_view> items) override {
        entries.push_back({form, std::string(component), {items.begin(), items.end()}});
    }
};

// QWidget has no common text, so the kind decides. Check boxes and push buttons are both
// QAbstractButton; what is left, such as a form itself, answers with its window title. The widget
// must not be null.
QString Caption(QWidget* widget) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* group = qobject_cast<QGroupBox*>(widget)) return group->title();
    return widget->windowTitle();
}

TEST_F(WindowTest, LanguageSwitchReachesEveryCaptionAndIsSaved) {
    MainWindow& w = Open();
    // Moved off the first tab beforehand, so that the check for tab 2 below shows the switch did
    // not rebuild or reset the page.
    w.SetStatusTab(2);
    // Russian comes first because the window starts in English. Both passes are then real changes,
    // and the second shows that the way back works too.
    for (const auto& [index, language] :
         {std::pair{1, Language::Russian}, {0, Language::English}}) {
        auto* box = Child<QComboBox>(w, "ComboBox1");
        box->setCurrentIndex(index);
        // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the
        // test emits it itself.
        emit box->activated(index);
        RecordingSink expected;
        SetLanguage(language, false, expected);
        // Guards against an almost empty table, with which the loop below would pass while
        // checking next to nothing.
        ASSERT_GT(expected.entries.size(), 90u);
        for (const RecordingSink::Entry& entry : expected.entries) {
            QWidget* form = entry.form == Form::MainWindow ? static_cast<QWidget*>(&w)
                            : entry.form == Form::ScanOptions
                                ? static_cast<QWidget*>(&w.scanOptions())
                                : &w.updateOptions();
            // An empty component name stands for the form itself, whose caption is its window
            // title.
            QWidget* widget =
                entry.component.empty()
                    ? form
                    : form->findChild<QWidget*>(QString::fromStdString(entry.component));
            ASSERT_NE(widget, nullptr) << entry.component;
            if (auto* combo = qobject_cast<QComboBox*>(widget)) {
                // The counts must agree before texts[i] is read, or a longer combo box would run
                // past the end of the entry.
                ASSERT_EQ(static_cast<std::size_t>(combo->count()), entry.texts.size());
                for (int i = 0; i < combo->count(); ++i)
                    EXPECT_EQ(combo->itemText(i).toStdString(), entry.texts[i]) << entry.component;
                continue;
            }
            EXPECT_EQ(Caption(widget).toStdString(), entry.texts[0]) << entry.component;
        }
        EXPECT_EQ(w.statusTab(), 2); // the options tab stays
        EXPECT_TRUE(Shown(w, "Panel6"));
        // Read from the settings file while the window is still open, so the language must have
        // been saved by the switch and not on closing.
        ProgramOptions saved;
        SettingsFile(program).LoadProgramOptions(saved);
        EXPECT_EQ(saved.language, index);
    }
}

TEST_F(WindowTest, StatusPageValues) {
    {
        // The inner block closes this registry object before the window opens the store. The
        // values have to be there first, because they are what the status page shows at start.
        auto registry = platform::Registry::OpenProgramStore();
        ASSERT_TRUE(registry.has_value());
        ASSERT_TRUE(SaveLastScan(*registry, {"2026:12:01:10:30", 3}));
    }
    MainWindow& w = Open();
    EXPECT_EQ(Child<QLabel>(w, "RxLabel35")->text(), "Fendrel Free v1.0");
    // SetUp makes an empty program folder, so there is no engine to load and the labels show what
    // the window says without one.
    EXPECT_EQ(Child<QLabel>(w, "RxLabel36")->text(), ""); // no engine: no version
    EXPECT_EQ(Child<QLabel>(w, "RxLabel37")->text(), "0");
    EXPECT_EQ(Child<QLabel>(w, "RxLabel38")->text(), "information is not available");
    EXPECT_EQ(Child<QLabel>(w, "RxLabel47")->text(), "infected objects found");
    EXPECT_NE(Child<QLabel>(w, "RxLabel47")->styleSheet().indexOf("#800000"), -1); // maroon
    EXPECT_FALSE(Child(w, "CheckBox1")->isEnabled());
    EXPECT_FALSE(Child(w, "CheckBox2")->isEnabled());
}

TEST(ScanOptionsDialog, DependentControlsAndRoundTrip) {
    ScanOptionsDialog dialog;
    ScanParams params = DefaultScanParams();
    params.fileTypes = 3;
    params.fileExtList = "exe, com";
    params.checkArchives = false;
    params.actionForInfected = 1;
    params.useHeuristic = false;
    params.heurLevel = 2;
    dialog.ScanParamsToForm(params);
    // Disabled controls still count: heurLevel comes back as 2 although ComboBox3 is disabled
    // below, because the heuristic is off. A form that skipped disabled controls would lose the
    // user's values here.
    EXPECT_EQ(dialog.FormToScanParams(), params);
    auto* edit = dialog.findChild<QLineEdit*>("Edit1");
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_FALSE(dialog.findChild<QSpinBox*>("SpinEdit1")->isEnabled());
    EXPECT_FALSE(dialog.findChild<QSpinBox*>("SpinEdit2")->isEnabled());
    EXPECT_FALSE(dialog.findChild<QCheckBox*>("CheckBox8")->isEnabled());
    EXPECT_FALSE(dialog.findChild<QComboBox*>("ComboBox3")->isEnabled());

    // From here the test changes single controls and checks that the dependent ones follow at
    // once, without filling the form again.
    dialog.findChild<QComboBox*>("ComboBox1")->setCurrentIndex(0);
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_EQ(edit->text(), "exe, com"); // disabled, not cleared
    dialog.findChild<QCheckBox*>("CheckBox4")->setChecked(true);
    EXPECT_TRUE(dialog.findChild<QSpinBox*>("SpinEdit1")->isEnabled());
    dialog.findChild<QComboBox*>("ComboBox2")->setCurrentIndex(2);
    EXPECT_TRUE(dialog.findChild<QCheckBox*>("CheckBox8")->isEnabled());
    dialog.findChild<QCheckBox*>("CheckBox10")->setChecked(true);
    EXPECT_TRUE(dialog.findChild<QComboBox*>("ComboBox3")->isEnabled());

    // The spin boxes take any number, as the settings file does.
    params.maxSize = -5;
    params.maxInclude = 100000;
    dialog.ScanParamsToForm(params);
    // A QSpinBox goes from 0 to 99 unless told otherwise and clamps what it is given, so -5 would
    // come back as 0 and 100000 as 99 if the dialog did not widen the range.
    EXPECT_EQ(dialog.FormToScanParams().maxSize, -5);
    EXPECT_EQ(dialog.FormToScanParams().maxInclude, 100000);

    dialog.findChild<QPushButton*>("Button2")->click(); // defaults onto the form only
    EXPECT_EQ(dialog.FormToScanParams(), DefaultScanParams());
}

TEST(UpdateOptionsDialog, DependentControlsAndResetInForceAtOnce) {
    UpdateParams params;
    params.useProxy = true;
    params.proxyServer = "proxy.lan";
    params.proxyPort = 8080;
    params.proxyAutentification = false;
    params.proxyLogin = "me";
    params.proxyPassword = "secret";
    // The dialog keeps hold of this very object, as the reset below shows by changing it, so
    // params must outlive the dialog.
    UpdateOptionsDialog dialog(params);
    EXPECT_EQ(dialog.FormToUpdateParams(), params);
    EXPECT_EQ(dialog.findChild<QLineEdit*>("Edit3")->echoMode(), QLineEdit::Password);
    struct Case {
        bool proxy, auth;
        bool server, credentials;
    };
    // Server and port depend on the proxy box alone, login and password on both boxes. The third
    // case has the inner box ticked under an unticked outer one, and everything stays disabled.
    for (const Case c : {Case{true, false, true, false}, Case{true, true, true, true},
                         Case{false, true, false, false}, Case{false, false, false, false}}) {
        dialog.findChild<QCheckBox*>("CheckBox1")->setChecked(c.proxy);
        // setChecked also works on a disabled box, so the third case can tick it although the line
        // above has just disabled it.
        dialog.findChild<QCheckBox*>("CheckBox2")->setChecked(c.auth);
        for (const char* name : {"Edit1", "SpinEdit1", "CheckBox2", "Label1", "Label2"})
            EXPECT_EQ(dialog.findChild<QWidget*>(name)->isEnabled(), c.server) << name;
        for (const char* name : {"Edit2", "Edit3", "Label3", "Label4"})
            EXPECT_EQ(dialog.findChild<QWidget*>(name)->isEnabled(), c.credentials) << name;
    }
    dialog.findChild<QPushButton*>("Button2")->click();
    EXPECT_EQ(params, UpdateParams{}); // in force at once, whatever the dialog's answer
    dialog.findChild<QPushButton*>("Button3")->click();
    // Leaving by Button3 counts as rejected, and that does not bring the old parameters back.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(CureDialog, AnswersAndTheDisabledCure) {
    CureDialog dialog;
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Диалог лечения инфицированных файлов"));
    struct Case {
        const char* press; // a button, or null for Esc
        bool curable;
        CureAnswer answer;
    };
    // One dialog serves all the cases, so Ask has to set the button's state and the labels anew
    // each time; the cases alternate between curable and not for that reason.
    for (const Case c :
         {Case{"BitBtn1", true, CureAnswer::Cure}, Case{"BitBtn2", false, CureAnswer::Delete},
          Case{"BitBtn3", true, CureAnswer::Skip}, Case{"BitBtn4", true, CureAnswer::Abort},
          Case{nullptr, false, CureAnswer::Skip}}) {
        // Ask does not return until the dialog is answered, so the answer is queued beforehand and
        // runs once the dialog's event loop turns. The reference to c stays valid, because Ask
        // returns within the same pass.
        QTimer::singleShot(0, &dialog, [&] {
            EXPECT_EQ(dialog.findChild<QPushButton*>("BitBtn1")->isEnabled(), c.curable);
            EXPECT_EQ(dialog.findChild<QLabel*>("Label4")->text(), "/data/a.exe");
            if (c.press) {
                dialog.findChild<QPushButton*>(c.press)->click();
            } else {
                // A null name stands for the Esc key, which has to mean Skip and not Abort.
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(&dialog, &escape);
            }
        });
        EXPECT_EQ(dialog.Ask("/data/a.exe", "Test.Infected", c.curable), c.answer)
            << (c.press ? c.press : "Esc");
    }
}

// Closing during a scan asks; No keeps everything running, Yes stops, hides and closes once
// the scanning thread is out of the engine. The pause button's caption follows the pause.
TEST_F(WindowTest, CloseQuestionDuringAScan) {
    // The test engine is the only file in this program folder and must be in place before StartUp
    // below looks for an engine.
    fs::copy_file(TEST_ENGINE_PATH, program + "oxamotor.so");
    ScanParams params = DefaultScanParams();
    params.checkMemory = false;
    params.fileTypes = 1;
    params.actionForInfected = 1; // ask for every detection
    ASSERT_TRUE(SettingsFile(program).SaveScanParams(params));
    ProgramOptions options;
    options.createReport = true;
    ASSERT_TRUE(SettingsFile(program).SaveProgramOptions(options));
    fs::create_directories(folder / "fixture");
    // Eight detections give up to eight questions. The test answers two closes on the way, so
    // enough files are left to tell an early stop from a normal end.
    for (int i = 0; i < 8; ++i)
        std::ofstream(folder / ("fixture/f" + std::to_string(i) + ".exe")) << "OXA-TEST-INFECTED";

    int asked = 0;
    int questions = 0;
    bool answerYes = false;
    MainWindow* w = nullptr;
    // Builds the window by hand rather than with Open, which shows it straight away. Both question
    // callbacks must be installed before that.
    state.emplace(StartUp(program));
    gate.emplace(std::move(state->engine));
    WindowContext context;
    context.settings = &state->settings;
    context.gate = &*gate;
    context.commandLine = {"SCAN", folder / "fixture"};
    window = std::make_unique<MainWindow>(std::move(context));
    w = window.get();
    w->SetCloseQuestion([&] {
        ++questions;
        return answerYes;
    });
    w->SetCureQuestion([&](const QString&, const QString& detection, bool) {
        EXPECT_EQ(detection, "Test.Infected");
        ++asked;
        // The scan is waiting for this answer, so the pause button can be pressed twice here and
        // its caption read without racing the end of the scan.
        if (asked == 1) {
            EXPECT_TRUE(w->scanRunning());
            auto* pause = Child<QPushButton>(*w, "SpeedButton12");
            pause->click();
            EXPECT_EQ(pause->text(), "Continue");
            pause->click();
            EXPECT_EQ(pause->text(), "Pause");
            // Queued and not called directly, so that this callback returns its answer before the
            // close question comes up.
            QTimer::singleShot(0, w, [&] { w->close(); }); // answered No
        } else if (asked == 2) {
            // One question so far, and the window is still visible with the scan running: the No
            // was asked for and respected.
            EXPECT_EQ(questions, 1);
            EXPECT_TRUE(w->isVisible());
            EXPECT_TRUE(w->scanRunning());
            // Set before the second close is queued, so that this one is answered Yes.
            answerYes = true;
            QTimer::singleShot(0, w, [&] { w->close(); });
        }
        return CureAnswer::Skip;
    });
    // Attached before the window is shown, so the end of the scan cannot go unnoticed however
    // early it comes.
    QSignalSpy finished(w, &MainWindow::scanFinished);
    w->show();
    // The wait runs an event loop, and the cure questions and the queued closes above are served
    // inside it.
    ASSERT_TRUE(finished.wait(kHangMs));
    EXPECT_EQ(questions, 2);
    EXPECT_FALSE(w->isVisible());
    EXPECT_LT(asked, 8);              // stopped before the end
    EXPECT_EQ(w->session(), nullptr); // the threads were waited for
}

// "fendrelfree SCAN folder": the scanner page in progress state at once, then the results of
// the real engine in the grid and in the report.
TEST_F(WindowTest, CommandLineScanWithTheRealEngine) {
    // SetUp has already made the folder, so the product is merged into it. Files already there
    // would be kept.
    fs::copy(OXA_DIST_DIR, program, fs::copy_options::recursive | fs::copy_options::skip_existing);
    ScanParams params = DefaultScanParams();
    params.checkMemory = false;
    params.fileTypes = 0;
    params.actionForInfected = 0;
    params.showOk = true;
    // Saved before Open, since the window works with the settings StartUp read.
    ASSERT_TRUE(SettingsFile(program).SaveScanParams(params));
    ProgramOptions options;
    options.createReport = true;
    ASSERT_TRUE(SettingsFile(program).SaveProgramOptions(options));
    fs::create_directories(folder / "fixture");
    // One file the engine must name, one it must pass and one with no content at all, which gives
    // no row.
    std::ofstream(folder / "fixture/eicar.com") << kEicar;
    std::ofstream(folder / "fixture/notes.txt") << "nothing here\n";
    std::ofstream(folder / "fixture/empty.exe");

    MainWindow& w = Open({"SCAN", folder / "fixture"});
    QSignalSpy finished(&w, &MainWindow::scanFinished);
    EXPECT_EQ(w.page(), 2);
    ASSERT_TRUE(finished.wait(kHangMs));
    EXPECT_EQ(w.scannerState(), 4);
    EXPECT_TRUE(Shown(w, "SpeedButton13"));
    auto* grid = Child<QTableWidget>(w, "StringGrid1");
    // Keyed by the path in the first column, so the checks do not depend on the order in which
    // files were scanned.
    std::map<std::string, std::pair<std::string, std::string>> rows;
    for (int r = 0; r < grid->rowCount(); ++r) {
        const auto text = [&](int c) {
            // A cell that was never filled has no item, so it reads as an empty string instead of
            // going through a null pointer.
            return grid->item(r, c) ? grid->item(r, c)->text().toStdString() : std::string();
        };
        rows[text(0)] = {text(1), text(2)};
    }
    const std::string fixture = folder / "fixture/";
    EXPECT_EQ(rows[fixture + "eicar.com"].first, "EICAR-Test-File");
    EXPECT_EQ(rows[fixture + "notes.txt"].first, "Clear");
    // Uses count, because rows[...] would add the missing path as an empty row. For the two checks
    // above that is useful: a missing row fails the comparison and does not throw.
    EXPECT_EQ(rows.count(fixture + "empty.exe"), 0u); // nothing to scan in it, never "Clear"
    EXPECT_EQ(Child<QLabel>(w, "RxLabel20")->text(), "1");

    const auto reports = [&] {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(program + "Reports"))
            found.push_back(entry.path());
        return found;
    }();
    // Must hold before reports[0] is read. It also shows that one scan writes one report, not one
    // per file.
    ASSERT_EQ(reports.size(), 1u);
    const std::string report = ReadText(reports[0]);
    EXPECT_NE(report.find(fixture + "eicar.com\t - Infected EICAR-Test-File"), std::string::npos)
        << report;
}

// With the endpoints configured: the update page runs the updater against the stand-in
// server and shows its log and availability; a scan with a detection sends its statistics.
TEST_F(WindowTest, UpdateAndStatisticsThroughTheStandInServer) {
    fs::copy(OXA_DIST_DIR, program, fs::copy_options::recursive | fs::copy_options::skip_existing);
    StandInServer server;
    // Lists the installed files with their true sizes and CRCs, so the updater has nothing to
    // fetch and must end with "installed last updates".
    std::string index = "[Ver]\n2026:12:10:08:30\n[End]\n[Cmp]\n";
    for (const char* name : {"oxasrv.avl", "oxavm.avl", "oxarclr.avl", "oxaunrt.avl", "oxascr.avl",
                             "oxawin.avl", "BASES/eicar.avb", "BASES/clamav-testfile.avb"}) {
        const std::string bytes = ReadText(program + name);
        // Files are read by names with slashes, but the index lists them with backslashes.
        std::string listed = name;
        std::replace(listed.begin(), listed.end(), '/', '\\');
        index += "1 " + listed + " " + std::to_string(bytes.size()) + " " +
                 std::to_string(IndexCrc32(std::as_bytes(std::span(bytes.data(), bytes.size())))) +
                 "\n";
    }
    index += "[End]\n";
    server.root().File("files/updindex.dat", index);
    ::setenv("OXA_UPDATE_ENDPOINT", server.Url("").c_str(), 1);
    ::setenv("OXA_STAT_ENDPOINT", server.Url("").c_str(), 1);
    ScanParams params = DefaultScanParams();
    params.checkMemory = false;
    params.fileTypes = 0;
    params.actionForInfected = 0;
    ASSERT_TRUE(SettingsFile(program).SaveScanParams(params));
    fs::create_directories(folder / "fixture");
    std::ofstream(folder / "fixture/eicar.com") << kEicar;
    // The same content under a second name. The statistics below then have one line for the virus
    // with count=2, not two lines.
    std::ofstream(folder / "fixture/again.com") << kEicar;

    MainWindow& w = Open({"SCAN", folder / "fixture"});
    QSignalSpy scanned(&w, &MainWindow::scanFinished);
    ASSERT_TRUE(scanned.wait(kHangMs));
    // The statistics go out from the display thread after the end of the scan.
    EXPECT_TRUE(oxa::test::WaitFor([&] { return fs::exists(server.root() / "statistics.log"); }));
    EXPECT_EQ(ReadText(server.root() / "statistics.log"),
              "vir=EICAR-Test-File&os=0&country=0&count=2\n");

    Click("SpeedButton3");
    // Created before the click that starts the update, so that even a very quick end is caught.
    QSignalSpy updated(&w, &MainWindow::updateFinished);
    Click("SpeedButton14");
    // Checked before the event loop runs again, so the click itself must have switched the page to
    // its running state.
    EXPECT_EQ(w.updateState(), 2);
    EXPECT_FALSE(Child(w, "SpeedButton14")->isEnabled());
    ASSERT_TRUE(updated.wait(kHangMs));
    // When the signal arrives the page is already back in its idle state, with the start button
    // enabled for another run.
    EXPECT_EQ(w.updateState(), 1);
    EXPECT_TRUE(Child(w, "SpeedButton14")->isEnabled());
    EXPECT_EQ(Child<QLabel>(w, "RxLabel59")->text(), "installed last updates");
    const QString log = Child<QPlainTextEdit>(w, "Memo1")->toPlainText();
    EXPECT_TRUE(log.contains(" Receiving index of updates")) << log.toStdString();
    ::unsetenv("OXA_UPDATE_ENDPOINT");
    ::unsetenv("OXA_STAT_ENDPOINT");
}

TEST_F(WindowTest, WithoutAnEndpointTheUpdateSaysSoAndStartsNothing) {
    ::unsetenv("OXA_UPDATE_ENDPOINT");
    MainWindow& w = Open();
    Click("SpeedButton3");
    Click("SpeedButton14");
    // The click is refused on the spot: no updater runs, the page stays in state 1, and the reason
    // appears in the log box, so there is no signal to wait for.
    EXPECT_FALSE(w.updateRunning());
    EXPECT_EQ(w.updateState(), 1);
    EXPECT_TRUE(Child<QPlainTextEdit>(w, "Memo1")->toPlainText().contains("not configured"));
}

} // namespace
} // namespace oxa::gui
