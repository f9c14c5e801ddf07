// The window program's main window: three pages (status with two tabs, the scanner in its
// four states with the results grid, the update page) at a fixed size, every control named as
// the text table names it. Scans run in a ScanSession; its calls reach the window through
// blocking queued calls, so the worker threads wait while the window acts.
#pragma once

#include "core/engine_gate.h"
#include "core/scan_session.h"
#include "core/settings.h"
#include "core/vir_stat.h"
#include "net/updater.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QComboBox;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace oxa::platform {
class Registry;
}

namespace oxa::gui {

class CureDialog;
class FileView;
class ScanOptionsDialog;
class UpdateOptionsDialog;

// Where the update endpoint and the statistics endpoint are: $OXA_UPDATE_ENDPOINT and
// $OXA_STAT_ENDPOINT ("http://host:port"). Unset, the program neither updates nor sends.
std::string UpdateEndpoint();
std::string StatisticsEndpoint();

struct WindowContext {
    Settings* settings = nullptr;
    EngineGate* gate = nullptr;
    const platform::Registry* registry = nullptr;
    bool themes = false;
    std::vector<std::string> commandLine; // the parameters after the program name
};

class MainWindow final : public QWidget {
    Q_OBJECT
  public:
    explicit MainWindow(WindowContext context, QWidget* parent = nullptr);
    ~MainWindow() override;

    void ShowPage(int page);
    void SetStatusTab(int tab);
    void SetScannerState(int state);
    void SetUpdateState(int state);
    void ClearScanResults();
    void UpdateStatusPage();
    void ApplyLanguage();

    void StartScan(ScanKind kind, const ScanParams& params);
    bool scanRunning();
    ScanSession* session() { return session_.get(); }

    // Tests answer the close question and the cure dialog without a person.
    void SetCloseQuestion(std::function<bool()> ask) { askClose_ = std::move(ask); }
    void SetCureQuestion(std::function<CureAnswer(const QString&, const QString&, bool)> ask) {
        askCure_ = std::move(ask);
    }
    // Runs the scan-options dialog as the buttons do; tests replace exec.
    ScanOptionsDialog& scanOptions() { return *scanOptions_; }
    UpdateOptionsDialog& updateOptions() { return *updateOptions_; }
    CureDialog& cureDialog() { return *cure_; }

    int page() const { return page_; }
    int statusTab() const { return statusTab_; }
    int scannerState() const { return scannerState_; }
    int updateState() const { return updateState_; }

    void StartUpdate();
    void StopUpdate();
    bool updateRunning() const { return updateThread_.joinable(); }

  signals:
    void scanFinished();
    void updateFinished();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    class Bridge;
    class UpdateBridge;
    void FinishUpdate(const UpdateResult& result);
    void EndUpdate(); // waits for the updater thread, serving its calls
    void Build();
    void BuildStatusPage();
    void BuildScannerPage();
    void BuildUpdatePage();
    void StartCommandLineScan();
    void ShowRow(const ResultRow& row);
    void ShowProgress(const ScanProgress& progress);
    void FinishScanDisplay(const ScanSummary& summary);
    void EndSession(); // waits for the threads of a finished scan
    QString T(int pair) const;
    std::int32_t language() const;

    WindowContext context_;
    VirStatList statistics_;
    std::unique_ptr<Bridge> bridge_;
    std::unique_ptr<UpdateBridge> updateBridge_;
    std::unique_ptr<Updater> updater_;
    std::thread updateThread_;
    bool updateEnded_ = true;
    std::shared_ptr<ScanSession> session_; // the updater may hold it while it reloads
    bool sessionDisplayed_ = true;         // the display thread has shown the end of the scan
    bool activated_ = false;
    bool storeLastScan_ = false;
    ScanParams selectiveParams_;
    int page_ = 1, statusTab_ = 1, scannerState_ = 1, updateState_ = 1;

    std::function<bool()> askClose_;
    std::function<CureAnswer(const QString&, const QString&, bool)> askCure_;

    QLabel* capture_ = nullptr;
    QPushButton* pageButtons_[3] = {};
    QPushButton* tabButtons_[2] = {};
    QWidget* panel1_ = nullptr;
    QWidget* panel2_ = nullptr;
    QWidget* panel3_ = nullptr;
    QWidget* panel4_ = nullptr;
    QWidget* panel5_ = nullptr;
    QWidget* panel6_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* currentFile_ = nullptr;
    QPushButton* pause_ = nullptr;
    QComboBox* languageBox_ = nullptr;
    QCheckBox* reportBox_ = nullptr;
    QCheckBox* statisticsBox_ = nullptr;
    QPlainTextEdit* memo_ = nullptr;
    FileView* driveTree_ = nullptr;
    ScanOptionsDialog* scanOptions_ = nullptr;
    UpdateOptionsDialog* updateOptions_ = nullptr;
    CureDialog* cure_ = nullptr;
};

} // namespace oxa::gui
