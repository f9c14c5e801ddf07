/*
 * Turns a scan kind and the user's settings into plain values: target paths, an extension filter,
 * a flags word, an options record and an action code. MachineTargetSources gathers what the
 * machine contributes, and ScanTargets then works from that record alone, asking about the disk
 * through its pathKind function. ScanFilter builds the text that ExtensionFilter::Passes searches,
 * so both must keep the same form of upper-case names between "!" marks. No state is kept here
 * between calls.
 */
#include "core/scan_plan.h"

#include "oxa/platform/file.h"
#include "oxa/platform/path.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace oxa::gui {
namespace {

// Changes a to z alone, whatever the locale. The bytes of a multi-byte UTF-8 character fall
// outside that range, with char signed or not, and pass through as they are.
char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string UpperText(std::string_view text) {
    std::string upper(text);
    std::ranges::transform(upper, upper.begin(), Upper);
    return upper;
}

// An empty path becomes "/", and "/" stays "/" rather than "//". The closing slash is more than
// looks: the scan session tells a folder target from a file by it.
std::string WithClosingSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// The volume a path lies on: the longest mount point that is the path or one of its parents.
std::string_view VolumeOf(std::string_view path, const std::vector<platform::Volume>& volumes) {
    std::string_view best;
    for (const platform::Volume& volume : volumes) {
        const std::string_view mount = volume.mountPoint;
        // The character after the mount point must be a slash, so that "/mnt/data2" is not taken
        // to lie on "/mnt/data". "/" needs its own test, because in "/opt" the character after it
        // is "o".
        const bool inside =
            path == mount || mount == "/" ||
            (path.starts_with(mount) && path.size() > mount.size() && path[mount.size()] == '/');
        // For "/mnt/data/x" both "/" (1 character) and "/mnt/data" (9) match, and the longer wins
        // in whatever order the volumes are listed.
        if (inside && mount.size() > best.size()) best = mount;
    }
    // With no match, as for an empty volume list, the answer is "/". The view points into
    // `volumes`, which must outlive it.
    return best.empty() ? std::string_view("/") : best;
}

void AddFixedVolumes(const TargetSources& sources, std::vector<std::string>& targets) {
    for (const platform::Volume& volume : sources.volumes) {
        if (volume.type == platform::DriveType::Fixed)
            targets.push_back(WithClosingSlash(volume.mountPoint));
    }
}

void AddCriticalAreas(const TargetSources& sources, std::vector<std::string>& targets) {
    // Goes in first, whether or not the volume list mentions it.
    targets.push_back(WithClosingSlash(sources.systemVolume));
    for (const std::string& folder : sources.programFolders) {
        // Search-path entries can be empty; WithClosingSlash would make such an entry "/".
        if (folder.empty()) continue;
        // The system volume's target already covers its folders. With "/" and "/data" mounted,
        // "/opt" resolves to "/" and is skipped, while "/data/bin" resolves to "/data" and is
        // added.
        if (VolumeOf(folder, sources.volumes) == VolumeOf(sources.systemVolume, sources.volumes))
            continue;
        targets.push_back(WithClosingSlash(folder));
    }
}

void AddExisting(const std::vector<std::string>& paths, std::size_t first,
                 const TargetSources& sources, std::vector<std::string>& targets) {
    for (std::size_t i = first; i < paths.size(); ++i) {
        // Calling an empty std::function throws, so without a pathKind function each path counts
        // as missing and nothing is added.
        switch (sources.pathKind ? sources.pathKind(paths[i]) : PathKind::Missing) {
        case PathKind::Folder:
            targets.push_back(WithClosingSlash(paths[i]));
            break;
        case PathKind::File:
            // No slash is added, which keeps the target recognisable as a file.
            targets.push_back(paths[i]);
            break;
        case PathKind::Missing:
            break;
        }
    }
}

std::vector<std::string> SearchPathFolders() {
    std::vector<std::string> folders;
    const char* path = std::getenv("PATH");
    // A string_view must not be built from a null pointer, which getenv returns when PATH is
    // unset.
    std::string_view rest = path != nullptr ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        // Without a colon, substr takes the whole rest. "/usr/bin::/bin" gives "/usr/bin", "" and
        // "/bin"; AddCriticalAreas drops the empty one.
        folders.emplace_back(rest.substr(0, colon));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return folders;
}

} // namespace

PathKind KindOfPath(const std::string& path) {
    if (platform::FolderExists(path)) return PathKind::Folder;
    if (platform::FileExists(path)) return PathKind::File;
    return PathKind::Missing;
}

TargetSources MachineTargetSources(std::vector<std::string> selected,
                                   std::vector<std::string> commandLine) {
    TargetSources sources;
    // If the listing fails the volumes stay empty: quick and full scans then get no targets, and
    // the critical areas shrink to the system volume, as each folder resolves to "/".
    if (auto volumes = platform::ListVolumes()) sources.volumes = std::move(*volumes);
    sources.programFolders = {"/opt", "/usr/local"};
    for (std::string& folder : SearchPathFolders())
        sources.programFolders.push_back(std::move(folder));
    sources.selectedFolders = std::move(selected);
    sources.commandLine = std::move(commandLine);
    sources.pathKind = KindOfPath;
    return sources;
}

bool IsCommandLineScan(const std::vector<std::string>& commandLine) {
    return commandLine.size() >= 2 && UpperText(commandLine[0]).find("SCAN") != std::string::npos;
}

std::vector<std::string> ScanTargets(ScanKind kind, const TargetSources& sources) {
    std::vector<std::string> targets;
    switch (kind) {
    case ScanKind::Quick:
    case ScanKind::Full:
        AddFixedVolumes(sources, targets);
        break;
    case ScanKind::CriticalAreas:
        AddCriticalAreas(sources, targets);
        break;
    case ScanKind::Selective:
        for (const std::string& folder : sources.selectedFolders)
            targets.push_back(WithClosingSlash(folder));
        break;
    case ScanKind::CommandLine:
        // Index 0 holds the word that asks for the scan, so the targets start at 1. Unlike the
        // selected folders, these paths are checked for existence first.
        if (IsCommandLineScan(sources.commandLine))
            AddExisting(sources.commandLine, 1, sources, targets);
        break;
    }
    return targets;
}

bool ExtensionFilter::Passes(std::string_view fileName) const {
    if (allFiles) return true;
    // The marks on both sides make the match a whole name: "a.doc" looks for "!DOC!", which
    // "!DOCX!" does not contain.
    const std::string key = "!" + UpperText(platform::Extension(fileName)) + "!";
    return list.find(key) != std::string::npos;
}

std::string UserExtensionList(std::string_view text) {
    std::string list;
    std::string piece;
    const auto flush = [&] {
        // Runs of separators add nothing, since an empty piece is skipped: in "exe, com" the comma
        // ends "exe" and the blank finds no piece.
        if (!piece.empty()) list += "!" + UpperText(piece);
        piece.clear();
    };
    for (const char c : text) {
        if (c == ' ' || c == ',' || c == ';' || c == '.') {
            flush();
        } else {
            piece += c;
        }
    }
    // The last piece has no separator behind it and would be lost without this.
    flush();
    if (!list.empty()) list += '!';
    return list;
}

ExtensionFilter ScanFilter(ScanKind kind, const ScanParams& params) {
    switch (kind) {
    case ScanKind::Quick:
    case ScanKind::CriticalAreas:
        return {false, std::string(kProgramExtensions)};
    case ScanKind::Full:
        // With allFiles set, Passes does not look at the list, but comparing two filters still
        // does.
        return {true, "!!"};
    case ScanKind::Selective:
    case ScanKind::CommandLine:
        // These two kinds follow the user's file type setting below; the kinds above ignore it.
        break;
    }
    switch (params.fileTypes) {
    case 0:
        return {true, "!"};
    case 1:
    case 2: {
        std::string list(kProgramExtensions);
        if (params.checkArchives) list += kArchiveExtensions;
        return {false, list};
    }
    case 3:
        return {false, UserExtensionList(params.fileExtList)};
    default:
        // An unknown file type passes no file, since a key holds at least its two marks and cannot
        // be found in an empty list.
        return {false, ""};
    }
}

std::uint32_t EngineFlagsWord(const ScanParams& params) {
    // These bits are set whatever the settings. The heuristic levels do not build on each other:
    // level 2 leaves out the bits of level 1. Extended bases with level 1 give 0x0F00FFFF.
    std::uint32_t flags = 0x000000FFu;
    if (params.useExtBases) flags |= 0x0000FF00u;
    if (params.useHeuristic) {
        switch (params.heurLevel) {
        case 0:
            flags |= 0x00FF0000u;
            break;
        case 1:
            flags |= 0x0F000000u;
            break;
        case 2:
            flags |= 0xF0000000u;
            break;
        default:
            break;
        }
    }
    return flags;
}

TScanOptions EngineScanOptions(const ScanParams& params) {
    TScanOptions options;
    // Gives fields not copied into below a known value of zero.
    std::memset(&options, 0, sizeof options);
    const std::int64_t all = -1;
    const std::int64_t low = 0x00000000FFFFFFFFll;
    const std::int64_t high = static_cast<std::int64_t>(0xFFFFFFFF00000000ull);
    const std::int64_t archives = params.checkArchives ? all : 0;
    const std::int64_t installers = params.checkInstallers ? all : 0;
    // Two settings share one 64-bit field: mail bases fill the upper half, other containers the
    // lower. With both on, the value is -1, every bit set.
    const std::int64_t containers =
        (params.checkMailbases ? high : 0) | (params.checkContainers ? low : 0);
    const std::int32_t flags = OXA_FLAG_CONTAINER_KIND_IN_NAMES;
    std::memcpy(&options.ArchiveTypes, &archives, sizeof archives);
    std::memcpy(&options.InstallerTypes, &installers, sizeof installers);
    std::memcpy(&options.ContainerTypes, &containers, sizeof containers);
    std::memcpy(&options.Flags, &flags, sizeof flags);
    return options;
}

// Choice 1 starts as a check because the session asks the user after seeing the result. Choice 3
// starts as a cure, and the session turns to deletion if the file cannot be cured.
std::int32_t EngineAction(std::int32_t actionForInfected) {
    switch (actionForInfected) {
    case 2:
    case 3:
        return OXA_ACTION_CURE;
    case 4:
        return OXA_ACTION_DELETE;
    default:
        return OXA_ACTION_CHECK;
    }
}

} // namespace oxa::gui
