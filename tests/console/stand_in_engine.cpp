// A stand-in engine for the console's tests and benchmark: the eight exports, answering
// deterministically from markers in a file's content.
//
//   "OXA-TEST-INFECTED"    infected, "Test.Infected"; curable when the file also holds
//                          "OXA-TEST-CURABLE" (a cure overwrites the marker with
//                          "OXA-TEST-CLEANED!"), not curable otherwise; deletion unlinks it
//   "OXA-TEST-SUSPICIOUS"  suspicious, "Test.Suspicious"
//   "OXA-TEST-LOCKED"      cannot be opened (-5), as a file another program holds locked
//   "OXA-TEST-PINNED"      with an infected file: neither cure nor deletion takes effect
//   "OXA-TEST-CONTAINER"   with archives in the options: two inner items reported through
//                          the item callback, "<file> <ZIP> readme.txt" clean and
//                          "<file> <ZIP> dropper.exe" infected with "Test.Inner"; with
//                          "OXA-TEST-REFUSED" too, a third, "<file> <ZIP> secret.exe", not
//                          scanned ("not scanned: enciphered")
// Like a Windows file system, a file that a running process executes is neither cured nor
// deleted. An empty file answers -1. AVEScanRegistry reports one registry record through the
// registry callback; AVEVirList lists three names.
//
// Test controls: OXA_TEST_ENGINE_ROOT, when set, limits the markers to files below that
// folder (everything else is clean, unread), so that tests scanning all running processes
// never act on another test's files; OXA_TEST_ENGINE_INIT_FAIL makes AVEInit answer 0;
// OXA_TEST_ENGINE_ACTIONS names a file that gets a line "<action> <path>" for each file
// scanned below the root, so that tests see what each switch asks of the engine.
#include "oxa/engine.h"
#include "oxa/platform/file.h"
#include "oxa/platform/file_write.h"
#include "oxa/platform/process.h"
#include "oxa/platform/text.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

namespace platform = oxa::platform;

constexpr std::int32_t kHandle = 5; // not 1: a caller that assumes handle 1 is caught
constexpr std::int32_t kRecords = 3;
constexpr std::uint64_t kMaxRead = 256u << 20;
constexpr std::string_view kInfected = "OXA-TEST-INFECTED";
constexpr std::string_view kCleaned = "OXA-TEST-CLEANED!";
static_assert(kInfected.size() == kCleaned.size());
constexpr const char* kNames[] = {"Test.Infected", "Test.Suspicious", "Test.Inner"};

TItemCallback itemCallback = nullptr;
TRegistryCallback registryCallback = nullptr;

bool Holds(std::string_view content, std::string_view marker) {
    return content.find(marker) != std::string_view::npos;
}

bool InTestRoot(const std::string& path) {
    const char* root = std::getenv("OXA_TEST_ENGINE_ROOT");
    return !root || !*root || path.starts_with(root);
}

void RecordAction(std::int32_t action, const std::string& path) {
    const char* journal = std::getenv("OXA_TEST_ENGINE_ACTIONS");
    if (!journal || !*journal) return;
    const std::string line = std::to_string(action) + " " + path + "\n";
    (void)platform::AppendToFile(journal, std::as_bytes(std::span(line)));
}

bool RunByAProcess(const std::string& path) {
    const auto image = platform::ImageIdentity(path);
    return image && !platform::ProcessesRunning(*image).empty();
}

bool Cure(const std::string& path, std::string content) {
    const std::size_t at = content.find(kInfected);
    content.replace(at, kCleaned.size(), kCleaned);
    auto file = platform::OpenForScan(path, true);
    return file && file->WriteAt(0, std::as_bytes(std::span(content))).has_value();
}

void ReportItems(std::int32_t handle, const std::string& path, bool refused, TScanResult& result) {
    if (!itemCallback) return;
    const std::u16string base = platform::Utf8ToUtf16(path) + u" <ZIP> ";
    result.ContainerScanned = 1;
    result.ObjectsScanned += 1;
    if (itemCallback(handle, (base + u"readme.txt").c_str(), OXA_SCAN_CLEAN, "") ==
        OXA_ITEM_CALLBACK_BREAK)
        return;
    result.ObjectsScanned += 1;
    if (itemCallback(handle, (base + u"dropper.exe").c_str(), OXA_SCAN_INFECTED, kNames[2]) ==
            OXA_ITEM_CALLBACK_BREAK ||
        !refused)
        return;
    itemCallback(handle, (base + u"secret.exe").c_str(), OXA_ITEM_NOT_SCANNED,
                 "not scanned: enciphered");
}

std::int32_t Infected(const std::string& path, const std::string& content, std::int32_t action,
                      char* virusName, TScanResult& result) {
    std::strcpy(virusName, kNames[0]);
    const bool curable = Holds(content, "OXA-TEST-CURABLE");
    result.CureState = curable ? OXA_CURE_AVAILABLE : OXA_CURE_UNAVAILABLE;
    if (action == OXA_ACTION_CHECK || Holds(content, "OXA-TEST-PINNED") || RunByAProcess(path))
        return OXA_SCAN_INFECTED;
    if (action == OXA_ACTION_CURE && curable && Cure(path, content))
        result.ActionState = OXA_ACTION_STATE_CURED;
    if (action == OXA_ACTION_DELETE && platform::DeleteFile(path))
        result.ActionState = OXA_ACTION_STATE_DELETED;
    return OXA_SCAN_INFECTED;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t AVEInit(const char*, const char*, intptr_t,
                                                       TItemCallback item,
                                                       TRegistryCallback registry, const char*,
                                                       TEngineInfo* info) {
    if (std::getenv("OXA_TEST_ENGINE_INIT_FAIL")) return 0;
    itemCallback = item;
    registryCallback = registry;
    info->Version = OXA_ENGINE_VERSION;
    info->RecordCount = kRecords;
    return kHandle;
}

__attribute__((visibility("default"))) int32_t AVESetOptions(int32_t, int32_t, int32_t, int32_t,
                                                             int32_t, int32_t, int32_t, int32_t) {
    return 0;
}

__attribute__((visibility("default"))) int32_t AVEScanFile(int32_t handle, const char16_t* fileName,
                                                           int32_t action, int32_t,
                                                           const TScanOptions* options,
                                                           char* virusName, TScanResult* result) {
    try {
        std::memset(result, 0, sizeof *result);
        virusName[0] = 0;
        if (handle != kHandle) return OXA_SCAN_HANDLE_NOT_IN_USE;
        const std::string path = platform::Utf16ToUtf8(fileName);
        result->ObjectsScanned = 1;
        if (!InTestRoot(path)) return OXA_SCAN_CLEAN;
        RecordAction(action, path);
        const auto bytes = platform::ReadWholeFile(path, kMaxRead);
        if (!bytes) {
            result->ObjectsScanned = 0;
            return OXA_SCAN_CANNOT_OPEN;
        }
        if (bytes->empty()) return OXA_SCAN_FAILED;
        const std::string content(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        if (Holds(content, "OXA-TEST-LOCKED")) {
            result->ObjectsScanned = 0;
            return OXA_SCAN_CANNOT_OPEN;
        }
        TScanResult scan{};
        std::memcpy(&scan, result, sizeof scan);
        if (Holds(content, "OXA-TEST-CONTAINER") && options->ArchiveTypes != 0)
            ReportItems(handle, path, Holds(content, "OXA-TEST-REFUSED"), scan);
        std::int32_t code = OXA_SCAN_CLEAN;
        if (Holds(content, kInfected)) {
            code = Infected(path, content, action, virusName, scan);
        } else if (Holds(content, "OXA-TEST-SUSPICIOUS")) {
            std::strcpy(virusName, kNames[1]);
            code = OXA_SCAN_SUSPICIOUS;
        }
        std::memcpy(result, &scan, sizeof scan);
        return code;
    } catch (...) {
        return OXA_SCAN_FAILED;
    }
}

__attribute__((visibility("default"))) int32_t
AVEScanMemory(int32_t, const void*, uint32_t, int32_t, const TScanOptions*, char*, TScanResult*) {
    return OXA_SCAN_CLEAN;
}

__attribute__((visibility("default"))) int32_t AVEScanRegistry(int32_t handle, int32_t) {
    if (handle != kHandle) return OXA_SCAN_HANDLE_NOT_IN_USE;
    if (registryCallback) {
        registryCallback(handle, OXA_HIVE_LOCAL_MACHINE,
                         "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "oxatest",
                         OXA_SCAN_INFECTED, "Test.Registry");
    }
    return 0;
}

__attribute__((visibility("default"))) int32_t AVEBreak(int32_t) {
    return 0;
}

__attribute__((visibility("default"))) int32_t AVEUnLoad(int32_t handle) {
    return handle == kHandle ? OXA_UNLOAD_DONE : OXA_UNLOAD_NOT_IN_USE;
}

__attribute__((visibility("default"))) int32_t AVEVirList(void* user, TVirListCallback callback) {
    for (const char* name : {"Test.Infected", "Test.Suspicious", "Test.Inner"}) {
        if (callback(user, name) != 0) break;
    }
    return 0;
}

} // extern "C"
