// AVEScanFile and AVEScanMemory: check the handle, take its lock, prepare the handle's top
// scan object, open, dispatch, close and report.
#include "dispatcher.h"
#include "engine_limits.h"
#include "engine_state.h"
#include "handle_dump.h"
#include "handle_table.h"
#include "outside_call.h"
#include "oxa/platform/careful_write.h"
#include "oxa/platform/file.h"
#include "requests.h"
#include "scan_object.h"
#include "service_table.h"
#include "text_helpers.h"

#include <cstring>
#include <optional>
#include <span>
#include <string_view>

namespace oxa::engine {

namespace {

namespace rec = oxa::records;

// Marks the handle as scanning on this thread for the time of one request, under its lock.
class ScanningMark {
  public:
    explicit ScanningMark(HandleSlot& slot) : slot_(slot) {
        slot_.scanningThread.store(std::this_thread::get_id(), std::memory_order_release);
    }
    ScanningMark(const ScanningMark&) = delete;
    ScanningMark& operator=(const ScanningMark&) = delete;
    ~ScanningMark() { slot_.scanningThread.store({}, std::memory_order_release); }

  private:
    HandleSlot& slot_;
};

// An item callback that scans its own handle again would overwrite the running scan object.
bool ReentersRunningScan(const HandleSlot& slot) {
    return slot.scanningThread.load(std::memory_order_acquire) == std::this_thread::get_id();
}

std::size_t WideLength(const char16_t* text, std::size_t limit) {
    std::size_t length = 0;
    while (length < limit && text[length] != u'\0')
        ++length;
    return length;
}

std::u16string_view ObjectName(const TScanObject& object) {
    std::u16string_view name(object.FileName, OXA_NAME_CHARS);
    return name.substr(0, name.find(u'\0'));
}

void CopyName(const TScanObject& object, char* virusName) {
    if (virusName == nullptr) return;
    CopyDetectionName(std::span<const char>(object.VirusName, OXA_VIRUS_NAME_SIZE),
                      std::span<char>(virusName, OXA_VIRUS_NAME_SIZE));
}

// Deletion of a detected file: the clean-up functions first (each failure of KillInRun is
// only dumped), then the file itself, by identity: only while its name still leads to the
// file the scan read, unchanged. No mode is touched; on Linux a deletion needs only the
// folder's permission.
void DeleteDetected(std::int32_t handle, TScanObject& object, TScanResult& result,
                    const std::optional<platform::FileState>& scanned) {
    const TEngineFunctions& services = Services();
    try {
        CallOutsideVoid(services.KillInRun, handle, static_cast<const char16_t*>(object.FileName),
                        std::int32_t{1});
    } catch (...) {
        WriteDump(handle, object, "OxaMotor:AVEScanFile", "KillInRun global exception");
    }
    CallOutsideVoid(services.ClearHosts, handle, &object);
    if (!scanned) return;
    if (platform::DeleteScannedFile(PathBytes(ObjectName(object)), *scanned, kDeleteLockWait))
        result.ActionState = OXA_ACTION_STATE_DELETED;
}

// The file the scan opened, as it was then.
std::optional<platform::FileState> OpenedState(const TScanObject& object) {
    if (object.InMemory != 0 || object.Opened == 0) return std::nullopt;
    const auto fd = static_cast<int>(reinterpret_cast<std::intptr_t>(rec::GetFileHandle(object)));
    auto state = fd > 0 ? platform::StateOfDescriptor(fd) : std::unexpected(platform::Error{});
    if (!state) return std::nullopt;
    return *state;
}

constexpr char kFileScanFailed[] = "Global Unknown error of scanning File";
constexpr char kMemoryScanFailed[] = "Global Unknown error of scanning Memory";

// The steps inside the exception frame; `code` keeps the value reached when one throws. False
// when a scan method failed (the code stays -1).
bool RunFileScan(const ScanMethods& methods, std::int32_t handle, HandleSlot& slot,
                 std::int32_t action, const TScanOptions* options, char* virusName,
                 TScanResult& result, std::int32_t& code) {
    TScanObject& object = *slot.object.load(std::memory_order_acquire);
    std::optional<platform::FileState> scanned;
    {
        ScanObjectCloser closer(object);
        if (!OpenScanObject(handle, object, *slot.work, true, true)) {
            code = OXA_SCAN_CANNOT_OPEN;
            return true;
        }
        if (rec::GetFileSize(object) == 0) return true; // empty: the code stays -1
        scanned = OpenedState(object);
        if (DispatchObject(RequestContext(handle, options, methods.dispatch), object, *slot.work) ==
            DispatchOutcome::Failed)
            return false;
        code = OXA_SCAN_CLEAN;
        if (object.Detection != 0) {
            CopyName(object, virusName);
            code = object.Detection;
        }
    }
    result.ObjectsScanned = rec::GetObjectsScanned(object);
    if (object.ContainerScanned != 0) result.ContainerScanned = 1;
    if (code > 0) {
        result.CureState = object.Curable != 0 ? OXA_CURE_AVAILABLE : OXA_CURE_UNAVAILABLE;
        result.ActionState = object.Cured;
        if (action == OXA_ACTION_DELETE) DeleteDetected(handle, object, result, scanned);
    }
    return true;
}

bool RunMemoryScan(const ScanMethods& methods, std::int32_t handle, HandleSlot& slot,
                   const TScanOptions* options, char* virusName, TScanResult* result,
                   std::int32_t& code) {
    TScanObject& object = *slot.object.load(std::memory_order_acquire);
    {
        ScanObjectCloser closer(object);
        if (!OpenScanObject(handle, object, *slot.work, true, true)) {
            code = OXA_SCAN_CANNOT_OPEN;
            return true;
        }
        // A memory object is dispatched whatever its size.
        if (DispatchObject(RequestContext(handle, options, methods.dispatch), object, *slot.work) ==
            DispatchOutcome::Failed)
            return false;
        code = object.Detection;
        if (code != 0) CopyName(object, virusName);
    }
    if (result == nullptr) return true;
    result->ObjectsScanned = rec::GetObjectsScanned(object);
    if (object.ContainerScanned != 0) result->ContainerScanned = 1;
    if (code > 0)
        result->CureState = object.Curable != 0 ? OXA_CURE_AVAILABLE : OXA_CURE_UNAVAILABLE;
    return true;
}

} // namespace

std::int32_t ScanFile(const ScanMethods& methods, std::int32_t handle, const char16_t* fileName,
                      std::int32_t action, const TScanOptions* options, char* virusName,
                      TScanResult* resultOut) {
    TScanResult result{};
    if (resultOut != nullptr) std::memcpy(resultOut, &result, sizeof result);
    if (SlotOf(handle) == nullptr) return OXA_SCAN_BAD_HANDLE;
    HandleSlot* slot = SlotInUse(handle);
    if (slot == nullptr) return OXA_SCAN_HANDLE_NOT_IN_USE;
    if (ReentersRunningScan(*slot)) return OXA_SCAN_FAILED;
    SetBreak(*slot, false);
    std::lock_guard lock(slot->lock);
    ScanningMark mark(*slot);

    const std::size_t length =
        fileName == nullptr ? 0 : WideLength(fileName, kMaxScanNameUnits + 1);
    if (length > kMaxScanNameUnits) return OXA_SCAN_NAME_TOO_LONG;

    TScanObject& object = *slot->object.load(std::memory_order_acquire);
    std::memset(&object, 0, sizeof object);
    object.VMode = static_cast<std::uint8_t>(action & 0xFF);
    object.InMemory = 0;
    if (length > 0) std::memcpy(object.FileName, fileName, length * sizeof(char16_t));

    std::int32_t code = OXA_SCAN_FAILED;
    try {
        if (!RunFileScan(methods, handle, *slot, action, options, virusName, result, code))
            WriteDump(handle, object, "OxaMotor:AVEScanFile", kFileScanFailed);
    } catch (...) {
        WriteDump(handle, object, "OxaMotor:AVEScanFile", kFileScanFailed);
    }
    if (resultOut != nullptr) std::memcpy(resultOut, &result, sizeof result);
    return code;
}

std::int32_t ScanMemory(const ScanMethods& methods, std::int32_t handle, const void* buffer,
                        std::uint32_t size, const TScanOptions* options, char* virusName,
                        TScanResult* result) {
    if (SlotOf(handle) == nullptr) return OXA_SCAN_BAD_HANDLE;
    HandleSlot* slot = SlotInUse(handle);
    if (slot == nullptr) return OXA_SCAN_HANDLE_NOT_IN_USE;
    if (ReentersRunningScan(*slot)) return OXA_SCAN_FAILED;
    SetBreak(*slot, false);
    std::lock_guard lock(slot->lock);
    ScanningMark mark(*slot);

    TScanObject& object = *slot->object.load(std::memory_order_acquire);
    std::memset(&object, 0, sizeof object);
    object.InMemory = 1;
    object.VMode = OXA_ACTION_CHECK;
    rec::SetFileHandle(object, const_cast<void*>(buffer));
    rec::SetFileSize(object, size);

    std::int32_t code = OXA_SCAN_FAILED;
    try {
        if (!RunMemoryScan(methods, handle, *slot, options, virusName, result, code))
            WriteDump(handle, object, "OxaMotor:AVEScanMemory", kMemoryScanFailed);
    } catch (...) {
        WriteDump(handle, object, "OxaMotor:AVEScanMemory", kMemoryScanFailed);
    }
    return code;
}

} // namespace oxa::engine
