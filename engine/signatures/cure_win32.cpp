// FScanWin32Cure: closes the object, takes a backup, runs the cure program and writes the
// backup back when the program fails. Without a backup nothing is changed: the detection
// stays curable, but this scan does not cure it.
#include "cure_file.h"
#include "scan_object.h"
#include "signature_limits.h"
#include "signature_scan.h"
#include "text_helpers.h"

#include <string_view>
#include <sys/stat.h>

namespace oxa::engine::signatures {
namespace {

// The file the scan read, while its descriptor is still open.
std::optional<platform::FileIdentity> ScannedIdentity(const TScanObject& object) {
    if (object.InMemory != 0 || object.Opened == 0) return std::nullopt;
    const auto fd = static_cast<int>(reinterpret_cast<std::intptr_t>(records::GetFileHandle(object)));
    struct stat status {};
    if (fd <= 0 || ::fstat(fd, &status) != 0) return std::nullopt;
    return platform::FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                                  static_cast<std::uint64_t>(status.st_ino)};
}

std::u16string_view NameOf(const TScanObject& object) {
    const std::u16string_view name(object.FileName, OXA_NAME_CHARS);
    return name.substr(0, name.find(u'\0'));
}

} // namespace

bool CureWin32(std::int32_t handle, TScanObject& object, TScanWork& work, std::size_t recordIndex,
               const ScanEnvironment& env) {
    try {
        const std::optional<platform::FileIdentity> scanned = ScannedIdentity(object);
        CloseScanObject(object);
        const auto& records = env.tables.Win32Records();
        if (recordIndex >= records.size()) return false;
        const std::uint8_t count = records[recordIndex].cureCount;
        if (count == 0 || count > kResultSlots) return false;

        const std::optional<CureTarget> target = CureTarget::Open(PathBytes(NameOf(object)), scanned);
        if (!target) return false;
        const WritableMode writable(*target);
        const std::optional<CureBackup> backup =
            CureBackup::Take(*target, handle, env.services, env.tempFolder);
        if (!backup) return false;
        const bool ok = RunCureFunction(handle, object, work, recordIndex, env);
        if (!ok && !backup->RestoreTo(*target) && env.writeDump)
            env.writeDump(handle, object, "ScanWin32Cure:FScanWin32Cure",
                          "Error restoring file after a failed cure!");
        return ok;
    } catch (...) {
        if (env.writeDump)
            env.writeDump(handle, object, "ScanWin32Cure:FScanWin32Cure", "Error curing file!");
        return false;
    }
}

} // namespace oxa::engine::signatures
