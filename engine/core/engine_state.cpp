#include "engine_state.h"

#include "oxa/platform/careful_write.h"
#include "oxa/platform/pending.h"
#include "oxa/platform/tempdir.h"
#include "oxa/platform/text.h"

namespace oxa::engine {

// A folder that cannot be made leaves the engine working without one: only what needs a
// temporary file (unpacked layers, items delivered as files) then fails.
EngineState::EngineState() : journalFolder(platform::DefaultJournalFolder()) {
    // Before anything else: what dead processes left. An interrupted cure is completed or
    // removed, and their temporary folders go.
    std::vector<std::string> lines = platform::RecoverCureJournals(journalFolder).lines;
    for (const std::string& folder : platform::RemoveDeadProcessFolders(platform::TempBase()))
        lines.push_back("removed the temporary folder of an ended process: " +
                        platform::Printable(folder));
    platform::AppendToLog(platform::ProductDataFolder() + "/recovery.log", lines);
    if (auto folder = platform::ProcessTempFolder()) {
        tempFolder = *folder;
        tempFolderWide = platform::Utf8ToUtf16(tempFolder);
    }
}

EngineState& State() {
    static EngineState state;
    return state;
}

namespace {
// The state is made when the library is attached, not at the first export call.
[[maybe_unused]] const bool kAttached = (State(), true);
} // namespace

} // namespace oxa::engine
