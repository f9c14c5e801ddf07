/*
 * Builds the main window with its status, scanner and update pages, and runs scans and updates on
 * worker threads while widget work stays on the window's thread. The page, tab and state members
 * remember what each page shows, so switching pages restores it. A scan or update is started with
 * copies of the settings, reports back through a bridge that blocks the worker until the window
 * has acted, and ends in a Finish method that writes the outcome to the shared settings. Whoever
 * waits for a worker here must keep serving events meanwhile, or the two would wait for each
 * other.
 */
#include "window/main_window.h"

#include "controls/file_view.h"
#include "controls/form_placement.h"
#include "core/date_time.h"
#include "core/text_table.h"
#include "net/statistics_sender.h"
#include "oxa/platform/text.h"
#include "window/dialogs.h"
#include "window/make_widget.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QUrl>
#include <cstdlib>

namespace oxa::gui {
namespace {

// Texts of this window that the text table does not hold, English and Russian.
constexpr const char* kCreateReport[] = {"Create report files", "Создавать файлы отчётов"};
constexpr const char* kDeleteAtReboot[] = {"Deleted at reboot", "Удаляется при перезагрузке"};
constexpr const char* kNotScanned[] = {"Not scanned", "Не проверен"};
constexpr const char* kNoUpdater[] = {" The update server is not configured.",
                                      " Сервер обновлений не настроен."};
constexpr const char* kInterrupted = " Updating is interrupted by user!";
constexpr auto kStatisticsTimeout = std::chrono::milliseconds(3000);
constexpr const char* kProgramVersion = "Fendrel Free v1.0";
constexpr const char* kWebSite = "https://fendrel.example/";
constexpr const char* kSupportMail = "support@fendrel.example";

// How long a close waits for the scanning thread to leave the engine.
constexpr int kCloseWaitMs = 60'000;

// Makes a bold label for the value beside a caption. It starts empty and is found again by its
// object name when there is something to show.
QLabel* Value(QWidget* parent, const char* name, QRect geometry) {
    auto* label = MakeWidget<QLabel>(parent, name, geometry);
    label->setStyleSheet("font-weight: bold;");
    return label;
}

// Passes the length along, so the text is not searched for a terminator and an embedded null does
// not cut it.
QString FromUtf16(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Formats a duration as hours, minutes and seconds; 3725 seconds give 01:02:05. A negative
// duration counts as zero, and the hours do not wrap at a day, so 360000 seconds give 100:00:00.
QString Clock(std::chrono::seconds elapsed) {
    const long long total = std::max<long long>(0, elapsed.count());
    return QString::asprintf("%02lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
}

// A scan kind's title and description act as parts of its button: pressing one presses the
// button, and releasing over it completes the click.
class LabelAsButtonPart final : public QObject {
  public:
    // The parent is the label being watched, so the filter is deleted together with it. The button
    // is only pointed to and has to live as long as the label can receive mouse events.
    LabelAsButtonPart(QPushButton* button, QObject* parent) : QObject(parent), button_(button) {}

  protected:
    // Returning true consumes the event, so neither the label nor its parents see it. Other mouse
    // buttons and other events go on to the normal handling.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto* label = qobject_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) break;
            button_->setDown(true);
            return true;
        case QEvent::MouseButtonRelease: {
            if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) break;
            // Qt sends the release to the widget that got the press, even when the pointer has
            // left it, so the position has to be tested. Releasing outside the label, even over
            // the button itself, lifts the button without a click.
            const bool inside =
                label->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint());
            button_->setDown(false);
            if (inside) button_->click();
            return true;
        }
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QPushButton* button_;
};

// The captions of one form, found by component name.
class WidgetCaptions final : public CaptionSink {
  public:
    // SetCaption and SetItems index this array with the numeric value of Form, so the order here
    // has to match the enumerators.
    WidgetCaptions(QWidget* main, QWidget* scan, QWidget* update) : forms_{main, scan, update} {}
    // An empty component name stands for the form's own window title. A name that is not found, or
    // that belongs to another kind of widget, is passed over silently, because the casts then give
    // null.
    void SetCaption(Form form, std::string_view component, std::string_view text) override {
        QWidget* owner = forms_[static_cast<int>(form)];
        const QString caption = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        if (component.empty()) {
            owner->setWindowTitle(caption);
            return;
        }
        QWidget* widget = Find(owner, component);
        // QAbstractButton covers push buttons and check boxes alike.
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            button->setText(caption);
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            label->setText(caption);
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            group->setTitle(caption);
        }
    }
    // Replaces the item texts while keeping the selected position, which is the stored value in
    // these combo boxes. Changing the language thus leaves a choice such as index 2 as it was.
    void SetItems(Form form, std::string_view component,
                  std::span<const std::string_view> items) override {
        auto* combo = qobject_cast<QComboBox*>(Find(forms_[static_cast<int>(form)], component));
        if (!combo) return;
        const int index = combo->currentIndex();
        // Clearing drops the index to -1 for a moment. Without the blocker, the options dialog
        // would recompute its enabled controls for that passing state.
        const QSignalBlocker quiet(combo);
        combo->clear();
        for (const std::string_view item : items)
            combo->addItem(QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size())));
        combo->setCurrentIndex(index);
    }

  private:
    // Searches the whole subtree of one form. Names such as CheckBox1 and GroupBox1 occur in
    // several forms, so the form has to be given along with the name. The dialogs are children of
    // the main window and so belong to its subtree too.
    static QWidget* Find(QWidget* owner, std::string_view component) {
        return owner->findChild<QWidget*>(
            QString::fromLatin1(component.data(), static_cast<qsizetype>(component.size())));
    }
    QWidget* forms_[3];
};

} // namespace

// The session's view: every call runs on the window's thread while the worker waits.
class MainWindow::Bridge final : public ScanView {
  public:
    explicit Bridge(MainWindow* window) : window_(window) {}
    void ShowResultRow(const ResultRow& row) override {
        Run([&] { window_->ShowRow(row); });
    }
    CureAnswer AskCure(const std::u16string& object, const std::string& detection,
                       bool curable) override {
        // Skip stands until the window's thread has written the real answer.
        CureAnswer answer = CureAnswer::Skip;
        Run([&] {
            const QString name = FromUtf16(object);
            const QString virus = QString::fromStdString(detection);
            // When askCure_ is set, it answers in place of the dialog.
            answer = window_->askCure_ ? window_->askCure_(name, virus, curable)
                                       : window_->cure_->Ask(name, virus, curable);
        });
        return answer;
    }
    void ShowProgress(const ScanProgress& progress) override {
        Run([&] { window_->ShowProgress(progress); });
    }
    void FinishScanDisplay(const ScanSummary& summary) override {
        Run([&] { window_->FinishScanDisplay(summary); });
    }

  private:
    // The blocking connection is what allows the actions to capture the caller's locals by
    // reference: they are still alive when the action runs. It must not be used from the window's
    // own thread, where the call would wait for itself, and it needs that thread to be serving
    // events.
    template <class F> void Run(F&& action) {
        QMetaObject::invokeMethod(window_, std::forward<F>(action), Qt::BlockingQueuedConnection);
    }
    MainWindow* window_;
};

// The updater's view: its calls run on the window's thread while the updater waits.
class MainWindow::UpdateBridge final : public UpdateView {
  public:
    explicit UpdateBridge(MainWindow* window) : window_(window) {}
    void Log(const std::string& line) override {
        Run([&] { window_->memo_->appendPlainText(QString::fromStdString(line)); });
    }
    void ShowAvailability(const std::string& text) override {
        Run([&] {
            window_->findChild<QLabel*>("RxLabel59")->setText(QString::fromStdString(text));
        });
    }
    void ShowProgress(const UpdateProgress& progress) override {
        Run([&] {
            const auto texts = ProgressTexts(progress, window_->language());
            // Without texts for this state, the labels and bars keep what they show.
            if (!texts) return;
            const auto set = [this](const char* name, const std::string& text) {
                window_->findChild<QLabel*>(name)->setText(QString::fromStdString(text));
            };
            set("RxLabel65", texts->file);
            set("RxLabel70", texts->fileSizes);
            set("RxLabel61", texts->total);
            set("RxLabel62", texts->totalSizes);
            window_->findChild<QProgressBar*>("ProgressBar2")->setValue(texts->filePercent);
            window_->findChild<QProgressBar*>("ProgressBar3")->setValue(texts->totalPercent);
        });
    }

  private:
    // Works like the scan bridge: the updater's thread stays here until the window has acted, so
    // the captured references remain valid.
    template <class F> void Run(F&& action) {
        QMetaObject::invokeMethod(window_, std::forward<F>(action), Qt::BlockingQueuedConnection);
    }
    MainWindow* window_;
};

// An unset variable and an empty one give the same result, which StartUpdate takes as no update
// server. The environment is read anew at each call.
std::string UpdateEndpoint() {
    const char* value = std::getenv("OXA_UPDATE_ENDPOINT");
    return value != nullptr ? value : "";
}

// An empty result keeps StartScan from setting up the sending of statistics.
std::string StatisticsEndpoint() {
    const char* value = std::getenv("OXA_STAT_ENDPOINT");
    return value != nullptr ? value : "";
}

MainWindow::MainWindow(WindowContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), bridge_(std::make_unique<Bridge>(this)),
      updateBridge_(std::make_unique<UpdateBridge>(this)) {
    setObjectName("MainWindow");
    setWindowTitle(QStringLiteral("Fendrel Free 2008"));
    setFixedSize(799, 559);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // Gives the selective scan a starting set of its own, which can then be changed without
    // touching the saved one.
    selectiveParams_ = context_.settings->userScanParams;
    Build();
    // Where the user left the window; the size is fixed, so only the position is kept.
    auto* placement = new FormPlacement(this);
    placement->setSection(QStringLiteral("MainWindow"));
    placement->setOptions(placement_options::kPosition);
}

// Both workers call back into this window, so they have to be finished before its members go. The
// update ends first, because it may be holding the scan at its pause point through holdScan.
MainWindow::~MainWindow() {
    StopUpdate();
    EndUpdate();
    if (session_) {
        session_->Stop();
        EndSession();
    }
}

// Anything but 1 counts as English, so a stored 7 gives 0. The result is therefore a valid index
// for the two-element text arrays above.
std::int32_t MainWindow::language() const {
    const std::int32_t value = context_.settings->options.language;
    return value == 1 ? 1 : 0;
}

// Looks up a text in the language set at the moment of the call. Texts already on screen do not
// follow a later change by themselves; ApplyLanguage and UpdateStatusPage fetch them again.
QString MainWindow::T(int pair) const {
    const std::string_view text = Text(pair, language());
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Creates the widgets once; pages and dialogs are later shown and hidden, not rebuilt. Many
// captions stay blank here, because ApplyLanguage fills them by object name at the first showing.
void MainWindow::Build() {
    setAutoFillBackground(true);
    // The gradient stops at 0.25 and 0.2501 make a hard edge instead of a blend. On a window 799
    // pixels wide it lies near 200, between the page buttons, which end at 184, and the pages,
    // which begin at 220.
    setStyleSheet("QWidget#MainWindow { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                  "stop:0 #1d3f6e, stop:0.25 #1d3f6e, stop:0.2501 #f3f5f8, stop:1 #f3f5f8); }"
                  "QPushButton#SpeedButton1, QPushButton#SpeedButton2, QPushButton#SpeedButton3 {"
                  " color: white; text-align: left; padding-left: 14px; font-size: 15px;"
                  " border: 1px solid #3a6299; border-radius: 4px; background: #27508a; }"
                  "QPushButton#SpeedButton1:hover, QPushButton#SpeedButton2:hover,"
                  " QPushButton#SpeedButton3:hover { background: #3468ad; }");
    auto* brand = MakeWidget<QLabel>(this, "BrandLabel", {16, 24, 170, 60});
    brand->setText(QStringLiteral("Fendrel Free"));
    brand->setStyleSheet("color: white; font-size: 22px; font-weight: bold;");
    const char* names[] = {"SpeedButton1", "SpeedButton2", "SpeedButton3"};
    for (int i = 0; i < 3; ++i) {
        pageButtons_[i] = MakeWidget<QPushButton>(this, names[i], {16, 120 + i * 56, 168, 44});
        pageButtons_[i]->setFlat(!context_.themes);
        // Pages count from 1, and the handler needs its own copy because the loop variable is gone
        // when a click comes.
        const int page = i + 1;
        connect(pageButtons_[i], &QPushButton::clicked, this, [this, page] {
            ShowPage(page);
            // ShowPage brings back the tab last used, but a click on the first page button leads
            // to its first tab.
            if (page == 1) SetStatusTab(1);
        });
    }
    capture_ = MakeWidget<QLabel>(this, "CaptureLabel", {220, 14, 556, 32});
    capture_->setStyleSheet("font-size: 18px; font-weight: bold; color: #1d3f6e;");
    BuildStatusPage();
    BuildScannerPage();
    BuildUpdatePage();
    scanOptions_ = new ScanOptionsDialog(this);
    // Hands over the live settings record, not a copy, so the dialog's reset button changes the
    // program's update settings directly.
    updateOptions_ = new UpdateOptionsDialog(context_.settings->updateParams, this);
    cure_ = new CureDialog(this);
}

// Lays two panels on the same spot, and SetStatusTab shows one of them at a time. The value labels
// are filled by UpdateStatusPage.
void MainWindow::BuildStatusPage() {
    const char* tabNames[] = {"GlintButton1", "GlintButton2"};
    for (int i = 0; i < 2; ++i) {
        tabButtons_[i] = MakeWidget<QPushButton>(this, tabNames[i], {220 + i * 190, 54, 186, 30});
        tabButtons_[i]->setCheckable(true);
        const int tab = i + 1;
        connect(tabButtons_[i], &QPushButton::clicked, this, [this, tab] { SetStatusTab(tab); });
    }
    panel4_ = MakeWidget<QWidget>(this, "Panel4", {220, 92, 566, 456});
    auto* program = MakeWidget<QGroupBox>(panel4_, "GroupBox3", {0, 0, 566, 168});
    const char* programLabels[] = {"RxLabel30", "RxLabel31", "RxLabel32", "RxLabel33", "RxLabel34"};
    const char* programValues[] = {"RxLabel35", "RxLabel36", "RxLabel37", "RxLabel38", "RxLabel39"};
    for (int i = 0; i < 5; ++i) {
        MakeWidget<QLabel>(program, programLabels[i], {12, 24 + i * 28, 270, 24});
        Value(program, programValues[i], {290, 24 + i * 28, 266, 24});
    }
    auto* system = MakeWidget<QGroupBox>(panel4_, "GroupBox4", {0, 176, 566, 112});
    const char* systemLabels[] = {"RxLabel40", "RxLabel41", "RxLabel42"};
    const char* systemValues[] = {"RxLabel45", "RxLabel46", "RxLabel47"};
    for (int i = 0; i < 3; ++i) {
        MakeWidget<QLabel>(system, systemLabels[i], {12, 24 + i * 28, 270, 24});
        Value(system, systemValues[i], {290, 24 + i * 28, 266, 24});
    }
    MakeWidget<QLabel>(panel4_, "RxLabel43", {12, 300, 270, 24});
    Value(panel4_, "RxLabel44", {290, 300, 266, 24});
    auto* web = MakeWidget<QLabel>(panel4_, "RxLabel48", {290, 326, 266, 24});
    auto* mail = MakeWidget<QLabel>(panel4_, "RxLabel49", {290, 352, 266, 24});
    // One arg call replaces both %1 marks, so the link's target and its visible text are the same.
    web->setText(QString::fromLatin1("<a href=\"%1\">%1</a>").arg(kWebSite));
    mail->setText(QString::fromLatin1("<a href=\"mailto:%1\">%1</a>").arg(kSupportMail));
    for (QLabel* link : {web, mail}) {
        link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        connect(link, &QLabel::linkActivated, this,
                [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); });
    }

    panel6_ = MakeWidget<QWidget>(this, "Panel6", {220, 92, 566, 456});
    auto* options = MakeWidget<QGroupBox>(panel6_, "GroupBox7", {0, 0, 566, 300});
    MakeWidget<QLabel>(options, "RxLabel60", {12, 28, 200, 24});
    languageBox_ = MakeWidget<QComboBox>(options, "ComboBox1", {220, 26, 200, 28});
    // Two blank entries make indices 0 and 1 selectable before the captions arrive; the index is
    // the stored language number.
    languageBox_->addItems({QString(), QString()});
    auto* startWithSystem = MakeWidget<QCheckBox>(options, "CheckBox1", {12, 66, 540, 24});
    startWithSystem->setEnabled(false);
    statisticsBox_ = MakeWidget<QCheckBox>(options, "CheckBox2", {12, 94, 540, 24});
    statisticsBox_->setEnabled(false);
    reportBox_ = MakeWidget<QCheckBox>(options, "CheckBox3", {12, 122, 540, 24});
    auto* describe = MakeWidget<QLabel>(options, "RxLabel63", {12, 160, 400, 60});
    describe->setWordWrap(true);
    auto* change = MakeWidget<QPushButton>(options, "SpeedButton17", {12, 230, 220, 34});
    // The activated signal comes from the user's choice, not from setCurrentIndex, so refreshing
    // the box in UpdateStatusPage does not lead back here. The language is stored first because
    // the calls below read it through language(), and UpdateStatusPage is needed as well for texts
    // that are not captions, such as the last scan's result.
    connect(languageBox_, &QComboBox::activated, this, [this](int index) {
        context_.settings->options.language = index;
        ApplyLanguage();
        UpdateStatusPage();
        SetStatusTab(2);
        (void)SettingsFile(context_.settings->programFolder)
            .SaveProgramOptions(context_.settings->options);
    });
    // Uses clicked, not toggled, so that the setChecked call in UpdateStatusPage does not write
    // the settings file.
    connect(reportBox_, &QCheckBox::clicked, this, [this](bool checked) {
        context_.settings->options.createReport = checked;
        (void)SettingsFile(context_.settings->programFolder)
            .SaveProgramOptions(context_.settings->options);
    });
    // The form is refilled from the settings at each opening, so edits from a cancelled visit do
    // not return. Acceptance changes the settings in memory first and then saves them.
    connect(change, &QPushButton::clicked, this, [this] {
        scanOptions_->ScanParamsToForm(context_.settings->userScanParams);
        if (scanOptions_->exec() != QDialog::Accepted) return;
        context_.settings->userScanParams = scanOptions_->FormToScanParams();
        (void)SettingsFile(context_.settings->programFolder)
            .SaveScanParams(context_.settings->userScanParams);
    });
}

// Puts three panels in the same place: the scan kinds, the file tree, and the panel shared by a
// running and a finished scan. SetScannerState decides which one is visible.
void MainWindow::BuildScannerPage() {
    panel1_ = MakeWidget<QWidget>(this, "Panel1", {220, 54, 566, 494});
    struct Kind {
        const char* button;
        const char* title;
        const char* description;
        ScanKind kind;
    };
    // This table decides which label is the title and which the description; the numbers do not
    // show it, as in the third row, where RxLabel6 comes before RxLabel5.
    const Kind kinds[] = {
        {"SpeedButton4", "RxLabel1", "RxLabel2", ScanKind::Quick},
        {"SpeedButton5", "RxLabel3", "RxLabel4", ScanKind::CriticalAreas},
        {"SpeedButton6", "RxLabel6", "RxLabel5", ScanKind::Full},
        {"SpeedButton7", "RxLabel7", "RxLabel8", ScanKind::Selective},
    };
    for (int i = 0; i < 4; ++i) {
        const int top = i * 118;
        auto* button = MakeWidget<QPushButton>(panel1_, kinds[i].button, {0, top + 8, 90, 90});
        button->setText(QString::number(i + 1));
        button->setStyleSheet("font-size: 28px; font-weight: bold; color: #1d3f6e;");
        auto* title = MakeWidget<QLabel>(panel1_, kinds[i].title, {104, top + 6, 456, 26});
        title->setStyleSheet("font-size: 15px; font-weight: bold; color: #1d3f6e;");
        auto* description =
            MakeWidget<QLabel>(panel1_, kinds[i].description, {104, top + 34, 456, 74});
        description->setWordWrap(true);
        description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        for (QLabel* part : {title, description})
            part->installEventFilter(new LabelAsButtonPart(button, part));
        const ScanKind kind = kinds[i].kind;
        // A selective scan first opens the file tree and waits for its start button, while the
        // other three kinds start at once with parameters of their own.
        connect(button, &QPushButton::clicked, this, [this, kind] {
            if (kind == ScanKind::Selective) {
                // SetScannerState shows a state but does not remember it, so the member is set as
                // well. Without it, leaving the page and coming back would show the old panel.
                scannerState_ = 2;
                // The flag stays as set here until StartScan copies it into the request, which for
                // a selective scan happens at a later click.
                storeLastScan_ = false;
                driveTree_->setItemHeight(16);
                driveTree_->ClearSelection();
                driveTree_->ReloadDrives();
                SetScannerState(2);
                // Parameters changed for one selective scan do not carry over: entering the tree
                // again goes back to the saved set.
                selectiveParams_ = context_.settings->userScanParams;
                return;
            }
            storeLastScan_ = true;
            const ScanParams params = kind == ScanKind::Quick  ? QuickScanParams()
                                      : kind == ScanKind::Full ? FullScanParams()
                                                               : CriticalScanParams();
            StartScan(kind, params);
        });
    }

    panel2_ = MakeWidget<QWidget>(this, "Panel2", {220, 54, 566, 494});
    driveTree_ = new FileView(panel2_);
    driveTree_->setObjectName("FileView1");
    driveTree_->setGeometry(0, 0, 566, 440);
    auto* start = MakeWidget<QPushButton>(panel2_, "SpeedButton8", {0, 452, 150, 36});
    auto* configure = MakeWidget<QPushButton>(panel2_, "SpeedButton9", {160, 452, 150, 36});
    auto* cancel = MakeWidget<QPushButton>(panel2_, "SpeedButton10", {416, 452, 150, 36});
    for (QPushButton* button : {start, configure, cancel})
        button->setFlat(!context_.themes);
    connect(start, &QPushButton::clicked, this,
            [this] { StartScan(ScanKind::Selective, selectiveParams_); });
    // Unlike the options button on the status page, this one changes the parameters of the coming
    // selective scan and leaves the settings and their file alone.
    connect(configure, &QPushButton::clicked, this, [this] {
        scanOptions_->ScanParamsToForm(context_.settings->userScanParams);
        if (scanOptions_->exec() == QDialog::Accepted)
            selectiveParams_ = scanOptions_->FormToScanParams();
    });
    connect(cancel, &QPushButton::clicked, this, [this] {
        scannerState_ = 1;
        SetScannerState(1);
    });

    panel3_ = MakeWidget<QWidget>(this, "Panel3", {220, 54, 566, 494});
    auto* current = MakeWidget<QGroupBox>(panel3_, "GroupBox2", {0, 0, 566, 62});
    MakeWidget<QLabel>(current, "RxLabel28", {10, 8, 200, 22});
    currentFile_ = MakeWidget<QLabel>(current, "RxLabel29", {10, 32, 546, 22});
    progress_ = MakeWidget<QProgressBar>(panel3_, "ProgressBar1", {0, 70, 566, 22});
    // ShowProgress sets Position() unscaled, so this range defines its unit: 250 is a quarter of
    // the bar.
    progress_->setRange(0, 1000);
    auto* stop = MakeWidget<QPushButton>(panel3_, "SpeedButton11", {0, 100, 180, 34});
    pause_ = MakeWidget<QPushButton>(panel3_, "SpeedButton12", {190, 100, 180, 34});
    auto* close = MakeWidget<QPushButton>(panel3_, "SpeedButton13", {0, 86, 260, 34});
    // Asks the scan to end and returns. The panel changes to its finished state later, when
    // FinishScanDisplay is called.
    connect(stop, &QPushButton::clicked, this, [this] {
        if (scanRunning()) session_->Stop();
    });
    // The caption names what the next click does, so a paused scan shows the text for continuing.
    // A click after the scan has ended merely puts the pause text back.
    connect(pause_, &QPushButton::clicked, this, [this] {
        if (!scanRunning()) {
            pause_->setText(T(text_pair::kPause));
            return;
        }
        const bool paused = !session_->userPaused();
        session_->SetUserPause(paused);
        pause_->setText(T(paused ? text_pair::kContinue : text_pair::kPause));
    });
    connect(close, &QPushButton::clicked, this, [this] {
        scannerState_ = 1;
        SetScannerState(1);
    });
    // The columns take 543 of the 566 pixels, and the last one stretches over what is left.
    // SetScannerState moves and resizes the grid between a running and a finished scan.
    grid_ = MakeWidget<QTableWidget>(panel3_, "StringGrid1", {0, 180, 566, 174});
    grid_->setColumnCount(3);
    grid_->setColumnWidth(0, 297);
    grid_->setColumnWidth(1, 136);
    grid_->setColumnWidth(2, 110);
    grid_->verticalHeader()->hide();
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->horizontalHeader()->setStretchLastSection(true);

    auto* statistics = MakeWidget<QGroupBox>(panel3_, "GroupBox1", {0, 362, 566, 132});
    const char* left[] = {"RxLabel9", "RxLabel10", "RxLabel11", "RxLabel12", "RxLabel13"};
    const char* leftValues[] = {"RxLabel19", "RxLabel20", "RxLabel21", "RxLabel22", "RxLabel23"};
    for (int i = 0; i < 5; ++i) {
        MakeWidget<QLabel>(statistics, left[i], {10, 20 + i * 21, 264, 20});
        Value(statistics, leftValues[i], {278, 20 + i * 21, 68, 20});
    }
    MakeWidget<QLabel>(statistics, "RxLabel14", {350, 20, 120, 20})
        ->setStyleSheet("font-weight: bold;");
    const char* right[] = {"RxLabel15", "RxLabel16", "RxLabel17", "RxLabel18"};
    const char* rightValues[] = {"RxLabel24", "RxLabel25", "RxLabel26", "RxLabel27"};
    for (int i = 0; i < 4; ++i) {
        MakeWidget<QLabel>(statistics, right[i], {350, 41 + i * 21, 140, 20});
        Value(statistics, rightValues[i], {492, 41 + i * 21, 66, 20});
    }
}

// The first four values come from UpdateStatusPage, like those of the status page, while RxLabel59
// is written by the updater through ShowAvailability. The progress labels and bars are found by
// name in UpdateBridge.
void MainWindow::BuildUpdatePage() {
    panel5_ = MakeWidget<QWidget>(this, "Panel5", {220, 54, 566, 494});
    auto* status = MakeWidget<QGroupBox>(panel5_, "GroupBox5", {0, 0, 566, 160});
    const char* labels[] = {"RxLabel50", "RxLabel51", "RxLabel52", "RxLabel53", "RxLabel54"};
    const char* values[] = {"RxLabel55", "RxLabel56", "RxLabel57", "RxLabel58", "RxLabel59"};
    for (int i = 0; i < 5; ++i) {
        MakeWidget<QLabel>(status, labels[i], {12, 22 + i * 26, 280, 24});
        Value(status, values[i], {296, 22 + i * 26, 262, 24});
    }
    auto* update = MakeWidget<QPushButton>(panel5_, "SpeedButton14", {0, 168, 180, 34});
    auto* stop = MakeWidget<QPushButton>(panel5_, "SpeedButton15", {190, 168, 180, 34});
    auto* configure = MakeWidget<QPushButton>(panel5_, "SpeedButton16", {386, 168, 180, 34});
    auto* progress = MakeWidget<QGroupBox>(panel5_, "GroupBox6", {0, 210, 566, 128});
    for (const auto& [name, top] : {std::pair{"RxLabel61", 20}, {"RxLabel62", 42}}) {
        MakeWidget<QLabel>(progress, name, {10, top, 400, 20});
    }
    MakeWidget<QLabel>(progress, "RxLabel65", {410, 20, 146, 20});
    MakeWidget<QLabel>(progress, "RxLabel70", {410, 42, 146, 20});
    MakeWidget<QProgressBar>(progress, "ProgressBar2", {10, 70, 546, 20});
    MakeWidget<QProgressBar>(progress, "ProgressBar3", {10, 98, 546, 20});
    memo_ = MakeWidget<QPlainTextEdit>(panel5_, "Memo1", {0, 346, 566, 148});
    memo_->setReadOnly(true);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(update, &QPushButton::clicked, this, [this] { StartUpdate(); });
    // Only requests the stop and logs it. The buttons stay in their running state until
    // FinishUpdate reports that the updater's thread is done.
    connect(stop, &QPushButton::clicked, this, [this] {
        if (!updateRunning()) return;
        StopUpdate();
        memo_->appendPlainText(QString::fromLatin1(kInterrupted));
    });
    // The dialog's reset button acts on the settings even when the dialog is then cancelled, but
    // the file is written after acceptance alone.
    connect(configure, &QPushButton::clicked, this, [this] {
        updateOptions_->UpdateParamsToForm(context_.settings->updateParams);
        if (updateOptions_->exec() != QDialog::Accepted) return;
        context_.settings->updateParams = updateOptions_->FormToUpdateParams();
        (void)SettingsFile(context_.settings->programFolder)
            .SaveUpdateParams(context_.settings->updateParams);
    });
}

// Hides what belongs to the other pages and then lets the page's own state method show the right
// panels. The order matters because the panels overlap. The remembered states make a running scan
// or update reappear as it was.
void MainWindow::ShowPage(int page) {
    page_ = page;
    for (int i = 0; i < 3; ++i) {
        QFont font = pageButtons_[i]->font();
        font.setBold(i + 1 == page);
        pageButtons_[i]->setFont(font);
    }
    // These are the text table's pairs for the page headings, in page order.
    const int pairs[] = {5, 6, 7};
    if (page >= 1 && page <= 3) {
        capture_->setFixedWidth(page == 1 ? 256 : 556);
        capture_->setText(T(pairs[page - 1]));
    }
    if (page != 1) {
        for (QWidget* widget : {static_cast<QWidget*>(tabButtons_[0]),
                                static_cast<QWidget*>(tabButtons_[1]), panel4_, panel6_})
            widget->hide();
    }
    if (page != 2) {
        for (QWidget* panel : {panel1_, panel2_, panel3_})
            panel->hide();
    }
    if (page != 3) panel5_->hide();
    if (page == 1) SetStatusTab(statusTab_);
    if (page == 2) SetScannerState(scannerState_);
    if (page == 3) SetUpdateState(updateState_);
}

// Tab 0 hides the status page without touching statusTab_, so the tab last chosen is still known.
// Another value is remembered and shown.
void MainWindow::SetStatusTab(int tab) {
    if (tab == 0) {
        for (QWidget* widget : {static_cast<QWidget*>(tabButtons_[0]),
                                static_cast<QWidget*>(tabButtons_[1]), panel4_, panel6_})
            widget->hide();
        return;
    }
    statusTab_ = tab;
    for (int i = 0; i < 2; ++i) {
        tabButtons_[i]->show();
        // A click on a checkable button flips it, so clicking the active tab would release it.
        // Setting both buttons from `tab` presses it again.
        tabButtons_[i]->setChecked(i + 1 == tab);
        tabButtons_[i]->setText(T(3 + i).trimmed());
    }
    panel4_->setVisible(tab == 1);
    panel6_->setVisible(tab == 2);
}

// State 1 shows the scan kinds, 2 the file tree, 3 a running scan and 4 a finished one; 0 hides
// all three panels. It deliberately works on its argument alone: showEvent passes 0 while
// scannerState_ stays 1.
void MainWindow::SetScannerState(int state) {
    panel1_->setVisible(state == 1);
    panel2_->setVisible(state == 2);
    panel3_->setVisible(state == 3 || state == 4);
    if (state == 3 || state == 4) {
        const bool progress = state == 3;
        for (const char* name : {"RxLabel28", "GroupBox2", "RxLabel29", "ProgressBar1",
                                 "SpeedButton11", "SpeedButton12"})
            panel3_->findChild<QWidget*>(name)->setVisible(progress);
        panel3_->findChild<QWidget*>("SpeedButton13")->setVisible(!progress);
        // The grid's lower edge stays at 354 in both states, 180 + 174 and 128 + 226, just above
        // the statistics box at 362. A finished scan needs less room for controls, so the grid
        // grows upwards.
        grid_->setGeometry(0, progress ? 180 : 128, 566, progress ? 174 : 226);
    }
    // State 0 has to leave the status panel alone, because showEvent uses it with the first page
    // open.
    if (state >= 1) panel4_->hide();
}

// State 1 is idle and 2 a running update, while 0 hides the page. Start and configure are open
// when idle, stop only during a run. Going idle also empties the progress display, whereas the log
// and the availability text stay.
void MainWindow::SetUpdateState(int state) {
    panel5_->setVisible(state != 0);
    if (state == 0) return;
    const bool idle = state == 1;
    panel5_->findChild<QWidget*>("SpeedButton14")->setEnabled(idle);
    panel5_->findChild<QWidget*>("SpeedButton16")->setEnabled(idle);
    panel5_->findChild<QWidget*>("SpeedButton15")->setEnabled(!idle);
    if (idle) {
        panel5_->findChild<QWidget*>("GroupBox6")->setEnabled(true);
        for (const char* name : {"RxLabel61", "RxLabel62", "RxLabel65", "RxLabel70"})
            panel5_->findChild<QLabel*>(name)->clear();
        for (const char* name : {"ProgressBar2", "ProgressBar3"})
            panel5_->findChild<QProgressBar*>(name)->setValue(0);
    }
}

void MainWindow::ClearScanResults() {
    grid_->clearContents();
    // One blank row is left in place; ShowRow fills it before it adds others.
    grid_->setRowCount(1);
    grid_->setHorizontalHeaderLabels(
        {T(text_pair::kFileName), T(text_pair::kFileStatus), T(text_pair::kAction)});
    for (const char* name : {"RxLabel19", "RxLabel20", "RxLabel21", "RxLabel22", "RxLabel24",
                             "RxLabel25", "RxLabel26", "RxLabel27"})
        panel3_->findChild<QLabel*>(name)->setText("0");
    panel3_->findChild<QLabel*>("RxLabel23")->setText("00:00:00");
    currentFile_->clear();
    pause_->setText(T(text_pair::kPause));
    progress_->setValue(0);
}

// Copies the settings to the status and update pages, which show four of the values twice under
// different label names. It can be called at any time, and is called again after a scan, an update
// or a change of language.
void MainWindow::UpdateStatusPage() {
    Settings& s = *context_.settings;
    // Corrects the stored number itself, not just what is shown, so the next save writes a valid
    // language.
    if (s.options.language < 0 || s.options.language > 1) s.options.language = 0;
    {
        const QSignalBlocker quiet(languageBox_);
        languageBox_->setCurrentIndex(s.options.language);
    }
    reportBox_->setChecked(s.options.createReport);
    statisticsBox_->setChecked(s.options.sendStatToServer);
    const auto label = [this](const char* name) { return findChild<QLabel*>(name); };
    // A date of 0 means there is none, and the caller chooses the text that says so.
    const auto date = [this](DateTime value, int none) {
        return value == 0 ? T(none) : QString::fromStdString(DateToDisplayText(value));
    };
    label("RxLabel35")->setText(kProgramVersion);
    for (const char* name : {"RxLabel38", "RxLabel55"})
        label(name)->setText(date(s.status.basesDate, text_pair::kNotAvailable));
    for (const char* name : {"RxLabel39", "RxLabel56"})
        label(name)->setText(date(s.status.lastUpdate, text_pair::kNotAvailable));
    for (const char* name : {"RxLabel37", "RxLabel57"})
        label(name)->setText(QString::number(s.status.recordCount));
    for (const char* name : {"RxLabel36", "RxLabel58"})
        label(name)->setText(QString::fromStdString(s.status.engineVersionText));
    label("RxLabel45")->setText(QString::fromStdString(s.status.osName));
    label("RxLabel46")->setText(date(s.status.lastScanDate, text_pair::kNoData));
    struct Result {
        int pair;
        const char* colour;
    };
    // The rows are in the order of the stored scan result, 0 to 3. Adding a result needs a row
    // here and a wider range check below, which sends other values to row 0.
    const Result results[] = {{text_pair::kNoData, "#000000"},
                              {text_pair::kNoInfectedFound, "#008000"},
                              {text_pair::kSuspiciousFound, "#808000"},
                              {text_pair::kInfectedFound, "#800000"}};
    const int index =
        s.status.lastScanResult >= 0 && s.status.lastScanResult <= 3 ? s.status.lastScanResult : 0;
    label("RxLabel47")->setText(T(results[index].pair));
    label("RxLabel47")
        ->setStyleSheet(QString("font-weight: bold; color: %1;").arg(results[index].colour));
}

// Rewrites the texts of the window and its option dialogs. Rows already in the results grid keep
// the language in which they were written.
void MainWindow::ApplyLanguage() {
    WidgetCaptions captions(this, scanOptions_, updateOptions_);
    // The pause button has two captions, so the table's code is told whether the scan is paused at
    // this moment.
    SetLanguage(language() == 1 ? Language::Russian : Language::English,
                scanRunning() && session_->userPaused(), captions);
    reportBox_->setText(QString::fromUtf8(kCreateReport[language()]));
    // The title and the report caption are set after SetLanguage so that they replace whatever it
    // put there.
    setWindowTitle(QStringLiteral("Fendrel Free 2008"));
    // Column headings are table items, not widgets with a name, so WidgetCaptions cannot reach
    // them.
    grid_->setHorizontalHeaderLabels(
        {T(text_pair::kFileName), T(text_pair::kFileStatus), T(text_pair::kAction)});
    // Fetches the page heading and the tab captions again, which are set through T.
    ShowPage(page_);
}

// Sets the window up at its first showing. The event comes again whenever a hidden window is
// shown, and activated_ then keeps the results and the current page from being reset.
void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (activated_) return;
    activated_ = true;
    memo_->clear();
    page_ = statusTab_ = scannerState_ = updateState_ = 1;
    ShowPage(1);
    SetStatusTab(1);
    SetScannerState(0);
    UpdateStatusPage();
    ApplyLanguage();
    findChild<QLabel*>("RxLabel59")->setText(T(text_pair::kNotAvailable)); // until an update ran
    ClearScanResults();
    // Comes last because StartScan changes the page and clears the results, which the steps above
    // would undo.
    if (IsCommandLineScan(context_.commandLine)) StartCommandLineScan();
}

void MainWindow::StartCommandLineScan() {
    StartScan(ScanKind::CommandLine, context_.settings->userScanParams);
}

// Tells whether a scan is going on that nobody has asked to stop; the zero wait turns the question
// into a poll. After Stop it is false at once, though the thread may still be working, so it
// cannot replace EndSession.
bool MainWindow::scanRunning() {
    return session_ && !session_->stopRequested() &&
           !session_->WaitScanEnded(std::chrono::milliseconds(0));
}

// Waits for the session's last display call, then joins and drops it. It does not ask the scan to
// stop; callers that want it cut short call Stop first. Without a session it does nothing.
void MainWindow::EndSession() {
    if (!session_) return;
    // The display thread's last calls need this thread: serve them while waiting.
    const QDeadlineTimer deadline(kCloseWaitMs);
    // FinishScanDisplay sets the flag, and it reaches this thread as an event. Joining straight
    // away would block both sides.
    while (!sessionDisplayed_ && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    session_->Join();
    // Drops the window's own reference. An update holding the scan has another, so the object may
    // live a little longer.
    session_.reset();
}

// Starts a scan in four steps: end the previous session, show the running panel, gather targets
// and services, then create and start the new session. The old one goes first because both would
// report through the same bridge to the same grid.
void MainWindow::StartScan(ScanKind kind, const ScanParams& params) {
    EndSession();
    page_ = 2;
    scannerState_ = 3;
    ShowPage(2);
    SetScannerState(3);
    ClearScanResults();
    std::vector<std::string> selected;
    // The tree's selection matters for one kind alone; for the others the list stays empty.
    if (kind == ScanKind::Selective) selected = driveTree_->tree().SelectedPaths();
    const TargetSources sources = MachineTargetSources(std::move(selected), context_.commandLine);
    ScanRequest request;
    request.kind = kind;
    request.params = params;
    request.targets = ScanTargets(kind, sources);
    request.filter = ScanFilter(kind, params);
    request.createReport = context_.settings->options.createReport;
    request.storeLastScan = storeLastScan_;
    ScanServices services;
    services.gate = context_.gate;
    // The session gets plain pointers to the bridge and the statistics, so EndSession has to run
    // before they are destroyed.
    services.view = bridge_.get();
    services.statistics = &statistics_;
    services.programFolder = context_.settings->programFolder;
    services.engineVersionText = context_.settings->status.engineVersionText;
    services.recordCount = context_.settings->status.recordCount;
    services.registry = context_.registry;
    // Statistics need both the user's option and a configured endpoint; otherwise the callback
    // stays unset.
    if (context_.settings->options.sendStatToServer && !StatisticsEndpoint().empty()) {
        HttpSettings http;
        http.readTimeout = kStatisticsTimeout;
        http.proxy = context_.settings->updateParams;
        // These values are copied into the callback because it runs on another thread later, when
        // the window may already be changing the settings.
        const std::int32_t os = context_.settings->status.osCode;
        const std::int32_t country = context_.settings->countryCode;
        // Runs on the display thread after the scan's end; the list is its own.
        services.sendStatistics = [http, os, country](std::vector<VirStat> list) {
            if (list.empty()) return;
            const auto client = MakeHttpClient(http);
            (void)SendVirStat(*client, StatisticsEndpoint(), list, os, country);
        };
    }
    // Cleared before the start, or EndSession would take the end of the previous scan for the end
    // of this one.
    sessionDisplayed_ = false;
    session_ = std::make_shared<ScanSession>(std::move(services), std::move(request));
    session_->Start();
}

// Uses the last row if its name cell is blank and otherwise adds one. After ClearScanResults there
// is one blank row, so the first result goes to row 0; the second finds text there and is put in a
// new row 1. With no rows at all, `last` is -1 and row 0 is inserted.
void MainWindow::ShowRow(const ResultRow& row) {
    const int last = grid_->rowCount() - 1;
    int target = last;
    if (last < 0 || (grid_->item(last, 0) && !grid_->item(last, 0)->text().isEmpty())) {
        grid_->insertRow(last + 1);
        target = last + 1;
    }
    QString status;
    QColor colour = Qt::black;
    // Tested before the detection cases, because the detection field then holds a reason and not a
    // name.
    if (row.result == OXA_ITEM_NOT_SCANNED) {
        // The engine words its reasons "not scanned: <why>"; the grid says it in the
        // window's language and keeps the why.
        std::string_view why = row.detection;
        // 13 is the length of the prefix tested here; "not scanned: locked" becomes "locked". A
        // reason without the prefix is shown whole.
        if (why.starts_with("not scanned: ")) why.remove_prefix(13);
        status = QString::fromUtf8(kNotScanned[language()]) + ": " +
                 QString::fromUtf8(why.data(), static_cast<qsizetype>(why.size()));
        colour = QColor(128, 0, 0);
    } else if (row.result > 0 && !row.detection.empty()) {
        status = QString::fromStdString(row.detection);
        // An infected object is shown in red, other positive results that carry a name in dark
        // yellow.
        colour = row.result == OXA_SCAN_INFECTED ? QColor(192, 0, 0) : QColor(128, 128, 0);
    } else {
        status = T(text_pair::kClean);
        colour = QColor(0, 128, 0);
    }
    QString action;
    switch (row.actionState) {
    case OXA_ACTION_STATE_CURED:
        action = T(text_pair::kCured);
        break;
    case OXA_ACTION_STATE_DELETED:
        action = T(text_pair::kDeleted);
        break;
    case OXA_ACTION_STATE_DELETE_AT_REBOOT:
        action = QString::fromUtf8(kDeleteAtReboot[language()]);
        break;
    // Other states leave the action column blank.
    default:
        break;
    }
    auto* name = new QTableWidgetItem(FromUtf16(row.object));
    name->setToolTip(name->text());
    auto* state = new QTableWidgetItem(status);
    state->setForeground(colour);
    state->setToolTip(status);
    // The table owns the items from here on and deletes them when they are replaced or cleared.
    grid_->setItem(target, 0, name);
    grid_->setItem(target, 1, state);
    grid_->setItem(target, 2, new QTableWidgetItem(action));
}

void MainWindow::ShowProgress(const ScanProgress& progress) {
    const QString name = FromUtf16(progress.currentObject);
    // Cutting in the middle keeps both the start of a long path and the file name at its end.
    currentFile_->setText(
        currentFile_->fontMetrics().elidedText(name, Qt::ElideMiddle, currentFile_->width()));
    const ScanCounters& c = progress.counters;
    const auto set = [this](const char* label, std::uint64_t value) {
        panel3_->findChild<QLabel*>(label)->setText(QString::number(value));
    };
    set("RxLabel19", c.objects);
    set("RxLabel20", c.infected);
    set("RxLabel21", c.cured);
    set("RxLabel22", c.deleted);
    set("RxLabel24", c.files);
    set("RxLabel25", c.archives);
    set("RxLabel27", c.processes);
    panel3_->findChild<QLabel*>("RxLabel23")->setText(Clock(progress.elapsed));
    // The bar stays at zero until the pre-count is done, because a position needs a total to be
    // measured against.
    if (progress.preCountDone) progress_->setValue(progress.Position());
}

// Called once the session has nothing more to show. It brings the settings, the buttons and the
// status page up to date before it emits its signal, so a receiver finds the final state.
void MainWindow::FinishScanDisplay(const ScanSummary& summary) {
    // This releases the wait in EndSession, which may be the very loop that is running this call.
    sessionDisplayed_ = true;
    // A zero date leaves the previous scan's date and result in place.
    if (summary.lastScanDate != 0) {
        context_.settings->status.lastScanDate = summary.lastScanDate;
        context_.settings->status.lastScanResult = summary.result;
    }
    scannerState_ = 4;
    // On another page the new state is only remembered; showing it now would put the scan panel
    // over that page.
    if (page_ == 2) SetScannerState(4);
    pause_->setText(T(text_pair::kPause));
    UpdateStatusPage();
    emit scanFinished();
}

// Asks only while a scan is going on; an update is stopped without a question. As in the
// destructor, the update has to end before the scan it may be holding.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (scanRunning()) {
        const bool yes =
            askClose_
                ? askClose_()
                : QMessageBox::question(this, windowTitle(), T(text_pair::kCloseQuestion),
                                        QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        // Refusing keeps the window open and leaves the scan and the update untouched.
        if (!yes) {
            event->ignore();
            return;
        }
    }
    if (updateRunning()) {
        // An install under way is finished: the updater stops at its next step.
        StopUpdate();
        hide();
        EndUpdate();
    }
    // Tests the session, not scanRunning, since a finished or stopping scan also has a thread to
    // be joined. The scan goes on while the question is open and may have ended by now.
    if (session_) {
        // Stop, get out of sight, and leave only once the scanning thread is out of the
        // engine: a cure under way is finished, never cut off.
        session_->Stop();
        hide();
        EndSession();
    }
    event->accept();
}

// Prepares a run of the updater and starts it on its own thread. A second call during a run does
// nothing, and without an endpoint a line in the log is the only effect.
void MainWindow::StartUpdate() {
    if (updateRunning()) return;
    if (UpdateEndpoint().empty()) {
        memo_->appendPlainText(QString::fromUtf8(kNoUpdater[language()]));
        return;
    }
    updateState_ = 2;
    SetUpdateState(2);
    UpdaterServices services;
    services.endpoint = UpdateEndpoint();
    services.programFolder = context_.settings->programFolder;
    // The updater works with this copy, so changes to the settings during the run do not reach it.
    services.params = context_.settings->updateParams;
    services.osCode = context_.settings->status.osCode;
    services.language = language();
    services.view = updateBridge_.get();
    services.gate = context_.gate;
    // Runs on the updater's thread, so the folder is captured by value. A failed load gives null.
    services.loadEngine = [folder =
                               context_.settings->programFolder]() -> std::unique_ptr<ScanEngine> {
        auto engine = LoadClientEngine(folder);
        return engine ? std::move(*engine) : nullptr;
    };
    // Asked on the window's thread (which owns the scan), waited for on the updater's.
    services.holdScan = [this]() -> std::shared_ptr<void> {
        // Members are destroyed in reverse order, so the hold is released while its session still
        // exists. The session reference also keeps the scan object alive if the window drops its
        // own meanwhile.
        struct Held {
            std::shared_ptr<ScanSession> session;
            std::optional<ScanSession::Hold> hold;
        };
        auto held = std::make_shared<Held>();
        QMetaObject::invokeMethod(
            this,
            [&] {
                if (!scanRunning()) return;
                held->session = session_;
                held->hold.emplace(session_->RequestHold());
            },
            Qt::BlockingQueuedConnection);
        // Without a running scan there is nothing to hold, and the updater receives null.
        if (!held->session) return nullptr;
        // Waiting here leaves the window's thread free. The scan may need it for a blocking bridge
        // call before it reaches its pause point.
        held->session->WaitParked();
        return held;
    };
    // The updater and the cleared flag have to be in place before the thread starts, because the
    // thread uses the first and EndUpdate trusts the second.
    updater_ = std::make_unique<Updater>(std::move(services));
    updateEnded_ = false;
    updateThread_ = std::thread([this] {
        const UpdateResult result = updater_->Run();
        // Queued and not blocking, because FinishUpdate joins this very thread: a blocking call
        // would leave each waiting for the other. The result is captured by copy, since Run's
        // thread is gone by the time it is read.
        QMetaObject::invokeMethod(
            this, [this, result] { FinishUpdate(result); }, Qt::QueuedConnection);
    });
}

// Passes the request on and returns at once; waiting for the end is left to EndUpdate. Without an
// updater nothing happens.
void MainWindow::StopUpdate() {
    if (updater_) updater_->Stop();
}

// Waits for the updater's thread and then deletes the updater, in that order because Run works on
// that object. Calling it without a thread does nothing, so it can follow an update that has
// already ended.
void MainWindow::EndUpdate() {
    if (!updateThread_.joinable()) return;
    const QDeadlineTimer deadline(kCloseWaitMs);
    // The loop serves the updater's blocking view calls and the queued FinishUpdate, which sets
    // the flag that ends it.
    while (!updateEnded_ && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // The end handler may have run inside the wait and joined already.
    if (updateThread_.joinable()) updateThread_.join();
    updater_.reset();
}

// Runs on the window's thread after the updater's last step, either from the normal event loop or
// from inside the wait in EndUpdate.
void MainWindow::FinishUpdate(const UpdateResult& result) {
    // Set before EndUpdate, whose loop would otherwise wait for this same call until its deadline.
    updateEnded_ = true;
    EndUpdate();
    CurrentStatus& status = context_.settings->status;
    // A zero date means the update was not recorded, and both old dates stay. The engine's version
    // and record count are judged separately, by whether it was reloaded.
    if (result.lastUpdate != 0) {
        status.lastUpdate = result.lastUpdate;
        status.basesDate = result.basesDate;
    }
    if (result.reloaded) {
        status.engineVersionText = result.engineVersionText;
        status.recordCount = result.recordCount;
    }
    updateState_ = 1;
    // Opens the start button again and clears the progress display. On another page this waits
    // until ShowPage(3) applies the remembered state.
    if (page_ == 3) SetUpdateState(1);
    UpdateStatusPage();
    emit updateFinished();
}

} // namespace oxa::gui
