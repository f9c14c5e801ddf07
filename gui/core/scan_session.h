// One scan of the window program: a counting thread, the scanning thread and a display
// thread that publishes the progress every 50 ms, with the engine's item callback, the cure
// decision, freeing a file from its processes and trying again, deletion at the next boot,
// the report and the last-scan values.
//
// Threads and locks:
//  - the counting thread adds up the files and folders the scan will visit (precount lock);
//  - the scanning thread walks the targets and calls the engine once per file through the
//    engine gate, held shared around each call; it also runs the item callback, which finds
//    its session through a thread-local pointer set for the duration of each call;
//  - the display thread copies the published progress and counters (status lock) every
//    50 ms and hands the copy to the view; at the end it shows the final state, hands the
//    detection statistics over and sends them.
// The view's calls come from the worker threads and return when the window has acted (the
// window forwards them to its own thread and waits). No lock is held across a view call.
//
// Pause and hold: before every engine call the scanning thread passes a pause point. The
// user's pause and the updater's hold are separate flags; while either is set the thread
// parks there, acknowledges that it is parked, and goes on only when both are clear (or the
// scan is stopped). The updater therefore knows, once HoldForUpdate returns, that no call
// into the engine is under way or will start until it lets go.
//
// Stop: the next engine call is not made, the item callback answers "break", and the
// engine's own break is set; a cure under way is never cut short (the engine's cure is all
// or nothing), so the scanning thread leaves the engine after the object it is in.
#pragma once

#include "core/engine_gate.h"
#include "core/scan_plan.h"
#include "core/scan_report.h"
#include "core/settings.h"
#include "core/vir_stat.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace oxa::platform {
class Registry;
struct FileState;
} // namespace oxa::platform

namespace oxa::gui {

enum class CureAnswer { Cure, Delete, Skip, Abort };

// A row of the results grid: an object or an inner item. `result` is the engine's 0..2, or
// OXA_ITEM_NOT_SCANNED with the reason in `detection`.
struct ResultRow {
    std::u16string object;
    std::int32_t result = 0;
    std::string detection;
    std::int32_t actionState = OXA_ACTION_STATE_NONE;
    bool operator==(const ResultRow&) const = default;
};

struct ScanCounters {
    std::uint64_t files = 0;
    std::uint64_t folders = 0;
    std::uint64_t processes = 0;
    std::uint64_t archives = 0;
    std::uint64_t objects = 0;
    std::uint64_t infected = 0;
    std::uint64_t suspicious = 0;
    std::uint64_t cured = 0;
    std::uint64_t deleted = 0;
    std::uint64_t notScanned = 0; // objects and items shown as errors
    bool operator==(const ScanCounters&) const = default;
};

struct ScanProgress {
    std::u16string currentObject;
    ScanCounters counters;
    std::uint64_t preCountFiles = 0;
    std::uint64_t preCountFolders = 0;
    bool preCountDone = false;
    std::chrono::seconds elapsed{0};
    // 0..1000, moving only once the count is done.
    std::int32_t Position() const;
};

struct ScanSummary {
    ScanCounters counters;
    bool stopped = false;
    std::int32_t result = 1;   // 3 when something was infected, else 1
    DateTime lastScanDate = 0; // set when the last-scan values were stored
    std::string reportPath;    // empty without a report
};

// The window's side. Each call comes from a worker thread and returns after the window acted.
class ScanView {
  public:
    virtual ~ScanView() = default;
    virtual void ShowResultRow(const ResultRow& row) = 0;
    virtual CureAnswer AskCure(const std::u16string& object, const std::string& detection,
                               bool curable) = 0;
    virtual void ShowProgress(const ScanProgress& progress) = 0;
    virtual void FinishScanDisplay(const ScanSummary& summary) = 0;
};

struct ScanRequest {
    ScanKind kind = ScanKind::CommandLine;
    ScanParams params;
    std::vector<std::string> targets;
    ExtensionFilter filter;
    bool createReport = false;
    bool storeLastScan = false;
};

// What the session needs from the program; everything but the gate and the view has a
// working default.
struct ScanServices {
    EngineGate* gate = nullptr;
    ScanView* view = nullptr;
    VirStatList* statistics = nullptr; // the shared list; cleared at the start
    std::string programFolder;         // with its closing '/'; the report goes below it
    std::string engineVersionText;     // for the report header
    std::uint32_t recordCount = 0;
    const platform::Registry* registry = nullptr; // the last scan is stored only with one
    // Ends what runs the file; true when something did and nothing does any more.
    std::function<bool(const std::string& path)> freeFile;
    // Records the file for deletion at the next boot, only while it is still `scanned`.
    std::function<bool(const std::string& path, const platform::FileState* scanned)> deleteAtReboot;
    std::function<std::vector<std::string>()> processImages;
    // Runs on the display thread after the final display, with the handed-over statistics.
    std::function<void(std::vector<VirStat>)> sendStatistics;
};

class ScanSession {
  public:
    ScanSession(ScanServices services, ScanRequest request);
    ~ScanSession(); // stops the scan and waits for every thread
    ScanSession(const ScanSession&) = delete;
    ScanSession& operator=(const ScanSession&) = delete;

    void Start();

    void SetUserPause(bool paused);
    bool userPaused() const;
    void Stop();
    bool stopRequested() const;

    // Holds the scanning thread at its pause point until the hold is released. Returns once
    // the thread is parked there or the scan has ended.
    class Hold {
      public:
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&&) = delete;
        ~Hold();

      private:
        friend class ScanSession;
        explicit Hold(ScanSession* session) : session_(session) {}
        ScanSession* session_;
    };
    Hold HoldForUpdate();
    // The two halves of HoldForUpdate, for a caller that may not wait where it asks.
    Hold RequestHold();
    void WaitParked();
    bool parked() const;

    // Whether the scanning thread has ended (it is then out of the engine for good); waits
    // at most `limit`.
    bool WaitScanEnded(std::chrono::milliseconds limit);
    // Waits for every thread, the display thread's last calls included.
    void Join();

    ScanCounters counters() const;
    const std::string& reportPath() const { return reportPath_; }

    // Called by the engine, on the scanning thread, for an inner item.
    std::int32_t ItemResult(std::u16string_view name, std::int32_t result, const char* detection);

  private:
    enum class ObjectKind { File, Process };
    struct Call {
        std::int32_t code = OXA_SCAN_FAILED;
        std::string detection;
        TScanResult result{};
    };

    void CountTargets();
    void ScanTargets();
    void Display();

    void WalkFolder(const std::string& folder);
    void ScanOneFile(const std::string& path, ObjectKind kind);
    std::optional<Call> CallEngine(const std::u16string& name, std::int32_t action);
    bool PausePoint();
    void ReleaseHold();
    void Show(const ResultRow& row);
    void Publish(const std::u16string& currentObject);
    void FinishScan(std::chrono::steady_clock::time_point started);

    ScanServices services_;
    ScanRequest request_;
    std::uint32_t flags_;
    TScanOptions options_;
    std::unique_ptr<ScanReport> report_;
    std::string reportPath_;

    // Status lock: the published progress, the counters and the end of the scan.
    mutable std::mutex statusMutex_;
    std::u16string currentObject_;
    ScanCounters counters_;
    bool scanDone_ = false;
    std::optional<ScanSummary> summary_;
    std::condition_variable statusChanged_;

    // Precount lock.
    mutable std::mutex preCountMutex_;
    std::uint64_t preCountFiles_ = 0;
    std::uint64_t preCountFolders_ = 0;
    bool preCountDone_ = false;

    // Pause lock: the user's pause, the updater's holds and the parked acknowledgement.
    mutable std::mutex pauseMutex_;
    std::condition_variable pauseChanged_;
    bool userPaused_ = false;
    int holds_ = 0;
    bool parked_ = false;
    bool scanEnded_ = false;

    std::atomic<bool> stop_{false};
    std::uint64_t itemsNotScanned_ = 0; // of the object being scanned; scanning thread only

    std::thread counter_;
    std::thread scanner_;
    std::thread display_;
};

} // namespace oxa::gui

// The item callback of every engine the window program loads: it reports to the session
// whose scanning thread is making the call, and answers "break" once that scan is stopped.
extern "C" std::int32_t ScanSessionItemCallback(std::int32_t handle, const char16_t* itemName,
                                                std::int32_t result, const char* detection);
