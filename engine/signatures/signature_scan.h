// The Win32 and DOS signature scans and the cure they may start, with everything they use
// passed in, so that tests run them on their own tables and service tables. FScanWin32 and
// FScanDOS (scanners.h) call these with the engine's tables and services.
#pragma once

#include "base_tables.h"
#include "oxa/services.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace oxa::engine::signatures {

class SignatureIndex;

// Writes an error dump for a failed cure (source "unit:routine", message).
using DumpWriter = std::function<void(std::int32_t handle, const TScanObject& object,
                                      std::string_view source, std::string_view message)>;

struct ScanEnvironment {
    const bases::BaseTables& tables;
    const TEngineFunctions& services;
    TAVEBaseWin baseWin = nullptr; // the Win32 base library's scan, null when not bound
    bool usePrefilter = true;
    // Prefilters of the two tables; null: the one kept for the tables (IndexFor).
    const SignatureIndex* dosIndex = nullptr;
    const SignatureIndex* win32Index = nullptr;
    bool dosPause = false;     // the DOS walk's 1 ms pause at record 5,486 (off by default)
    std::string journalFolder; // journals of running cures; empty: the user's default
    const char16_t* originalName =
        nullptr;          // during a cure: the file's own name (the object names the copy)
    DumpWriter writeDump; // may be empty
};

void ScanWin32(std::int32_t handle, TScanObject& object, TScanWork& work,
               const ScanEnvironment& environment);
void ScanDos(std::int32_t handle, TScanObject& object, TScanWork& work,
             const ScanEnvironment& environment);

// True when the entry point lies outside the last section, or there is no valid last section
// (no sections, or more than the section table holds).
[[nodiscard]] bool EntryOutsideLastSection(const TScanWork& work);

// The cure of a detected file (FScanWin32Cure): backup, program, restore on failure.
[[nodiscard]] bool CureWin32(std::int32_t handle, TScanObject& object, TScanWork& work,
                             std::size_t recordIndex, const ScanEnvironment& environment);

// The cure program alone (RunCureFunction): true when every item completed.
[[nodiscard]] bool RunCureFunction(std::int32_t handle, TScanObject& object, TScanWork& work,
                                   std::size_t recordIndex, const ScanEnvironment& environment);

} // namespace oxa::engine::signatures
