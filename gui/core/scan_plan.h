// What a scan kind turns into before any thread starts: the list of targets, the extension
// filter, the engine's flags word and options record, and the engine action for the user's
// choice of what to do with infected files. Everything the machine contributes (its volumes,
// the program folders, the command line, what exists on disk) is handed in, so each kind's
// targets are tested from invented machines.
#pragma once

#include "core/settings.h"
#include "oxa/engine.h"
#include "oxa/platform/volumes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace oxa::gui {

enum class ScanKind : std::int32_t {
    Quick = 1,
    CriticalAreas = 2,
    Full = 3,
    Selective = 4,
    CommandLine = 5,
};

enum class PathKind { Missing, File, Folder };

// The machine as the target list sees it.
struct TargetSources {
    std::vector<platform::Volume> volumes; // the drives, in mount order
    std::string systemVolume = "/";        // the mount point of the system's root
    // The program, system and search-path folders; only those on another volume than the
    // system's become targets of their own.
    std::vector<std::string> programFolders;
    std::vector<std::string> selectedFolders; // marked in the drive tree
    std::vector<std::string> commandLine;     // the parameters after the program name
    std::function<PathKind(const std::string&)> pathKind;
};

// The sources of this machine: its volumes, "/" and the folders of $PATH with /opt and
// /usr/local; `selected` and `commandLine` as given.
TargetSources MachineTargetSources(std::vector<std::string> selected,
                                   std::vector<std::string> commandLine);
PathKind KindOfPath(const std::string& path);

// Whether the command line asks for a scan: at least two parameters and the first, in upper
// case, contains "SCAN".
bool IsCommandLineScan(const std::vector<std::string>& commandLine);

// Folders end in "/"; duplicates are kept (they are scanned twice, as listed).
std::vector<std::string> ScanTargets(ScanKind kind, const TargetSources& sources);

inline constexpr std::string_view kProgramExtensions =
    "!EXE!DLL!COM!SCR!CPL!DOC!DOCX!SYS!DRV!BAT!CMD!HTM!HTML!SHTML!VBS!JS!CLASS!";
inline constexpr std::string_view kArchiveExtensions = "!RAR!ZIP!CAB!ARJ!7Z!MSI!ACE!";

// Upper-case extensions between "!" marks; a name without an extension is tested as "!!".
struct ExtensionFilter {
    bool allFiles = false;
    std::string list;
    bool Passes(std::string_view fileName) const;
    bool operator==(const ExtensionFilter&) const = default;
};

ExtensionFilter ScanFilter(ScanKind kind, const ScanParams& params);
// "exe, com;dll" -> "!EXE!COM!DLL!"; "" when no piece is left.
std::string UserExtensionList(std::string_view text);

// The flags word passed to the engine with each file.
std::uint32_t EngineFlagsWord(const ScanParams& params);
TScanOptions EngineScanOptions(const ScanParams& params);
// What the first engine call does to an infected file: 0 and 1 check, 2 and 3 cure, 4 delete.
std::int32_t EngineAction(std::int32_t actionForInfected);

} // namespace oxa::gui
