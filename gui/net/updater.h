// One run of the updater: asks the update endpoint where the files lie, fetches the index,
// compares it with the program folder by size and CRC-32, fetches what differs (again in
// ranges when a file arrives short), installs what was verified, removes bases the index no
// longer lists, records the update and reloads the engine with a running scan held at its
// pause point.
//
// What the server sends is not trusted: names become paths only through IndexNamePath;
// files are fetched into a private folder of this user (0700, checked); each one replaces
// its target by a rename of a synced copy, so a failed install leaves the old file. A file
// that fails its size or CRC check is not installed, is logged, and the run ends with a
// failure line, keeping the old index and dates.
#pragma once

#include "core/engine_gate.h"
#include "core/settings.h"
#include "core/update_index.h"
#include "net/http_client.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace oxa::gui {

struct UpdateProgress {
    std::string currentName;
    std::uint64_t currentSize = 0;
    std::uint64_t currentBytes = 0;
    std::uint64_t finishedBytes = 0;
    std::uint64_t totalBytes = 0;
};

// The update page's four progress labels and two bars for one progress state.
struct UpdateProgressTexts {
    std::string file;      // label 65
    std::string fileSizes; // label 70
    int filePercent = 0;
    std::string total;      // label 61
    std::string totalSizes; // label 62
    int totalPercent = 0;
};
std::optional<UpdateProgressTexts> ProgressTexts(const UpdateProgress& progress,
                                                 std::int32_t language);

enum class UpdateOutcome {
    NotAvailable, // no usable answer from the endpoint
    NoIndex,      // the index could not be fetched
    UpToDate,     // nothing to fetch
    Updated,      // every file installed
    Failed,       // some file failed its check (the others were installed)
    Stopped,
};

// The update page's side; calls come from the updater's thread and return after the window
// acted.
class UpdateView {
  public:
    virtual ~UpdateView() = default;
    virtual void Log(const std::string& line) = 0;
    virtual void ShowAvailability(const std::string& text) = 0;
    virtual void ShowProgress(const UpdateProgress& progress) = 0;
};

struct UpdaterServices {
    std::string endpoint;      // "http://host:port" of the update endpoint
    std::string programFolder; // with its closing '/'
    UpdateParams params;
    std::int32_t osCode = 0;
    std::int32_t language = 0;
    UpdateView* view = nullptr;
    EngineGate* gate = nullptr;
    // Holds a running scan at its pause point for the reload; released when the value goes.
    std::function<std::shared_ptr<void>()> holdScan;
    // Loads the engine anew (after the old one was released).
    std::function<std::unique_ptr<ScanEngine>()> loadEngine;
    std::string workFolder; // empty: a private folder of this process
    std::chrono::milliseconds retryWait{5000};
    std::chrono::milliseconds readTimeout{15'000};
    int rangedAttempts = 128;
};

struct UpdateResult {
    UpdateOutcome outcome = UpdateOutcome::NotAvailable;
    DateTime lastUpdate = 0; // set when the update was recorded
    DateTime basesDate = 0;
    std::string engineVersionText;
    std::uint32_t recordCount = 0;
    bool reloaded = false;
};

class Updater {
  public:
    explicit Updater(UpdaterServices services);
    // Runs on the calling thread (which needs a QCoreApplication in the process).
    UpdateResult Run();
    // From another thread: ends the request under way; the run ends at its next step.
    void Stop();

  private:
    bool Stopped() const { return stop_; }
    std::optional<std::string> Fetch(const std::string& remotePath, const std::string& local,
                                     std::uint64_t expectedSize);
    bool RangedDownload(const std::string& url, const std::string& local,
                        std::uint64_t expectedSize);
    void Wait();
    void Progress();
    void InstallVerified(const std::vector<CmpEntry>& entries,
                         const std::vector<std::pair<int, std::string>>& verified);

    UpdaterServices services_;
    std::atomic<bool> stop_{false};
    std::mutex clientMutex_; // Stop reaches the client from another thread
    std::unique_ptr<HttpClient> client_;
    std::string base_;
    UpdateProgress progress_;
};

} // namespace oxa::gui
