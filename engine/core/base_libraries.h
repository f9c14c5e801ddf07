// The two base libraries (oxascr.avl, oxawin.avl): mapped from their containers by the first
// initialisation, entered for their record counts, names and scans.
#pragma once

#include "oxa/services.h"

#include <cstdint>
#include <span>

namespace oxa::engine {

enum class BaseKind { Script = 1, Win32 = 2 };

struct BaseLibrary {
    void* module = nullptr;          // OxaMM module handle; null when not loaded
    void* scan = nullptr;            // AVE_BASEScript or AVE_BASEWin
    TAVEInitBase initBase = nullptr; // AVE_InitScript or AVE_InitWin
    TAVEVirusList virusList = nullptr;
};

const BaseLibrary& BaseLibraryOf(BaseKind kind);

// Maps the image, binds its names, hands it the service table when it takes one and answers
// its record count (0 when it cannot be mapped or lacks its init function).
std::int32_t LoadBaseLibrary(BaseKind kind, std::span<const std::uint8_t> image);

// Forgets both libraries (a new first initialisation maps them again).
void ResetBaseLibraries();

} // namespace oxa::engine
