// Library-wide state: the engine lock, whether the outside libraries are loaded, the record
// total, the engine's temporary folder and the two folders of the first initialisation.
//
// Created when the library is attached to a process (loaded); released with it.
#pragma once

#include "oxa/platform/sync.h"

#include <cstdint>
#include <string>

namespace oxa::engine {

struct EngineState {
    EngineState(); // attach: makes the temporary folder
    EngineState(const EngineState&) = delete;
    EngineState& operator=(const EngineState&) = delete;

    // Serialises AVEInit, AVEUnLoad and AVEVirList.
    platform::CriticalSection engineLock;
    bool librariesLoaded = false;
    std::int32_t recordTotal = 0;
    // The per-process temporary folder without a closing '/', empty when it could not be
    // made; joins add '/'.
    std::string tempFolder;
    std::u16string tempFolderWide;
    // Journals of the cures under way (platform/careful_write.h).
    std::string journalFolder;
    std::string engineFolder; // at most kFolderBytes bytes
    std::string basesFolder;
};

EngineState& State();

} // namespace oxa::engine
