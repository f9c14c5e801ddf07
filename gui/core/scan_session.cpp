/*
 * Runs one scan on three threads: one counts files for the progress bar, one passes processes and
 * targets to the engine, one shows progress and the final summary. Counters and current object are
 * shared under statusMutex_, the count under preCountMutex_, and pauses, holds and the end of the
 * scan under pauseMutex_. The scanning thread goes through PausePoint before an engine call, where
 * pauses and update holds take effect. Items inside a file come back on that same thread through
 * ScanSessionItemCallback. FinishScan releases the display thread, which then hands over the
 * statistics.
 */
#include "core/scan_session.h"

#include "oxa/client/memcheck.h"
#include "oxa/client/not_scanned.h"
#include "oxa/client/pending_hooks.h"
#include "oxa/platform/careful_write.h"
#include "oxa/platform/clock.h"
#include "oxa/platform/file.h"
#include "oxa/platform/path.h"
#include "oxa/platform/registry.h"
#include "oxa/platform/service.h"
#include "oxa/platform/text.h"
#include "oxa/platform/volumes.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace oxa::gui {
namespace {

using namespace std::chrono_literals;

// The longest wait between two progress updates; the end of the scan cuts it short.
constexpr auto kDisplayInterval = 50ms;
constexpr std::string_view kPartlyScanned = "not scanned: some of its items";
constexpr std::string_view kNoEngine = "not scanned: the engine is not loaded";
constexpr std::string_view kItemNotScanned = "not scanned";
// Marks a process in the rows shown; the engine is given the bare path.
constexpr std::u16string_view kProcessPrefix = u"Process ";

// The engine's item callback carries no value of ours; the scanning thread notes its session
// here for the length of each engine call.
thread_local ScanSession* callingSession = nullptr;

// Ties the pointer to a scope, so that it is cleared even if the engine call throws. Copying is
// barred because the copy's destructor would clear the pointer while the call still runs. Scopes
// do not nest: leaving one sets null, not the earlier session.
class CallingSession {
  public:
    explicit CallingSession(ScanSession* session) { callingSession = session; }
    ~CallingSession() { callingSession = nullptr; }
    CallingSession(const CallingSession&) = delete;
    CallingSession& operator=(const CallingSession&) = delete;
};

bool PathPresent(const std::string& path) {
    return platform::Identity(path).has_value();
}

// Relies on the target list giving folders, and not files, a closing slash.
bool IsFolderTarget(const std::string& target) {
    return !target.empty() && target.back() == '/';
}

std::string ErrorCause(const platform::Error& error) {
    // Keeps what follows the last ": ", so "open /data/x: Permission denied" becomes "Permission
    // denied". Searching from the end lets a path contain ": " itself; without one the whole
    // message is used.
    const std::size_t at = error.message.rfind(": ");
    return at == std::string::npos ? error.message : error.message.substr(at + 2);
}

bool FreeFileDefault(const std::string& path) {
    const auto services = platform::DefaultServiceManager();
    client::FreeOptions options;
    // A borrowed pointer: `services` has to live until KillFileProcesses returns.
    options.services = services.get();
    return client::KillFileProcesses(path, options);
}

bool DeleteAtRebootDefault(const std::string& path, const platform::FileState* scanned) {
    return client::DeleteAtRebootHook(platform::Utf8ToUtf16(path), nullptr, scanned);
}

std::vector<std::string> ProcessImagesDefault() {
    std::vector<std::string> paths;
    for (client::TProcessImage& image : client::ListProcessImages())
        paths.push_back(std::move(image.Path));
    return paths;
}

// Folders and objects not scanned are counted in the session but have no place in the report's
// totals.
ReportTotals TotalsOf(const ScanCounters& counters) {
    ReportTotals totals;
    totals.files = counters.files;
    totals.archives = counters.archives;
    totals.processes = counters.processes;
    totals.objects = counters.objects;
    totals.infected = counters.infected;
    totals.suspicious = counters.suspicious;
    totals.deleted = counters.deleted;
    totals.cured = counters.cured;
    return totals;
}

} // namespace

std::int32_t ScanProgress::Position() const {
    // Stays at 0 until the count is complete, since measuring against a growing total would move
    // the bar backwards. A count of zero must not reach the division.
    if (!preCountDone || preCountFiles == 0) return 0;
    // The scale is 0 to 1000: 37 of 120 files give 37000 / 120 = 308. Files created after the
    // count can push the scanned number past it, which still reads as 1000.
    return static_cast<std::int32_t>(std::min<std::uint64_t>(
        1000, counters.files >= preCountFiles ? 1000 : counters.files * 1000 / preCountFiles));
}

// The flags and options are built from request_, as the parameter has been moved from by then.
// This needs request_ to be declared before them in the class, since members are initialised in
// that order.
ScanSession::ScanSession(ScanServices services, ScanRequest request)
    : services_(std::move(services)), request_(std::move(request)),
      flags_(EngineFlagsWord(request_.params)), options_(EngineScanOptions(request_.params)) {
    // Hooks left empty get the system's own versions, so that later code can call them without a
    // test.
    if (!services_.freeFile) services_.freeFile = FreeFileDefault;
    if (!services_.deleteAtReboot) services_.deleteAtReboot = DeleteAtRebootDefault;
    if (!services_.processImages) services_.processImages = ProcessImagesDefault;
}

ScanSession::~ScanSession() {
    // Stop has to come first: a scanning thread parked in a pause would otherwise never end and
    // Join would wait forever. Both must precede the destruction of the members the threads use.
    Stop();
    Join();
}

// To be called once, as assigning to a std::thread that is still joinable ends the program.
// Statistics and report are set up before the threads exist, so the threads can read report_ and
// reportPath_ without a lock.
void ScanSession::Start() {
    if (services_.statistics) services_.statistics->Clear();
    if (request_.createReport) {
        report_ = std::make_unique<ScanReport>(services_.programFolder, platform::LocalNow());
        reportPath_ = report_->path();
    }
    display_ = std::thread([this] { Display(); });
    counter_ = std::thread([this] { CountTargets(); });
    scanner_ = std::thread([this] { ScanTargets(); });
}

void ScanSession::SetUserPause(bool paused) {
    {
        // The value changes under the mutex; otherwise PausePoint could test the old value and
        // fall asleep just after the notification.
        const std::lock_guard lock(pauseMutex_);
        userPaused_ = paused;
    }
    pauseChanged_.notify_all();
}

bool ScanSession::userPaused() const {
    const std::lock_guard lock(pauseMutex_);
    return userPaused_;
}

// Waits for no thread, so the scanning thread can call it on itself, as ScanOneFile does when the
// user aborts. Calling it again does no harm.
void ScanSession::Stop() {
    {
        const std::lock_guard lock(pauseMutex_);
        stop_ = true;
    }
    pauseChanged_.notify_all();
    if (services_.gate) services_.gate->Break();
}

bool ScanSession::stopRequested() const {
    return stop_;
}

// Emptying the source makes sure that one request is released once. A hold points at its session
// and must not outlive it.
ScanSession::Hold::Hold(Hold&& other) noexcept : session_(std::exchange(other.session_, nullptr)) {}

ScanSession::Hold::~Hold() {
    if (session_) session_->ReleaseHold();
}

// The request comes before the wait, or the scanning thread would have no reason to park. On
// return no engine call of this session is running and none starts while the hold lives. The
// scanning thread must not call this: it would wait for itself.
ScanSession::Hold ScanSession::HoldForUpdate() {
    Hold hold = RequestHold();
    WaitParked();
    return hold;
}

ScanSession::Hold ScanSession::RequestHold() {
    const std::lock_guard lock(pauseMutex_);
    // Holds are counted, so they can overlap; scanning resumes when the last is released and the
    // user has not paused it.
    ++holds_;
    return Hold(this);
}

void ScanSession::WaitParked() {
    std::unique_lock lock(pauseMutex_);
    // A finished scan does not come to PausePoint again, so its end must satisfy the wait too.
    pauseChanged_.wait(lock, [this] { return parked_ || scanEnded_; });
}

void ScanSession::ReleaseHold() {
    {
        const std::lock_guard lock(pauseMutex_);
        --holds_;
    }
    pauseChanged_.notify_all();
}

bool ScanSession::parked() const {
    const std::lock_guard lock(pauseMutex_);
    return parked_;
}

// False means that the limit passed first. True means that scanning and the report are finished,
// though the display thread may still be showing the summary.
bool ScanSession::WaitScanEnded(std::chrono::milliseconds limit) {
    std::unique_lock lock(pauseMutex_);
    return pauseChanged_.wait_for(lock, limit, [this] { return scanEnded_; });
}

// Waits without asking the scan to stop. Threads not started or already joined are skipped, so
// repeated calls are harmless, but none of the three threads may call it, since a thread cannot
// join itself.
void ScanSession::Join() {
    for (std::thread* thread : {&scanner_, &counter_, &display_}) {
        if (thread->joinable()) thread->join();
    }
}

ScanCounters ScanSession::counters() const {
    const std::lock_guard lock(statusMutex_);
    return counters_;
}

bool ScanSession::PausePoint() {
    std::unique_lock lock(pauseMutex_);
    // A stop overrides both kinds of pause. The condition is tested again after each wake-up,
    // because the same condition variable signals other changes and can also wake without cause.
    while ((userPaused_ || holds_ > 0) && !stop_) {
        // Set and announced with the mutex held until the wait gives it up, so a WaitParked caller
        // that wakes finds the thread truly at rest.
        parked_ = true;
        pauseChanged_.notify_all();
        pauseChanged_.wait(lock);
    }
    // Cleared under the lock before the engine is called: a hold requested from now on has to wait
    // for the next PausePoint.
    parked_ = false;
    return !stop_;
}

// Runs beside the scan and does not heed pauses, so the total can be ready while the scan is
// parked.
void ScanSession::CountTargets() {
    for (const std::string& target : request_.targets) {
        if (stop_) break;
        // A file named as a target counts without asking the filter, because ScanTargets scans it
        // that way too; the two must agree for the bar to be right.
        if (!IsFolderTarget(target)) {
            if (platform::FileExists(target)) {
                const std::lock_guard lock(preCountMutex_);
                ++preCountFiles_;
            }
            continue;
        }
        // The first folder reported is left out of the folder count, here and in WalkFolder.
        bool root = true;
        platform::WalkCallbacks callbacks;
        callbacks.onFile = [&](const std::string& path) {
            if (request_.filter.Passes(path)) {
                const std::lock_guard lock(preCountMutex_);
                ++preCountFiles_;
            }
            return !stop_;
        };
        callbacks.onFolder = [&](const std::string&) {
            if (!root) {
                const std::lock_guard lock(preCountMutex_);
                ++preCountFolders_;
            }
            root = false;
            return !stop_;
        };
        platform::WalkTree(target, true, callbacks);
    }
    // Set under the mutex that guards the numbers, so Display cannot see the count as done with an
    // older total. It is set after a stop as well.
    const std::lock_guard lock(preCountMutex_);
    preCountDone_ = true;
}

void ScanSession::ScanTargets() {
    const auto started = std::chrono::steady_clock::now();
    // Written by the scanning thread before it scans anything, so no result row can come ahead of
    // the header.
    if (report_) {
        ReportHeader header;
        header.engineVersionText = services_.engineVersionText;
        header.recordCount = services_.recordCount;
        header.params = request_.params;
        header.started = platform::LocalNow();
        for (const std::string& target : request_.targets)
            header.targets.push_back(platform::Utf8ToUtf16(target));
        report_->WriteHeader(header);
    }
    // Processes are neither filtered by extension nor part of the count, so they are tallied apart
    // and do not move the bar.
    if (request_.params.checkMemory) {
        for (const std::string& image : services_.processImages()) {
            if (stop_) break;
            ScanOneFile(image, ObjectKind::Process);
        }
    }
    for (const std::string& target : request_.targets) {
        if (stop_) break;
        // A volume that is gone (a medium taken out, a dead share) is passed over, as a
        // drive that is not ready.
        if (!platform::VolumeReady(
                IsFolderTarget(target) ? target : std::string(platform::ParentFolder(target))))
            continue;
        // Only files found inside a folder meet the extension filter; a file target is scanned
        // whatever its name.
        if (IsFolderTarget(target)) {
            WalkFolder(target);
        } else if (platform::FileExists(target)) {
            Publish(platform::Utf8ToUtf16(target));
            ScanOneFile(target, ObjectKind::File);
        }
    }
    // Reached after a stop too. Display and WaitParked depend on it to be woken and would
    // otherwise wait for good.
    FinishScan(started);
}

void ScanSession::WalkFolder(const std::string& folder) {
    bool root = true;
    platform::WalkCallbacks callbacks;
    callbacks.onFile = [&](const std::string& path) {
        if (stop_) return false;
        // Returning true goes on with the walk; the file is neither shown nor counted.
        if (!request_.filter.Passes(path)) return true;
        Publish(platform::Utf8ToUtf16(path));
        ScanOneFile(path, ObjectKind::File);
        return !stop_;
    };
    callbacks.onFolder = [&](const std::string&) {
        if (!root) {
            const std::lock_guard lock(statusMutex_);
            ++counters_.folders;
        }
        root = false;
        return !stop_;
    };
    // What the walk cannot read gets a row and counts as not scanned, but not as an object or a
    // folder. The walk then goes on unless a stop was requested.
    callbacks.onError = [&](const std::string& path, const platform::Error& error) {
        {
            const std::lock_guard lock(statusMutex_);
            ++counters_.notScanned;
        }
        Show({platform::Utf8ToUtf16(path), OXA_ITEM_NOT_SCANNED,
              "not scanned: " + ErrorCause(error), OXA_ACTION_STATE_NONE});
        return !stop_;
    };
    platform::WalkTree(folder, true, callbacks);
}

// No value means that the scan was stopped before the engine was called, which differs from a Call
// holding an error code.
std::optional<ScanSession::Call> ScanSession::CallEngine(const std::u16string& name,
                                                         std::int32_t action) {
    // Waits before entering the gate, so a parked thread is not inside WithEngine while an update
    // holds the scan.
    if (!PausePoint()) return std::nullopt;
    Call call;
    std::array<char, OXA_VIRUS_NAME_SIZE> detection{};
    const CallingSession calling(this);
    const bool bound = services_.gate->WithEngine([&](ScanEngine* engine) {
        if (engine == nullptr) return false;
        call.code = engine->ScanFile(name, action, flags_, options_, detection, call.result);
        return true;
    });
    // The text goes where a detection name would, because ScanOneFile uses it as the reason for
    // this code.
    if (!bound) {
        call.code = OXA_ITEM_NOT_SCANNED;
        call.detection = kNoEngine;
        return call;
    }
    // The buffer starts out zeroed, so an engine that writes no name leaves it empty. The length
    // limit stops the read at the buffer's end if a name fills it without a terminator.
    call.detection.assign(detection.data(), ::strnlen(detection.data(), detection.size()));
    return call;
}

// Makes one to three engine calls for a file or process image: the first, one more if the user's
// answer or an incurable file calls for it, and one after freeing the file. Afterwards it counts
// the object once and shows at most one row for it.
void ScanSession::ScanOneFile(const std::string& path, ObjectKind kind) {
    const std::u16string wide = platform::Utf8ToUtf16(path);
    const std::u16string shown =
        kind == ObjectKind::Process ? std::u16string(kProcessPrefix) + wide : wide;
    const std::int32_t choice = request_.params.actionForInfected;
    std::int32_t action = EngineAction(choice);
    // The file as it was scanned: a deletion at the next boot acts on this file only.
    const auto scanned = platform::StateOf(path);
    // ItemResult adds to this during the engine calls below, so it must start at zero for each
    // file.
    itemsNotScanned_ = 0;

    std::optional<Call> first = CallEngine(wide, action);
    if (!first) return; // stopped before the engine was called: nothing to count or show
    Call call = std::move(*first);
    // Takes the current value of `action`, so set that first. The first call's detection name is
    // kept so that the row still names what was found. If a stop comes in between, the earlier
    // result stands.
    const auto retry = [&] {
        if (auto again = CallEngine(wide, action)) {
            call.code = again->code;
            call.result = again->result;
        }
    };

    // Choice 1 asks the user, and the scanning thread waits for the answer. Abort and Skip leave
    // the action at check, so no second call is made; the file is still counted and shown as
    // found, even when the answer ends the scan.
    if (call.code > 0 && choice == 1) {
        switch (services_.view->AskCure(shown, call.detection,
                                        call.result.CureState == OXA_CURE_AVAILABLE)) {
        case CureAnswer::Cure:
            action = OXA_ACTION_CURE;
            break;
        case CureAnswer::Delete:
            action = OXA_ACTION_DELETE;
            break;
        case CureAnswer::Abort:
            Stop();
            break;
        case CureAnswer::Skip:
            break;
        }
        if (action != OXA_ACTION_CHECK) retry();
    }
    // "Cure, delete incurable": a detection the cure left as it was goes on to deletion.
    if (choice == 3 && call.code == OXA_SCAN_INFECTED &&
        call.result.ActionState == OXA_ACTION_STATE_NONE &&
        call.result.CureState == OXA_CURE_UNAVAILABLE) {
        // For example, choice 3 starts with the cure action; an infected result with no action
        // taken and no cure available changes it to delete.
        action = OXA_ACTION_DELETE;
        retry();
    }
    // Still infected with nothing done, although the engine reports that the action applies: a
    // running process may be holding the file. Processes using it are ended, and the call is
    // repeated if that reports success.
    if (call.code == OXA_SCAN_INFECTED && call.result.ActionState == OXA_ACTION_STATE_NONE &&
        ((action == OXA_ACTION_CURE && call.result.CureState == OXA_CURE_AVAILABLE) ||
         (action == OXA_ACTION_DELETE && call.result.CureState > OXA_CURE_NONE))) {
        if (services_.freeFile(path)) retry();
        // The state is read again because the retry may have changed it. A file already gone
        // counts as deleted; otherwise deletion is left to the next boot. If that fails too, the
        // row carries no action.
        if (action == OXA_ACTION_DELETE && call.result.ActionState == OXA_ACTION_STATE_NONE) {
            if (!PathPresent(path)) {
                call.result.ActionState = OXA_ACTION_STATE_DELETED;
            } else if (services_.deleteAtReboot(path, scanned ? &*scanned : nullptr)) {
                call.result.ActionState = OXA_ACTION_STATE_DELETE_AT_REBOOT;
            }
        }
    }

    std::optional<ResultRow> row;
    if (call.code < OXA_SCAN_CLEAN) {
        std::string reason = call.code == OXA_ITEM_NOT_SCANNED
                                 ? call.detection
                                 : client::NotScannedReason(call.code, path);
        // Without a reason no row is made, and the object is then left out of the not-scanned
        // counter, though it still adds to the objects.
        if (!reason.empty()) row = ResultRow{shown, OXA_ITEM_NOT_SCANNED, std::move(reason)};
    } else if (call.code == OXA_SCAN_CLEAN && itemsNotScanned_ > 0) {
        // Clean as far as it was read; items of it were not read, so it is not clean.
        row = ResultRow{shown, OXA_ITEM_NOT_SCANNED, std::string(kPartlyScanned)};
    } else {
        row = ResultRow{shown, call.code, call.code > 0 ? call.detection : std::string(),
                        call.result.ActionState};
    }
    {
        const std::lock_guard lock(statusMutex_);
        // Read from the action rather than the result code, since a repeated call may return
        // another code. A deletion put off to the next boot does not count as deleted.
        if (call.result.ActionState == OXA_ACTION_STATE_CURED) ++counters_.cured;
        if (call.result.ActionState == OXA_ACTION_STATE_DELETED) ++counters_.deleted;
        if (call.code >= OXA_SCAN_CLEAN) {
            // The file counter drives the progress bar, so processes must stay out of it.
            ++(kind == ObjectKind::File ? counters_.files : counters_.processes);
            if (call.result.ObjectsScanned > 1) ++counters_.archives;
            if (call.code == OXA_SCAN_SUSPICIOUS) ++counters_.suspicious;
            if (call.code == OXA_SCAN_INFECTED) ++counters_.infected;
        }
        if (row && row->result == OXA_ITEM_NOT_SCANNED) ++counters_.notScanned;
        // One for the file itself; ItemResult has already added one for each item it was told
        // about.
        ++counters_.objects;
    }
    // Called with the lock released, because it goes out to the view and the report file while
    // Display needs the same mutex.
    if (row) Show(*row);
}

// Runs inside the engine call, on the scanning thread. There is no pause point here, so a pause or
// hold waits until the engine is done with the whole file, whereas a stop is passed on at the next
// item through the return value.
std::int32_t ScanSession::ItemResult(std::u16string_view name, std::int32_t result,
                                     const char* detection) {
    std::string text = detection != nullptr ? std::string(detection) : std::string();
    ResultRow row{std::u16string(name), result, {}, OXA_ACTION_STATE_NONE};
    if (result < 0) {
        ++itemsNotScanned_;
        // Negative codes are folded into one, which Show lets through even when clean files are
        // hidden. The engine's text serves as the reason, with a general one if it gave none.
        row.result = OXA_ITEM_NOT_SCANNED;
        row.detection = text.empty() ? std::string(kItemNotScanned) : std::move(text);
    } else if (result > 0) {
        row.detection = std::move(text);
    }
    {
        const std::lock_guard lock(statusMutex_);
        ++counters_.objects;
        currentObject_ = row.object;
        if (row.result == OXA_ITEM_NOT_SCANNED) ++counters_.notScanned;
        if (row.result == OXA_SCAN_SUSPICIOUS) ++counters_.suspicious;
        if (row.result == OXA_SCAN_INFECTED) ++counters_.infected;
    }
    Show(row);
    return stop_ ? OXA_ITEM_CALLBACK_BREAK : 0;
}

void ScanSession::Show(const ResultRow& row) {
    const bool detected = row.result > 0 && !row.detection.empty();
    // With showOk off a clean row is dropped. The report gets the same rows as the view, so the
    // two agree.
    if (request_.params.showOk || detected || row.result == OXA_ITEM_NOT_SCANNED) {
        services_.view->ShowResultRow(row);
        if (report_) {
            report_->WriteResult(row.object, row.result, platform::Utf8ToUtf16(row.detection),
                                 row.actionState);
        }
    }
    // Suspicious finds stay out of the statistics, as do infected ones without a name.
    if (row.result == OXA_SCAN_INFECTED && !row.detection.empty() && services_.statistics)
        services_.statistics->Add(row.detection);
}

// The display thread picks up the latest name on its next turn; names replaced before then are not
// shown.
void ScanSession::Publish(const std::u16string& currentObject) {
    const std::lock_guard lock(statusMutex_);
    currentObject_ = currentObject;
}

void ScanSession::FinishScan(std::chrono::steady_clock::time_point started) {
    ScanSummary summary;
    // The stop flag is read once, so that the report, the stored date and the display agree even
    // if a stop arrives during the steps below.
    summary.stopped = stop_;
    summary.counters = counters();
    // Suspicious objects alone leave the result at 1.
    summary.result = summary.counters.infected > 0 ? 3 : 1;
    summary.reportPath = reportPath_;
    if (report_ && summary.stopped) report_->WriteInterruption();
    // A stopped scan does not replace the stored last scan, and the summary carries a date only if
    // it was really saved.
    if (request_.storeLastScan && !summary.stopped && services_.registry) {
        const DateTime now = ToDateTime(platform::LocalNow());
        if (SaveLastScan(*services_.registry, {DateToSettingText(now), summary.result}))
            summary.lastScanDate = now;
    }
    if (report_) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::steady_clock::now() - started);
        report_->WriteFooter(platform::LocalNow(), elapsed, TotalsOf(summary.counters));
    }
    {
        // The summary and the flag change under one lock, because Display reads the summary as
        // soon as it has seen the flag.
        const std::lock_guard lock(statusMutex_);
        scanDone_ = true;
        summary_ = summary;
    }
    statusChanged_.notify_all();
    {
        // Comes after the footer, so whoever waits for the end of the scan finds the report
        // complete. The two mutexes are taken in turn and not held together.
        const std::lock_guard lock(pauseMutex_);
        scanEnded_ = true;
    }
    pauseChanged_.notify_all();
}

void ScanSession::Display() {
    const auto started = std::chrono::steady_clock::now();
    // Waiting for the scan's end paces the loop, so it needs no sleep of its own. `done` is read
    // in the same lock as the counters, so the turn that reports the end also has the final
    // numbers.
    const auto snapshot = [&](bool& done) {
        ScanProgress progress;
        {
            std::unique_lock lock(statusMutex_);
            statusChanged_.wait_for(lock, kDisplayInterval, [this] { return scanDone_; });
            done = scanDone_;
            progress.currentObject = currentObject_;
            progress.counters = counters_;
        }
        {
            const std::lock_guard lock(preCountMutex_);
            progress.preCountFiles = preCountFiles_;
            progress.preCountFolders = preCountFolders_;
            progress.preCountDone = preCountDone_;
        }
        progress.elapsed = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::steady_clock::now() - started);
        return progress;
    };
    bool done = false;
    while (!done)
        services_.view->ShowProgress(snapshot(done));
    ScanSummary summary;
    {
        const std::lock_guard lock(statusMutex_);
        summary = *summary_;
    }
    // Does not wait, as the scan is already done.
    ScanProgress last = snapshot(done); // the count may have ended since
    if (!summary.stopped) {
        // Every target was scanned: the bar ends full even when the count, which runs beside
        // the scan, has not finished (the scan can outrun it on a few files).
        last.preCountDone = true;
        // If 12 files were counted but 40 scanned, the total becomes 40 and the position 1000.
        last.preCountFiles = std::max(last.preCountFiles, last.counters.files);
    }
    services_.view->ShowProgress(last);
    services_.view->FinishScanDisplay(summary);
    std::vector<VirStat> statistics;
    // The scanning thread adds nothing more once the scan is done, so the list is complete. The
    // sender is called even when the list is empty.
    if (services_.statistics) statistics = services_.statistics->HandOver();
    if (services_.sendStatistics) services_.sendStatistics(std::move(statistics));
}

} // namespace oxa::gui

extern "C" std::int32_t ScanSessionItemCallback(std::int32_t, const char16_t* itemName,
                                                std::int32_t result, const char* detection) {
    try {
        oxa::gui::ScanSession* session = oxa::gui::callingSession;
        // A call from a thread that is not in an engine call of a session has nobody to report to;
        // 0 lets the engine go on.
        if (session == nullptr) return 0;
        std::u16string_view name;
        if (itemName != nullptr) {
            std::size_t length = 0;
            // The limit is tested before the character is read, so a name without a terminator is
            // not read past OXA_MAX_ITEM_NAME. A null name is passed on as an empty one.
            while (length < OXA_MAX_ITEM_NAME && itemName[length] != 0)
                ++length;
            name = std::u16string_view(itemName, length);
        }
        return session->ItemResult(name, result, detection);
    } catch (...) {
        return 0; // nothing may unwind into the engine
    }
}
