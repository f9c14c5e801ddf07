// FScanWin32Cure: the cure program runs on a copy of the file, and only a program that
// completed makes the copy the file (platform/careful_write.h). A program that fails, an
// exception, or a process killed at any instant leaves the original as it was. The file is
// locked for the whole cure and must still be, under the lock, the file the scan read.
#include "oxa/platform/careful_write.h"
#include "oxa/platform/text.h"
#include "scan_context.h"
#include "signature_limits.h"
#include "signature_scan.h"
#include "text_helpers.h"

#include <cstring>
#include <string_view>

namespace oxa::engine::signatures {
namespace {

// The file the scan read, while its descriptor is still open.
std::optional<platform::FileState> ScannedState(const TScanObject& object) {
    if (object.InMemory != 0 || object.Opened == 0) return std::nullopt;
    const auto fd =
        static_cast<int>(reinterpret_cast<std::intptr_t>(records::GetFileHandle(object)));
    if (fd <= 0) return std::nullopt;
    auto state = platform::StateOfDescriptor(fd);
    if (!state) return std::nullopt;
    return *state;
}

std::u16string_view NameOf(const TScanObject& object) {
    const std::u16string_view name(object.FileName, OXA_NAME_CHARS);
    return name.substr(0, name.find(u'\0'));
}

// The head the scan matched, read again from the locked file: the detection still holds.
bool HeadStillScanned(const TScanObject& object, const platform::File& file) {
    const auto length = static_cast<std::size_t>(
        std::clamp<std::int32_t>(records::GetHeadLength(object), 0, 2 * OXA_WINDOW_SIZE));
    if (length == 0) return true;
    std::vector<std::byte> head(length);
    auto got = file.ReadAt(0, head);
    return got && *got == length && std::memcmp(head.data(), object.ObjectWindow1, length) == 0;
}

// Points the object's FileName at the copy while the program runs: the object services open
// the object by name. The original name comes back on every way out.
class NameOnCopy {
  public:
    NameOnCopy(TScanObject& object, const std::string& copyPath) : object_(object) {
        std::memcpy(saved_, object.FileName, sizeof saved_);
        const std::u16string name = platform::Utf8ToUtf16(copyPath);
        std::memset(object.FileName, 0, sizeof object.FileName);
        std::memcpy(object.FileName, name.data(),
                    std::min(name.size(), std::size_t{OXA_NAME_CHARS - 1}) * 2);
    }
    NameOnCopy(const NameOnCopy&) = delete;
    NameOnCopy& operator=(const NameOnCopy&) = delete;
    ~NameOnCopy() { std::memcpy(object_.FileName, saved_, sizeof saved_); }

  private:
    TScanObject& object_;
    char16_t saved_[OXA_NAME_CHARS];
};

} // namespace

bool CureWin32(std::int32_t handle, TScanObject& object, TScanWork& work, std::size_t recordIndex,
               const ScanEnvironment& env) {
    try {
        const std::optional<platform::FileState> scanned = ScannedState(object);
        CloseScanObject(object);
        const auto& records = env.tables.Win32Records();
        if (recordIndex >= records.size() || !scanned) return false;
        const std::uint8_t count = records[recordIndex].cureCount;
        if (count == 0 || count > kResultSlots) return false;

        const std::string path = PathBytes(NameOf(object));
        auto target = platform::LockedFile::Open(path, *scanned, kCureLockWait);
        if (!target || !HeadStillScanned(object, target->file())) return false;
        auto cure = platform::CureTransaction::Begin(
            *target, platform::CarefulOptions{.journalFolder = env.journalFolder});
        if (!cure) {
            if (env.writeDump)
                env.writeDump(handle, object, "ScanWin32Cure:FScanWin32Cure", cure.error().message);
            return false;
        }
        const std::u16string originalName(NameOf(object));
        ScanEnvironment onCopyEnv = env;
        onCopyEnv.originalName = originalName.c_str();
        bool ok = false;
        {
            const NameOnCopy onCopy(object, cure->workPath());
            ok = RunCureFunction(handle, object, work, recordIndex, onCopyEnv);
        }
        if (!ok) return false;
        if (auto committed = cure->Commit(); !committed) {
            if (env.writeDump)
                env.writeDump(handle, object, "ScanWin32Cure:FScanWin32Cure",
                              committed.error().message);
            return false;
        }
        return true;
    } catch (...) {
        if (env.writeDump)
            env.writeDump(handle, object, "ScanWin32Cure:FScanWin32Cure", "Error curing file!");
        return false;
    }
}

} // namespace oxa::engine::signatures
