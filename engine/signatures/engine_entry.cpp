// The dispatcher's hooks: the scans with the engine's tables, services, Win32 base library,
// temporary folder and error dumps.
#include "base_libraries.h"
#include "dump/error_dump.h"
#include "engine_state.h"
#include "scanners.h"
#include "service_table.h"
#include "signature_scan.h"

#include <cstdlib>
#include <cstring>

namespace oxa::engine {
namespace {

using signatures::ScanEnvironment;

void WriteCureDump(std::int32_t handle, const TScanObject& object, std::string_view source,
                   std::string_view message) {
    const EngineState& state = State();
    dump::DumpRequest request;
    request.handle = handle;
    request.source = source;
    request.message = message;
    const std::u16string_view name(object.FileName, OXA_NAME_CHARS);
    request.object.fileName = std::u16string(name.substr(0, name.find(u'\0')));
    request.object.vMode = object.VMode;
    request.object.fileHandle =
        static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(records::GetFileHandle(object)));
    request.object.fileSize = static_cast<std::uint64_t>(records::GetFileSize(object));
    request.object.archType = records::GetArchType(object);
    request.object.inMemory = object.InMemory != 0;
    request.engineFolder = state.engineFolder;
    request.tempFolder = state.tempFolder;
    dump::WriteErrorDump(request);
}

// OXA_DOS_WALK_PAUSE=1 brings back the DOS walk's 1 ms pause (off by default).
bool DosPauseWanted() {
    const char* value = std::getenv("OXA_DOS_WALK_PAUSE");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

ScanEnvironment EngineEnvironment() {
    return ScanEnvironment{
        .tables = bases::EngineTables(),
        .services = Services(),
        .baseWin = reinterpret_cast<TAVEBaseWin>(BaseLibraryOf(BaseKind::Win32).scan),
        .usePrefilter = true,
        .dosIndex = nullptr,
        .win32Index = nullptr,
        .dosPause = DosPauseWanted(),
        .journalFolder = State().journalFolder,
        .originalName = nullptr,
        .writeDump = WriteCureDump,
    };
}

} // namespace

void FScanDOS(const ScanContext& context, TScanObject& object, TScanWork& work) {
    signatures::ScanDos(context.handle, object, work, EngineEnvironment());
}

void FScanWin32(const ScanContext& context, TScanObject& object, TScanWork& work) {
    signatures::ScanWin32(context.handle, object, work, EngineEnvironment());
}

} // namespace oxa::engine
