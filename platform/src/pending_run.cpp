#include "oxa/platform/pending.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace oxa::platform {
namespace {

constexpr const char* kBootIdFile = "/proc/sys/kernel/random/boot_id";

Status DeleteEntry(const std::string& path) {
    if (unlink(path.c_str()) == 0 || errno == ENOENT) return {};
    if (errno == EISDIR && rmdir(path.c_str()) == 0) return {};
    return std::unexpected(LastError("delete " + path));
}

} // namespace

Result<std::string> CurrentBootId() {
    if (const char* id = std::getenv("OXA_TEST_BOOT_ID"); id && *id) return std::string(id);
    std::ifstream in(kBootIdFile);
    std::string id;
    if (!std::getline(in, id) || id.empty()) {
        return std::unexpected(Error{EIO, std::string("read ") + kBootIdFile});
    }
    return id;
}

Status ScheduleDeletion(PendingStore& store, std::string_view path, std::string_view bootId) {
    if (path.empty()) return std::unexpected(Error{EINVAL, "schedule deletion: empty path"});
    std::string absolute(path);
    if (absolute.front() != '/') {
        std::string cwd(4096, '\0');
        while (!getcwd(cwd.data(), cwd.size())) {
            if (errno != ERANGE) return std::unexpected(LastError("getcwd"));
            cwd.resize(cwd.size() * 2);
        }
        cwd.resize(cwd.find('\0'));
        absolute = cwd + "/" + absolute;
    }
    return store.Add({std::string(bootId), std::move(absolute)});
}

Result<PendingReport> RunPendingDeletions(PendingStore& store, std::string_view currentBootId) {
    PendingReport report;
    auto updated = store.Update([&](const PendingDeletion& entry) {
        if (entry.bootId == currentBootId) {
            ++report.deferred;
            return true;
        }
        if (auto deleted = DeleteEntry(entry.path); !deleted) {
            report.failed.emplace_back(entry.path, deleted.error());
            return true;
        }
        report.deleted.push_back(entry.path);
        return false;
    });
    if (!updated) return std::unexpected(updated.error());
    return report;
}

} // namespace oxa::platform
