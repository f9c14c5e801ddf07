// The folder back end: a service manager reduced to two small text files per service, so
// that tests (and machines without a service manager) can describe services and watch them
// being stopped.
#include "folder_listing.h"
#include "oxa/platform/process.h"
#include "oxa/platform/service.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <optional>
#include <signal.h>
#include <sstream>

namespace oxa::platform {
namespace {

// What a stopped service reports while its process handles SIGTERM.
constexpr std::chrono::milliseconds kStopWaitHint{100};
constexpr std::string_view kDescriptionSuffix = ".service";
constexpr std::string_view kStateSuffix = ".state";

struct StateRecord {
    ServiceStatus status;
    pid_t pid = 0; // 0: no process known
};

std::optional<std::string> ReadSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

template <class T> bool ParseNumber(std::istream& in, T& value) {
    std::string word;
    if (!(in >> word)) return false;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    return ec == std::errc{} && end == word.data() + word.size();
}

std::optional<StateRecord> ParseState(const std::string& text) {
    std::istringstream in(text);
    std::string word;
    in >> word;
    StateRecord record;
    if (word == "stopped") {
        record.status.state = ServiceState::Stopped;
    } else if (word == "start-pending") {
        record.status.state = ServiceState::StartPending;
    } else if (word == "running") {
        record.status.state = ServiceState::Running;
        ParseNumber(in, record.pid);
    } else if (word == "stop-pending") {
        record.status.state = ServiceState::StopPending;
        std::int64_t hint = 0;
        if (!ParseNumber(in, record.status.checkpoint) || !ParseNumber(in, hint) || hint < 0) {
            return std::nullopt;
        }
        record.status.waitHint = std::chrono::milliseconds(hint);
        ParseNumber(in, record.pid);
    } else {
        return std::nullopt;
    }
    return record;
}

std::string FormatState(const StateRecord& record) {
    switch (record.status.state) {
    case ServiceState::Stopped:
        return "stopped\n";
    case ServiceState::StartPending:
        return "start-pending\n";
    case ServiceState::Running:
        return "running " + std::to_string(record.pid) + "\n";
    case ServiceState::StopPending:
        return "stop-pending " + std::to_string(record.status.checkpoint) + " " +
               std::to_string(record.status.waitHint.count()) + " " + std::to_string(record.pid) +
               "\n";
    }
    return "stopped\n";
}

class DirectoryServiceManager final : public ServiceManager {
  public:
    explicit DirectoryServiceManager(std::string folder) : folder_(std::move(folder)) {}

    Result<ServiceStatus> Query(const std::string& name) override {
        auto record = ReadState(name);
        if (!record) return std::unexpected(record.error());
        return record->status;
    }

    Status Stop(const std::string& name) override {
        auto record = ReadState(name);
        if (!record) return std::unexpected(record.error());
        if (record->status.state != ServiceState::Running) {
            return std::unexpected(Error{EALREADY, "stop " + name + ": not running"});
        }
        if (record->pid == 0) return WriteState(name, StateRecord{});
        StateRecord pending{{ServiceState::StopPending, 1, kStopWaitHint}, record->pid};
        if (auto written = WriteState(name, pending); !written) return written;
        return SignalProcess(record->pid, SIGTERM);
    }

    Result<std::vector<ServiceEntry>> ListActive() override {
        auto listing = ListFolder(folder_, false);
        if (!listing) return std::unexpected(listing.error());
        std::vector<ServiceEntry> services;
        for (const auto& entry : listing->entries) {
            const std::string_view file = entry.name;
            if (!file.ends_with(kDescriptionSuffix)) continue;
            std::string name(file.substr(0, file.size() - kDescriptionSuffix.size()));
            auto status = Query(name);
            if (!status || status->state == ServiceState::Stopped) continue;
            if (auto program = ReadProgram(name)) services.push_back({name, *program});
        }
        std::sort(services.begin(), services.end(),
                  [](const auto& a, const auto& b) { return a.name < b.name; });
        return services;
    }

  private:
    std::string PathOf(const std::string& name, std::string_view suffix) const {
        return folder_ + "/" + name + std::string(suffix);
    }

    std::optional<std::string> ReadProgram(const std::string& name) const {
        auto text = ReadSmallFile(PathOf(name, kDescriptionSuffix));
        if (!text) return std::nullopt;
        std::istringstream in(*text);
        constexpr std::string_view key = "ExecStart=";
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with(key)) return line.substr(key.size());
        }
        return std::nullopt;
    }

    // A service whose process has ended is stopped, whatever the file still says.
    Result<StateRecord> ReadState(const std::string& name) {
        const std::string path = PathOf(name, kStateSuffix);
        auto text = ReadSmallFile(path);
        if (!text) return std::unexpected(LastError("read " + path));
        auto record = ParseState(*text);
        if (!record) return std::unexpected(Error{EINVAL, path + ": unknown state"});
        if (record->pid != 0 && record->status.state != ServiceState::Stopped &&
            ProcessEnded(record->pid)) {
            record = StateRecord{};
            if (auto written = WriteState(name, *record); !written) {
                return std::unexpected(written.error());
            }
        }
        return *record;
    }

    Status WriteState(const std::string& name, const StateRecord& record) {
        const std::string path = PathOf(name, kStateSuffix);
        const std::string temporary = path + ".new";
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << FormatState(record);
            if (!out.flush()) return std::unexpected(LastError("write " + temporary));
        }
        if (std::rename(temporary.c_str(), path.c_str()) != 0) {
            return std::unexpected(LastError("rename " + temporary));
        }
        return {};
    }

    std::string folder_;
};

} // namespace

std::unique_ptr<ServiceManager> MakeDirectoryServiceManager(std::string folder) {
    return std::make_unique<DirectoryServiceManager>(std::move(folder));
}

} // namespace oxa::platform
