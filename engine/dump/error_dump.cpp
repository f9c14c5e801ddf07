#include "error_dump.h"

#include "dump_limits.h"
#include "oxa/platform/file.h"
#include "oxa/platform/tempdir.h"
#include "oxa/platform/text.h"
#include "tar_append.h"

#include <algorithm>
#include <fcntl.h>

namespace oxa::engine::dump {
namespace {

namespace platform = oxa::platform;

// Deletes the file on every path out of the dump.
class RemoveOnExit {
  public:
    explicit RemoveOnExit(std::string path) : path_(std::move(path)) {}
    ~RemoveOnExit() { (void)platform::DeleteFile(path_); }
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;

  private:
    std::string path_;
};

platform::Status WriteInfo(const std::string& path, const std::string& text) {
    auto file = platform::OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
    if (!file) return std::unexpected(file.error());
    return file->WriteAt(0, std::as_bytes(std::span(text.data(), text.size())));
}

// Each dump gets its own copy file, so dumps of different handles never share one; the
// member keeps the name MemoryBuf.
void AppendMemoryObject(const std::string& archive, const DumpRequest& request) {
    std::string folder = request.tempFolder;
    if (folder.empty()) {
        auto process = platform::ProcessTempFolder();
        if (!process) return;
        folder = *process;
    }
    auto copy = platform::TempFile::CreateUnique(folder, "MemoryBuf-" +
                                                             std::to_string(request.handle) + "-");
    if (!copy) return;
    const std::size_t size = std::min<std::size_t>(
        request.object.memory.size(), static_cast<std::uint32_t>(request.object.fileSize));
    if (!copy->file().WriteAt(0, request.object.memory.first(size))) return;
    (void)TarAppendFile(archive, copy->path(), "MemoryBuf");
}

void WriteDump(const DumpRequest& request, const Clock& clock) {
    const std::string base = DumpBaseName(request.engineFolder, clock(), request.handle);
    const std::string archive = base + ".dump";
    const std::string info = base + ".info";
    {
        RemoveOnExit removeInfo(info);
        if (!WriteInfo(info, DumpInfoText(request))) return;
        (void)TarAppendFile(archive, info);
    }
    if (request.object.fileSize >= kMaxObjectBytes) return;
    if (request.object.inMemory) {
        AppendMemoryObject(archive, request);
    } else {
        (void)TarAppendFile(archive, platform::Utf16ToUtf8(request.object.fileName));
    }
}

} // namespace

void WriteErrorDump(const DumpRequest& request, const Clock& clock) noexcept {
    // The dump runs inside an exception handler already; nothing may escape from it.
    try {
        WriteDump(request, clock);
    } catch (...) {
    }
}

} // namespace oxa::engine::dump
