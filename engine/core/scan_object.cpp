#include "scan_object.h"

#include "outside_call.h"
#include "oxa/classify/archive_detect.h"
#include "oxa/container_types.hpp"
#include "oxa/platform/file.h"
#include "oxa/platform/path.h"
#include "oxa/unpacker.h"
#include "service_table.h"
#include "text_helpers.h"
#include "unpacker_binding.h"

#include <cstring>
#include <string>

namespace oxa::engine {

namespace {

namespace rec = oxa::records;

std::u16string_view NameOf(const TScanObject& object) {
    std::u16string_view name(object.FileName, OXA_NAME_CHARS);
    return name.substr(0, name.find(u'\0'));
}

platform::Result<platform::File> OpenFileObject(const TScanObject& object) {
    const std::string path = PathBytes(NameOf(object));
    auto file = platform::OpenForScan(path);
    // Input paths may use '\' as the separator; a name that holds '\' itself is tried first.
    if (!file && file.error().code == ENOENT && path.find('\\') != std::string::npos)
        file = platform::OpenForScan(platform::NormalizeSeparators(path));
    return file;
}

void* AsHandle(int fd) {
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(fd));
}
int AsDescriptor(void* handle) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
}

// Step 1 and 2: the object's size and handle; false when it cannot be opened.
bool OpenObject(TScanObject& object) {
    if (object.InMemory == 0) {
        auto file = OpenFileObject(object);
        if (!file) return false;
        auto size = file->Size();
        if (!size) return false;
        rec::SetFileSize(object, static_cast<std::int64_t>(*size));
        if (*size == 0) return true; // closed again by the File going out of scope
        rec::SetFileHandle(object, AsHandle(file->release()));
        object.Opened = 1;
        return true;
    }
    if (rec::GetFileSize(object) == 0) return true;
    void* block = rec::GetFileHandle(object);
    if (block == nullptr || block == reinterpret_cast<void*>(~std::uintptr_t{0})) return false;
    object.Opened = 1;
    return true;
}

void Classify(std::int32_t handle, TScanObject& object, TScanWork& work, bool tarProbe,
              bool wiseProbe) {
    const TEngineFunctions& services = Services();
    object.IsDOS = (object.IsOLE2 == 0 && object.NoDOSScan == 0) ? 1 : 0;
    if (object.IsDOS != 0) CallOutside(services.CollectDOSSegs, false, &object, &work);
    if (object.IsPE != 0) CallOutside(services.CollectPESegs, false, handle, &object, &work);
    const bool archive = CallOutside(services.IsAnyArchive, false, &object, &work);
    if (!archive && rec::GetArchType(object) == 0 && IsCpioArchive(object))
        rec::SetArchType(object, Code(ContainerType::kCpio));

    const UnpackerLibrary& unpacker = Unpacker();
    if (rec::GetArchType(object) == 0 && tarProbe &&
        CallOutside(unpacker.isTar, std::int32_t{0}, object.ObjectWindow1,
                    std::uint32_t{OXA_TAR_HEADER_SIZE}) != 0)
        rec::SetArchType(object, Code(ContainerType::kTar));
    if (rec::GetArchType(object) == 0 && object.IsPE != 0 && wiseProbe) {
        std::uint32_t offset = static_cast<std::uint32_t>(rec::GetWiseOffset(work));
        const auto fileSize = static_cast<std::uint32_t>(rec::GetFileSize(object));
        if (CallOutside(unpacker.isWise, std::int32_t{0}, work.WiseWindow,
                        static_cast<std::uint32_t>(sizeof work.WiseWindow), fileSize,
                        &offset) != 0) {
            rec::SetWiseOffset(work, static_cast<std::int32_t>(offset));
            rec::SetArchType(object, Code(ContainerType::kWise));
            rec::SetArchOffset(object, static_cast<std::int32_t>(offset));
        }
    }
}

} // namespace

bool OpenScanObject(std::int32_t handle, TScanObject& object, TScanWork& work, bool tarProbe,
                    bool wiseProbe) {
    if (!OpenObject(object)) return false;
    if (rec::GetFileSize(object) == 0) return true;
    if (!CallOutside(Services().CollectGLOBALSegs, false, handle, &object, &work)) {
        // A refused object is not scanned: nothing may keep its file open.
        CloseScanObject(object);
        return false;
    }
    Classify(handle, object, work, tarProbe, wiseProbe);
    return true;
}

void CloseScanObject(TScanObject& object) {
    if (object.InMemory != 0) return;
    if (object.Opened != 0) {
        const int fd = AsDescriptor(rec::GetFileHandle(object));
        platform::CloseDescriptor(fd);
    }
    rec::SetFileHandle(object, nullptr);
    object.Opened = 0;
}

// The classifier's probe, the one its tests and fuzz harness exercise.
bool IsCpioArchive(const TScanObject& object) {
    return classify::IsCpioArchive(
        classify::ByteView::Of(object.ObjectWindow1, sizeof object.ObjectWindow1),
        classify::ByteView::Of(object.ObjectWindow2, sizeof object.ObjectWindow2));
}

} // namespace oxa::engine
