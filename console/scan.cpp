#include "scan.h"

#include "concat.h"
#include "display_text.h"
#include "msg_strings.h"
#include "oxa/client/memcheck.h"
#include "oxa/client/not_scanned.h"
#include "oxa/client/pending_hooks.h"
#include "oxa/platform/careful_write.h"
#include "oxa/platform/file.h"
#include "oxa/platform/link.h"
#include "oxa/platform/path.h"
#include "oxa/platform/service.h"
#include "oxa/platform/stop_signals.h"
#include "oxa/platform/text.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

namespace oxa::console {
namespace {

constexpr std::string_view kProgramExtensions = "!EXE!COM!DLL!BAT!CMD!VXD!SYS!PIF!LNK!CPL!SCR!";
constexpr std::string_view kArchiveExtensions = "!ZIP!RAR!CAB!7Z!ARJ!MSI!ACE!";
constexpr std::string_view kCannotAccess = "Can't access file";
constexpr std::string_view kMemoryPrefix = "Memory ";
constexpr std::string_view kPartlyScanned = "not scanned: some of its items";

// The scanner the engine's callbacks report to; set while a Scanner exists.
Scanner* activeScanner = nullptr;

bool InList(std::string_view list, std::string_view upperExtension) {
    if (upperExtension.empty()) return false;
    const std::string key = Concat({"!", upperExtension, "!"});
    return list.find(key) != std::string_view::npos;
}

// Whether anything (a file, a symlink, a folder) may still be at `path`: only a path known to
// be gone is not (one that cannot be looked at is never taken for deleted).
bool PathPresent(const std::string& path) {
    const auto state = platform::StateOf(path);
    return state || state.error().code != ENOENT;
}

std::string_view HiveName(std::int32_t root) {
    switch (root) {
    case OXA_HIVE_CLASSES_ROOT:
        return "HKEY_CLASSES_ROOT\\";
    case OXA_HIVE_CURRENT_USER:
        return "HKEY_CURRENT_USER\\";
    case OXA_HIVE_LOCAL_MACHINE:
        return "HKEY_LOCAL_MACHINE\\";
    case OXA_HIVE_USERS:
        return "HKEY_USERS\\";
    case OXA_HIVE_CURRENT_CONFIG:
        return "HKEY_CURRENT_CONFIG\\";
    default:
        return "";
    }
}

// The engine's result codes travel in the low byte.
int LowByte(std::int32_t result) {
    return static_cast<int>(static_cast<std::uint32_t>(result) & 0xFFu);
}

std::string VirusNameText(std::span<const char> buffer) {
    return std::string(buffer.data(), ::strnlen(buffer.data(), buffer.size()));
}

// The program's own deletion (/F): only the file that was scanned, unchanged, and only
// through its folder, never a file another process put under the name.
// How long the program's own deletion waits for another process's change of the same file.
constexpr std::chrono::milliseconds kDeleteLockWait{30'000};

bool DeleteScanned(const std::string& path, const platform::FileState* scanned) {
    if (scanned == nullptr) return false;
    return platform::DeleteScannedFile(path, *scanned, kDeleteLockWait).has_value();
}

// Ends what runs the file: its processes, else the service whose program it is.
bool FreeFile(const std::string& path) {
    const auto services = platform::DefaultServiceManager();
    client::FreeOptions options;
    options.services = services.get();
    return client::KillFileProcesses(path, options);
}

} // namespace

std::string ErrorCause(const platform::Error& error) {
    const std::size_t at = error.message.rfind(": ");
    return at == std::string::npos ? error.message : error.message.substr(at + 2);
}

bool IsProgramExtension(std::string_view upperExtension) {
    return InList(kProgramExtensions, upperExtension);
}

bool IsArchiveExtension(std::string_view upperExtension) {
    return InList(kArchiveExtensions, upperExtension);
}

std::string UpperExtension(std::string_view path) {
    std::string extension(platform::Extension(path));
    for (char& c : extension) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return extension;
}

Scanner::Scanner(const Switches& switches, Console& console, const client::Engine& engine,
                 platform::PendingStore* pending)
    : switches_(switches), console_(console), engine_(engine), pending_(pending) {
    activeScanner = this;
}

Scanner::~Scanner() {
    if (activeScanner == this) activeScanner = nullptr;
}

bool Scanner::WantsFile(const std::string& path) const {
    if (switches_.allFiles) return true;
    const std::string extension = UpperExtension(path);
    return IsProgramExtension(extension) || (switches_.archives && IsArchiveExtension(extension));
}

std::int32_t Scanner::Action() const {
    if (switches_.cure) return OXA_ACTION_CURE;
    if (switches_.deleteFiles && !switches_.fastDelete) return OXA_ACTION_DELETE;
    return OXA_ACTION_CHECK;
}

std::optional<std::string> Scanner::ScanFolder(const std::string& folder) {
    bool first = true;
    std::optional<std::string> rootError;
    platform::WalkCallbacks callbacks;
    callbacks.onFile = [&](const std::string& path) {
        if (platform::StopRequested() != 0) return false; // between objects, never inside one
        if (WantsFile(path)) ScanObject(path, ObjectKind::File);
        return true;
    };
    callbacks.onFolder = [&](const std::string&) {
        if (!first) ++counters_.foldersScanned;
        first = false;
        return true;
    };
    callbacks.onError = [&](const std::string& path, const platform::Error& error) {
        const std::string cause = ErrorCause(error);
        if (first && path == folder) {
            rootError = cause; // the target itself: the caller says so on standard error
            return false;
        }
        ShowNotScanned(path, Concat({"not scanned: ", cause}));
        return true;
    };
    platform::WalkTree(folder, !switches_.noRecurse, callbacks);
    return rootError;
}

void Scanner::ShowNotScanned(const std::string& path, std::string_view reason) {
    PrintScanResult(console_, DisplayText(path), OXA_ITEM_NOT_SCANNED, reason, false,
                    OXA_ACTION_STATE_NONE);
    ++counters_.notScanned;
}

void Scanner::ScanProcessImages() {
    for (const client::TProcessImage& image : client::ListProcessImages()) {
        if (platform::StopRequested() != 0) break;
        ScanObject(image.Path, ObjectKind::ProcessImage);
    }
}

void Scanner::ScanRegistry() {
    (void)engine_.ScanRegistry();
}

void Scanner::ScanObject(const std::string& path, ObjectKind kind) {
    TScanOptions options;
    std::memset(&options, switches_.archives ? 0xFF : 0, sizeof options);
    const std::int32_t action = Action();
    const std::u16string wide = platform::Utf8ToUtf16(path);
    // The engine takes names of at most OXA_MAX_SCAN_NAME units; a longer path is opened here
    // (the platform opens any length) and handed over by its descriptor's name. Changes are
    // never made through that name (it is a link), so a cure or deletion of such a file fails
    // and says so rather than acting on anything else.
    std::optional<platform::File> held;
    engineName_.clear();
    if (wide.size() > OXA_MAX_SCAN_NAME) {
        auto file = platform::OpenForScan(path);
        if (!file) {
            ShowNotScanned(path, Concat({"not scanned: ", ErrorCause(file.error())}));
            return;
        }
        held = std::move(*file);
        engineName_ = platform::Utf8ToUtf16(platform::DescriptorPath(*held));
        shownName_ = wide;
    }
    const std::u16string& engineName = held ? engineName_ : wide;
    std::array<char, OXA_VIRUS_NAME_SIZE> nameBuffer{};
    TScanResult result{};
    // The file as it is before the scan: the program's own deletions and the deletion at the
    // next boot act only on this file, unchanged.
    const auto scanned = platform::StateOf(path);
    const platform::FileState* scannedState = scanned ? &*scanned : nullptr;
    itemsNotScanned_ = 0;
    std::int32_t code = engine_.ScanFile(engineName, action, -1, options, nameBuffer, result);
    std::string name = VirusNameText(nameBuffer);

    if (code == OXA_SCAN_CANNOT_OPEN && switches_.quarantine &&
        IsProgramExtension(UpperExtension(path))) {
        if (client::QuarantineHook(wide)) result.ActionState = OXA_ACTION_STATE_QUARANTINED;
        name = kCannotAccess;
        code = OXA_SCAN_SUSPICIOUS;
    }
    if (switches_.fastDelete && code == OXA_SCAN_INFECTED) {
        if (DeleteScanned(path, scannedState)) result.ActionState = OXA_ACTION_STATE_DELETED;
    }
    const std::int32_t cureState = result.CureState;
    if (code == OXA_SCAN_INFECTED && result.ActionState == OXA_ACTION_STATE_NONE &&
        ((action == OXA_ACTION_CURE && cureState == OXA_CURE_AVAILABLE) ||
         (action == OXA_ACTION_DELETE && cureState > OXA_CURE_NONE))) {
        // The retry reuses the options; only its code and result record count.
        std::array<char, OXA_VIRUS_NAME_SIZE> retryName{};
        if (FreeFile(path)) {
            if (switches_.fastDelete) {
                (void)DeleteScanned(path, scannedState);
            } else {
                code = engine_.ScanFile(engineName, action, -1, options, retryName, result);
            }
        }
        if (action == OXA_ACTION_DELETE || switches_.fastDelete) {
            if (!PathPresent(path)) {
                result.ActionState = OXA_ACTION_STATE_DELETED;
            } else if (client::DeleteAtRebootHook(wide, pending_, scannedState)) {
                result.ActionState = OXA_ACTION_STATE_DELETE_AT_REBOOT;
            }
        }
    }
    // A cure was asked for and the detection has none: the line says so.
    int shownState = result.ActionState;
    if (action == OXA_ACTION_CURE && code == OXA_SCAN_INFECTED &&
        result.ActionState == OXA_ACTION_STATE_NONE && cureState == OXA_CURE_UNAVAILABLE)
        shownState = kActionStateIncurable;
    bool show = code >= OXA_SCAN_CLEAN;
    if (code == OXA_SCAN_CLEAN && itemsNotScanned_ > 0) {
        // Clean as far as it was read; items of it were not, so it is not shown as clean.
        code = OXA_ITEM_NOT_SCANNED;
        name = kPartlyScanned;
        ++counters_.notScanned;
    } else if (code < OXA_SCAN_CLEAN) {
        name = client::NotScannedReason(code, path);
        show = !name.empty(); // an empty file holds nothing to scan
        if (show) ++counters_.notScanned;
    }
    if (show) {
        std::string text = kind == ObjectKind::ProcessImage ? std::string(kMemoryPrefix) : "";
        text += DisplayText(path);
        PrintScanResult(console_, text, code, name, !switches_.printOk, shownState);
    }
    if (code == OXA_SCAN_SUSPICIOUS) ++counters_.suspiciousFound;
    if (code == OXA_SCAN_INFECTED) ++counters_.infectedFound;
    counters_.filesScanned += result.ObjectsScanned;
}

void Scanner::ItemResult(std::u16string_view itemName, std::int32_t result, const char* virusName) {
    const std::string_view name = virusName ? virusName : "";
    std::u16string shown;
    if (!engineName_.empty() && itemName.starts_with(engineName_)) {
        shown = shownName_;
        shown += itemName.substr(engineName_.size());
        itemName = shown;
    }
    if (result < 0) {
        // An item (or the rest of a container) the engine could not scan: never "Ok".
        ++itemsNotScanned_;
        ++counters_.notScanned;
        PrintScanResult(console_, DisplayText(itemName), OXA_ITEM_NOT_SCANNED, name, false,
                        OXA_ACTION_STATE_NONE);
        return;
    }
    PrintScanResult(console_, DisplayText(itemName), LowByte(result), name, !switches_.printOk,
                    OXA_ACTION_STATE_NONE);
}

void Scanner::RegistryResult(std::int32_t root, const char* keyName, const char* valueName,
                             std::int32_t result, const char* virusName) {
    std::string text(HiveName(root));
    if (keyName) text += keyName;
    if (valueName) {
        text += ", \"";
        text += valueName;
        text += '"';
    }
    PrintScanResult(console_, DisplayText(text), LowByte(result), virusName ? virusName : "", false,
                    OXA_ACTION_STATE_NONE);
}

} // namespace oxa::console

extern "C" std::int32_t UnpackingInfoCallBack(std::int32_t, const char16_t* itemName,
                                              std::int32_t result, const char* virusName) {
    try {
        if (!oxa::console::activeScanner) return 0;
        std::u16string_view name;
        if (itemName) {
            std::size_t length = 0;
            while (length < OXA_MAX_ITEM_NAME && itemName[length] != 0)
                ++length;
            name = std::u16string_view(itemName, length);
        }
        oxa::console::activeScanner->ItemResult(name, result, virusName);
    } catch (...) {
        // Nothing may unwind into the engine; a line that could not be shown is lost.
    }
    return 0;
}

extern "C" std::int32_t RegistryScanCallback(std::int32_t, std::int32_t root, const char* keyName,
                                             const char* valueName, std::int32_t result,
                                             const char* virusName) {
    try {
        if (oxa::console::activeScanner) {
            oxa::console::activeScanner->RegistryResult(root, keyName, valueName, result,
                                                        virusName);
        }
    } catch (...) {
    }
    return 0;
}
