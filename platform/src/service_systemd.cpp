// The systemd back end: every request is one systemctl call, so that no D-Bus library is
// needed and the user's own rights apply exactly as on the command line.
#include "oxa/platform/process_run.h"
#include "oxa/platform/service.h"

#include <cstdlib>
#include <sys/stat.h>

namespace oxa::platform {
namespace {

// systemd reports no progress counter; a pending stop is polled at this pace.
constexpr std::chrono::milliseconds kSystemdWaitHint{250};

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// "Key=value" -> value when the line holds `key`.
bool Property(std::string_view line, std::string_view key, std::string_view& value) {
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != '=') {
        return false;
    }
    value = line.substr(key.size() + 1);
    return true;
}

class SystemdServiceManager final : public ServiceManager {
  public:
    explicit SystemdServiceManager(std::string systemctl) : systemctl_(std::move(systemctl)) {}

    Result<ServiceStatus> Query(const std::string& name) override {
        auto out = Run({"show", "--property=ActiveState", "--", name});
        if (!out) return std::unexpected(out.error());
        for (const auto line : Lines(*out)) {
            std::string_view value;
            if (Property(line, "ActiveState", value)) {
                return ServiceStatus{SystemdState(value), 0, kSystemdWaitHint};
            }
        }
        return std::unexpected(Error{ENOENT, "systemctl show " + name + ": no state"});
    }

    Status Stop(const std::string& name) override {
        auto out = Run({"stop", "--no-block", "--", name});
        if (!out) return std::unexpected(out.error());
        return {};
    }

    Result<std::vector<ServiceEntry>> ListActive() override {
        auto units = Run({"list-units", "--type=service", "--state=active", "--no-legend",
                          "--plain", "--no-pager"});
        if (!units) return std::unexpected(units.error());
        std::vector<std::string> args{"show", "--property=Id", "--property=ExecStart", "--"};
        for (const auto line : Lines(*units)) {
            const auto name = line.substr(0, line.find(' '));
            if (!name.empty()) args.emplace_back(name);
        }
        std::vector<ServiceEntry> services;
        if (args.size() == 4) return services;
        auto shown = Run(args);
        if (!shown) return std::unexpected(shown.error());
        // One block of properties per unit, blocks separated by an empty line.
        ServiceEntry entry;
        auto flush = [&] {
            if (!entry.name.empty() && !entry.program.empty()) services.push_back(entry);
            entry = {};
        };
        for (const auto line : Lines(*shown)) {
            std::string_view value;
            if (line.empty()) {
                flush();
            } else if (Property(line, "Id", value)) {
                entry.name = value;
            } else if (Property(line, "ExecStart", value)) {
                entry.program = SystemdExecPath(value);
            }
        }
        flush();
        return services;
    }

  private:
    Result<std::string> Run(std::vector<std::string> args) {
        args.insert(args.begin(), systemctl_);
        auto output = RunProgram(args);
        if (!output) return std::unexpected(output.error());
        if (output->exitCode != 0) {
            return std::unexpected(Error{EIO, systemctl_ + " " + args[1] + ": exit code " +
                                                  std::to_string(output->exitCode)});
        }
        return std::move(output->out);
    }

    std::string systemctl_;
};

} // namespace

std::string SystemdExecPath(std::string_view execStart) {
    constexpr std::string_view key = "path=";
    const auto at = execStart.find(key);
    if (at == std::string_view::npos) return {};
    auto path = execStart.substr(at + key.size());
    path = path.substr(0, path.find(" ;"));
    return std::string(path);
}

ServiceState SystemdState(std::string_view activeState) {
    if (activeState == "active" || activeState == "reloading") return ServiceState::Running;
    if (activeState == "activating") return ServiceState::StartPending;
    if (activeState == "deactivating") return ServiceState::StopPending;
    return ServiceState::Stopped; // inactive, failed, maintenance
}

bool SystemdRunning() {
    struct stat st {};
    return lstat("/run/systemd/system", &st) == 0 && S_ISDIR(st.st_mode);
}

std::unique_ptr<ServiceManager> MakeSystemdServiceManager(std::string systemctl) {
    return std::make_unique<SystemdServiceManager>(std::move(systemctl));
}

std::unique_ptr<ServiceManager> DefaultServiceManager() {
    if (const char* folder = std::getenv("OXA_SERVICE_DIR"); folder && *folder) {
        return MakeDirectoryServiceManager(folder);
    }
    if (SystemdRunning()) return MakeSystemdServiceManager();
    return nullptr;
}

} // namespace oxa::platform
