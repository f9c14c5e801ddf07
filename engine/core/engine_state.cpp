#include "engine_state.h"

#include "oxa/platform/tempdir.h"
#include "oxa/platform/text.h"

namespace oxa::engine {

// A folder that cannot be made leaves the engine working without one: only what needs a
// temporary file (unpacked layers, items delivered as files) then fails.
EngineState::EngineState() {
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
