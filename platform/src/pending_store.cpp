#include "oxa/platform/file.h"
#include "oxa/platform/pending.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oxa::platform {
namespace {

// Keeps the list file small enough to read whole; far beyond any real list.
constexpr std::size_t kMaxListBytes = 64 << 20;

std::string Escape(std::string_view path) {
    std::string out;
    for (const char c : path) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string Unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
            out += text[i] == 'n' ? '\n' : text[i];
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::string_view> Fields(std::string_view line, std::size_t count) {
    std::vector<std::string_view> fields;
    while (fields.size() + 1 < count) {
        const auto tab = line.find('\t');
        if (tab == std::string_view::npos) break;
        fields.push_back(line.substr(0, tab));
        line.remove_prefix(tab + 1);
    }
    fields.push_back(line);
    return fields;
}

template <class T> bool Number(std::string_view text, T& out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc{} && end == text.data() + text.size();
}

// Lines of the older two-field form ("<boot id> TAB <path>") come back without an identity,
// which the boot run never deletes.
std::vector<PendingDeletion> Parse(const std::string& text) {
    std::vector<PendingDeletion> entries;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto fields = Fields(line, 7);
        PendingDeletion entry;
        if (fields.size() == 7 && Number(fields[1], entry.identity.device) &&
            Number(fields[2], entry.identity.inode) && Number(fields[3], entry.size) &&
            Number(fields[4], entry.modifiedNs) && !fields[5].empty()) {
            entry.sha256 = fields[5];
            entry.path = Unescape(fields[6]);
        } else {
            const auto tab = line.find('\t');
            if (tab == std::string::npos) continue;
            entry.path = Unescape(std::string_view(line).substr(tab + 1));
        }
        entry.bootId = std::string(fields[0]);
        if (entry.bootId.empty() || entry.path.empty()) continue;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string Format(const PendingDeletion& entry) {
    return entry.bootId + "\t" + std::to_string(entry.identity.device) + "\t" +
           std::to_string(entry.identity.inode) + "\t" + std::to_string(entry.size) + "\t" +
           std::to_string(entry.modifiedNs) + "\t" + entry.sha256 + "\t" + Escape(entry.path) +
           "\n";
}

Status MakeFolders(const std::string& folder) {
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return std::unexpected(LastError("mkdir " + part));
        }
    }
    return {};
}

class FilePendingStore final : public PendingStore {
  public:
    explicit FilePendingStore(std::string file) : file_(std::move(file)) {}

    Status Add(const PendingDeletion& entry) override {
        auto lock = Lock();
        if (!lock) return std::unexpected(lock.error());
        const int fd = open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return std::unexpected(LastError("open " + file_));
        File list(fd);
        const std::string line = Format(entry);
        if (write(list.fd(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            return std::unexpected(LastError("write " + file_));
        }
        if (fsync(list.fd()) != 0) return std::unexpected(LastError("fsync " + file_));
        return {};
    }

    Result<std::vector<PendingDeletion>> Read() override {
        auto lock = Lock();
        if (!lock) return std::unexpected(lock.error());
        return ReadLocked();
    }

    Status Update(const std::function<bool(const PendingDeletion&)>& keep) override {
        auto lock = Lock();
        if (!lock) return std::unexpected(lock.error());
        auto entries = ReadLocked();
        if (!entries) return std::unexpected(entries.error());
        std::string kept;
        for (const auto& entry : *entries) {
            if (keep(entry)) kept += Format(entry);
        }
        return Replace(kept);
    }

  private:
    Result<File> Lock() {
        if (auto made = MakeFolders(std::string(ParentOf(file_))); !made) {
            return std::unexpected(made.error());
        }
        const std::string path = file_ + ".lock";
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return std::unexpected(LastError("open " + path));
        File lock(fd);
        while (flock(lock.fd(), LOCK_EX) != 0) {
            if (errno != EINTR) return std::unexpected(LastError("flock " + path));
        }
        return lock; // closing the descriptor releases the lock
    }

    static std::string_view ParentOf(std::string_view path) {
        const auto slash = path.rfind('/');
        return slash == std::string_view::npos ? std::string_view(".") : path.substr(0, slash);
    }

    Result<std::vector<PendingDeletion>> ReadLocked() {
        std::ifstream in(file_, std::ios::binary);
        if (!in) {
            if (errno == ENOENT) return std::vector<PendingDeletion>{};
            return std::unexpected(LastError("open " + file_));
        }
        std::string text;
        char buffer[4096];
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
            text.append(buffer, static_cast<std::size_t>(in.gcount()));
            if (text.size() > kMaxListBytes)
                return std::unexpected(Error{E2BIG, file_ + ": too large"});
        }
        return Parse(text);
    }

    // Written beside the list and renamed over it, so a crash leaves the old or the new list.
    Status Replace(const std::string& text) {
        const std::string temporary = file_ + ".new";
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return std::unexpected(LastError("open " + temporary));
        File out(fd);
        if (write(out.fd(), text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
            fsync(out.fd()) != 0) {
            unlink(temporary.c_str());
            return std::unexpected(LastError("write " + temporary));
        }
        if (std::rename(temporary.c_str(), file_.c_str()) != 0) {
            unlink(temporary.c_str());
            return std::unexpected(LastError("rename " + temporary));
        }
        return {};
    }

    std::string file_;
};

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

std::unique_ptr<PendingStore> MakeFilePendingStore(std::string file) {
    return std::make_unique<FilePendingStore>(std::move(file));
}

std::string ProductDataFolder() {
    if (auto root = Environment("OXA_REGISTRY_ROOT"); !root.empty()) return root;
    if (auto data = Environment("XDG_DATA_HOME"); !data.empty()) return data + "/oxa";
    return Environment("HOME") + "/.local/share/oxa";
}

std::unique_ptr<PendingStore> DefaultPendingStore() {
    return MakeFilePendingStore(ProductDataFolder() + "/pending-deletions");
}

} // namespace oxa::platform
