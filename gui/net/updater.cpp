#include "net/updater.h"

#include "core/date_time.h"
#include "core/text_table.h"
#include "oxa/client/engine_binding.h"
#include "oxa/platform/clock.h"
#include "oxa/platform/file.h"
#include "oxa/platform/file_write.h"
#include "oxa/platform/path.h"
#include "oxa/platform/tempdir.h"

#include <cstdio>
#include <thread>

namespace oxa::gui {
namespace {

constexpr std::uint64_t kReadLimit = std::uint64_t{1} << 31;
constexpr std::uint64_t kSmallRange = 16'384; // below it a range asks for the whole rest
constexpr std::string_view kIndexName = "updindex.dat";

std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

std::vector<std::string> Lines(std::string_view body) {
    std::vector<std::string> lines;
    while (!body.empty()) {
        const std::size_t end = std::min(body.find('\n'), body.size());
        std::string line(body.substr(0, end));
        std::erase(line, '\r');
        lines.push_back(std::move(line));
        body.remove_prefix(std::min(end + 1, body.size()));
    }
    return lines;
}

std::string NowText() {
    const platform::LocalTime t = platform::LocalNow();
    char text[32];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", t.day, t.month, t.year,
                  t.hour, t.minute, t.second);
    return text;
}

std::span<const std::byte> AsBytes(const std::string& text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

std::optional<std::vector<std::byte>> ReadFile(const std::string& path) {
    auto bytes = platform::ReadWholeFile(path, kReadLimit);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// The update location from the endpoint's reply lines; later lines override earlier ones.
struct Location {
    std::string server, port, folder, index, login, password;
};
Location ParseLocation(const std::vector<std::string>& lines) {
    Location location;
    const std::pair<std::string_view, std::string Location::*> keys[] = {
        {"SERVER=", &Location::server}, {"PORT=", &Location::port},
        {"FOLDER=", &Location::folder}, {"INDEXNAME=", &Location::index},
        {"LOGIN=", &Location::login},   {"PASSWORD=", &Location::password}};
    for (const std::string& line : lines) {
        if (line.size() <= 1) continue;
        const std::string upper = Upper(line);
        for (const auto& [key, field] : keys) {
            if (!upper.starts_with(key) || line.size() <= key.size()) continue;
            const std::string value = line.substr(key.size());
            if (!value.empty() || field == &Location::server) location.*field = value;
        }
    }
    return location;
}

std::string Percent(std::uint64_t part, std::uint64_t whole) {
    return std::to_string(whole == 0 ? 0 : part * 100 / whole);
}

} // namespace

std::optional<UpdateProgressTexts> ProgressTexts(const UpdateProgress& p, std::int32_t language) {
    if (p.currentName.empty() || p.currentSize == 0) return std::nullopt;
    const std::string kb(Text(text_pair::kKb, language));
    const std::string from(Text(text_pair::kFrom, language));
    UpdateProgressTexts texts;
    texts.filePercent =
        static_cast<int>(std::min<std::uint64_t>(100, p.currentBytes * 100 / p.currentSize));
    texts.file = std::string(Text(text_pair::kDownloadingFile, language)) + p.currentName + " " +
                 std::to_string(texts.filePercent) + "%";
    texts.fileSizes = "(" + std::to_string(p.currentBytes / 1024) + " " + kb + from +
                      std::to_string(p.currentSize / 1024) + " " + kb + " )";
    const std::uint64_t done = p.finishedBytes + p.currentBytes;
    texts.totalPercent =
        p.totalBytes == 0
            ? 0
            : static_cast<int>(std::min<std::uint64_t>(100, done * 100 / p.totalBytes));
    texts.total = std::string(Text(text_pair::kTotallyDownloaded, language)) +
                  Percent(std::min(done, p.totalBytes), p.totalBytes) + "%";
    texts.totalSizes = "(" + std::to_string(done / 1024) + " " + kb + from +
                       std::to_string(p.totalBytes / 1024) + " " + kb + " )";
    return texts;
}

Updater::Updater(UpdaterServices services) : services_(std::move(services)) {}

void Updater::Stop() {
    stop_ = true;
    const std::lock_guard lock(clientMutex_);
    if (client_) client_->Abort();
}

void Updater::Wait() {
    if (!Stopped()) std::this_thread::sleep_for(services_.retryWait);
}

void Updater::Progress() {
    if (services_.view) services_.view->ShowProgress(progress_);
}

UpdateResult Updater::Run() {
    UpdateResult result;
    UpdateView& view = *services_.view;
    const std::string notAvailable(Text(text_pair::kNotAvailable, services_.language));
    view.Log(std::string(53, '='));
    view.Log(" Starting downloading updates " + NowText());

    std::string work = services_.workFolder;
    if (work.empty()) {
        auto own = platform::ProcessTempFolder(); // 0700, ours, never through a symlink
        if (!own) {
            view.Log(" ERROR: no private work folder: " + own.error().message);
            return result;
        }
        work = *own + "/update";
    }
    (void)platform::CreateFolder(work, 0700);
    work += "/";

    HttpSettings settings;
    settings.readTimeout = services_.readTimeout;
    settings.proxy = services_.params;
    {
        const std::lock_guard lock(clientMutex_);
        client_ = MakeHttpClient(settings);
        if (stop_) client_->Abort();
    }
    const HttpReply endpoint =
        client_->Get(services_.endpoint + "/?type=2&os=" + std::to_string(services_.osCode));
    const std::vector<std::string> lines =
        endpoint.ok ? Lines(endpoint.body) : std::vector<std::string>{};
    if (Stopped()) {
        result.outcome = UpdateOutcome::Stopped;
        return result;
    }
    if (lines.empty()) {
        view.ShowAvailability(notAvailable);
        return result;
    }
    const Location location = ParseLocation(lines);
    base_ = location.server + ":" + location.port + "/" + location.folder;
    if (base_.size() < 5) {
        view.ShowAvailability(notAvailable);
        return result;
    }
    if (!location.login.empty()) {
        settings.user = location.login;
        settings.password = location.password;
        const std::lock_guard lock(clientMutex_);
        client_ = MakeHttpClient(settings);
        if (stop_) client_->Abort();
    }

    const std::string workIndex = work + std::string(kIndexName);
    (void)platform::DeleteFile(workIndex);
    (void)Fetch(location.index, workIndex, 0);
    const auto indexBytes = ReadFile(workIndex);
    if (Stopped()) {
        result.outcome = UpdateOutcome::Stopped;
        return result;
    }
    if (!indexBytes || indexBytes->empty()) {
        view.ShowAvailability(notAvailable);
        view.Log(" ERROR: Can't receive information from update server");
        result.outcome = UpdateOutcome::NoIndex;
        return result;
    }
    view.Log(" Receiving index of updates");
    const UpdateIndex index = ParseUpdateIndex(
        std::string_view(reinterpret_cast<const char*>(indexBytes->data()), indexBytes->size()));
    std::vector<CmpEntry> entries = ParseCmpLines(index.cmp);
    const Comparison comparison = CompareLocalFiles(services_.programFolder, entries);
    for (const std::string& name : comparison.refused)
        view.Log(" ERROR: refused file name from the index: " + name);
    view.ShowAvailability(AvailabilityText(comparison, services_.language));
    if (comparison.total == 0 && comparison.refused.empty()) {
        result.outcome = UpdateOutcome::UpToDate;
        return result;
    }

    view.Log(" Start downloading file, needed for updating");
    progress_ = {};
    progress_.totalBytes = comparison.total;
    std::vector<std::pair<int, std::string>> verified; // entry index, fetched file
    bool allVerified = comparison.refused.empty();
    int item = 0;
    for (std::size_t i = 0; i < entries.size() && !Stopped(); ++i) {
        const CmpEntry& entry = entries[i];
        if (entry.state == FileState::Same || entry.name.empty()) continue;
        const auto remote = RemotePath(entry);
        if (!remote) continue;
        const std::string local = work + DownloadItemName(++item);
        (void)platform::DeleteFile(local);
        (void)Fetch(*remote, local, entry.size > 0 ? static_cast<std::uint64_t>(entry.size) : 0);
        const auto bytes = ReadFile(local);
        const bool ok = bytes && entry.size >= 0 &&
                        bytes->size() == static_cast<std::uint64_t>(entry.size) &&
                        IndexCrc32(*bytes) == entry.crc;
        if (ok) {
            verified.emplace_back(static_cast<int>(i), local);
        } else if (!Stopped()) {
            allVerified = false;
            view.Log(" ERROR: " + entry.name + " failed its size or CRC check, not installed");
        }
    }
    if (Stopped()) {
        result.outcome = UpdateOutcome::Stopped;
        return result;
    }

    // The verified files, then the index and the dates only when everything was verified.
    InstallVerified(entries, verified);
    if (allVerified) {
        if (const auto bytes = ReadFile(workIndex)) {
            (void)platform::ReplaceFile(services_.programFolder + std::string(kIndexName), *bytes,
                                        0644);
        }
        for (const std::string& obsolete : ObsoleteBases(services_.programFolder, entries)) {
            if (!platform::DeleteFile(obsolete)) view.Log(" ERROR: cannot delete " + obsolete);
        }
        const DateTime now = ToDateTime(platform::LocalNow());
        (void)SettingsFile(services_.programFolder).SaveLastUpdate(DateToSettingText(now));
        result.lastUpdate = now;
        result.basesDate = SettingTextToDate(ReadBasesDate(services_.programFolder));
    }

    view.Log(" Reloading AntiVirus Engine");
    {
        const std::shared_ptr<void> hold = services_.holdScan ? services_.holdScan() : nullptr;
        services_.gate->Replace([&]() -> std::unique_ptr<ScanEngine> {
            return services_.loadEngine ? services_.loadEngine() : nullptr;
        });
    }
    result.reloaded = true;
    services_.gate->WithEngine([&](ScanEngine* engine) {
        if (!engine) return 0;
        const TEngineInfo info = engine->Info();
        result.engineVersionText = client::FormatEngineVersion(info.Version);
        result.recordCount = static_cast<std::uint32_t>(info.RecordCount);
        return 0;
    });
    if (allVerified) {
        view.Log(" Update finished successful!");
        result.outcome = UpdateOutcome::Updated;
    } else {
        view.Log(" ERROR: Update finished with errors; the previous index and dates are kept");
        result.outcome = UpdateOutcome::Failed;
    }
    return result;
}

std::optional<std::string> Updater::Fetch(const std::string& remotePath, const std::string& local,
                                          std::uint64_t expectedSize) {
    services_.view->Log(" Downloading file " + remotePath.substr(remotePath.find('/') + 1));
    progress_.currentName = remotePath.substr(remotePath.find('/') + 1);
    progress_.currentSize = expectedSize;
    progress_.currentBytes = 0;
    const std::string url = "http://" + base_ + "/" + remotePath;
    const HttpReply reply =
        client_->Get(url, std::nullopt, [&](std::uint64_t received, std::uint64_t) {
            progress_.currentBytes = received;
            Progress();
        });
    (void)platform::ReplaceFile(local, AsBytes(reply.ok ? reply.body : std::string()), 0600);
    std::uint64_t held = reply.ok ? reply.body.size() : 0;
    if (!Stopped() && expectedSize != 0 && held != expectedSize) {
        Wait();
        if (RangedDownload(url, local, expectedSize)) held = expectedSize;
    }
    progress_.finishedBytes += std::min(held, expectedSize == 0 ? held : expectedSize);
    progress_.currentBytes = 0;
    return reply.ok ? std::optional<std::string>(local) : std::nullopt;
}

bool Updater::RangedDownload(const std::string& url, const std::string& local,
                             std::uint64_t expectedSize) {
    const std::uint64_t chunk = RangeChunkSize(expectedSize);
    std::string held;
    int attempts = services_.rangedAttempts;
    while (attempts > 0 && !Stopped() && held.size() < expectedSize) {
        const std::uint64_t first = held.size();
        const std::uint64_t last = expectedSize < kSmallRange
                                       ? expectedSize - 1
                                       : std::min(first + chunk, expectedSize) - 1;
        const HttpReply reply =
            client_->Get(url, HttpRange{first, last}, [&](std::uint64_t got, std::uint64_t) {
                progress_.currentBytes = first + got;
                Progress();
            });
        const bool whole = reply.ok && reply.status == 200; // the server ignored the range
        const bool slice = reply.ok && reply.status == 206 && reply.rangeStart == first;
        if (whole && !reply.body.empty()) {
            held = reply.body;
        } else if (slice && !reply.body.empty()) {
            held += reply.body;
        } else {
            // A failure, an empty answer or a slice from elsewhere: one attempt used.
            --attempts;
            Wait();
        }
    }
    if (Stopped()) return false;
    (void)platform::ReplaceFile(local, AsBytes(held), 0600);
    return held.size() >= expectedSize;
}

void Updater::InstallVerified(const std::vector<CmpEntry>& entries,
                              const std::vector<std::pair<int, std::string>>& verified) {
    for (const auto& [index, source] : verified) {
        const CmpEntry& entry = entries[static_cast<std::size_t>(index)];
        const auto relative = IndexNamePath(entry.name);
        if (!relative) continue;
        const std::string target = services_.programFolder + *relative;
        (void)platform::CreateFolder(std::string(platform::ParentFolder(target)), 0755);
        const auto bytes = ReadFile(source);
        if (!bytes) continue;
        // A synced copy renamed over the target: a failure leaves the old file in place.
        const unsigned mode = entry.kind == 2 ? 0755 : 0644;
        if (const auto status = platform::ReplaceFile(target, *bytes, mode); !status)
            services_.view->Log(" ERROR: cannot install " + entry.name + ": " +
                                status.error().message);
    }
}

} // namespace oxa::gui
