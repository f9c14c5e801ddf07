// The dispatcher's hooks: the scans with the engine's tables and, from the scan context, the
// services, the Win32 base library, the journal folder and error dumps.
#include "base_tables.h"
#include "scanners.h"
#include "signature_scan.h"

#include <cstdlib>
#include <cstring>

namespace oxa::engine {
namespace {

using signatures::ScanEnvironment;

// OXA_DOS_WALK_PAUSE=1 brings back the DOS walk's 1 ms pause (off by default).
bool DosPauseWanted() {
    const char* value = std::getenv("OXA_DOS_WALK_PAUSE");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

ScanEnvironment EngineEnvironment(const ScanContext& context) {
    return ScanEnvironment{
        .tables = bases::EngineTables(),
        .services = context.Services(),
        .baseWin = context.BaseWin(),
        .usePrefilter = true,
        .dosIndex = nullptr,
        .win32Index = nullptr,
        .dosPause = DosPauseWanted(),
        .journalFolder = std::string(context.Folders().journal),
        .originalName = nullptr,
        .writeDump =
            [&context](std::int32_t, const TScanObject& object, std::string_view source,
                       std::string_view message) { context.WriteDump(object, source, message); },
    };
}

} // namespace

void FScanDOS(const ScanContext& context, TScanObject& object, TScanWork& work) {
    signatures::ScanDos(context.handle, object, work, EngineEnvironment(context));
}

void FScanWin32(const ScanContext& context, TScanObject& object, TScanWork& work) {
    signatures::ScanWin32(context.handle, object, work, EngineEnvironment(context));
}

} // namespace oxa::engine
