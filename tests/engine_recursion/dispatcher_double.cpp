// Stands in for the engine's dispatcher in these tests (it replaces core's DispatchObject at
// link time) until the dispatcher classifies containers and calls the walkers itself: counts
// the object, classifies what the object services do not yet (container types with the
// classification library, the test families' text containers) and runs the container steps in
// the dispatcher's order: the OLE2 scan, then at depth 1 the archive or embedded-executable
// walk whose option bit is set.
#include "dispatcher.h"
#include "handle_table.h"
#include "oxa/classify/archive_detect.h"
#include "scanners.h"

#include <cstring>
#include <unistd.h>

namespace oxa::engine {

namespace {

namespace rec = oxa::records;

constexpr std::int32_t kEmbeddedExe = 301;

class ObjectSource final : public classify::ByteSource {
  public:
    explicit ObjectSource(const TScanObject& object) : object_(object) {}
    std::uint64_t Size() const override {
        return static_cast<std::uint64_t>(std::max<std::int64_t>(rec::GetFileSize(object_), 0));
    }
    std::size_t ReadAt(std::uint64_t offset, std::span<std::byte> out) const override {
        if (offset >= Size()) return 0;
        const std::size_t n = std::min<std::uint64_t>(out.size(), Size() - offset);
        void* handle = rec::GetFileHandle(object_);
        if (object_.InMemory != 0) {
            std::memcpy(out.data(), static_cast<const std::byte*>(handle) + offset, n);
            return n;
        }
        const ssize_t got = ::pread(static_cast<int>(reinterpret_cast<std::intptr_t>(handle)),
                                    out.data(), n, static_cast<off_t>(offset));
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }

  private:
    const TScanObject& object_;
};

bool HeadStarts(const TScanObject& object, const char* magic) {
    return rec::GetHeadLength(object) >= static_cast<std::int32_t>(std::strlen(magic)) &&
           std::memcmp(object.ObjectWindow1, magic, std::strlen(magic)) == 0;
}

void Classify(TScanObject& object) {
    if (HeadStarts(object, "OXADOC1")) object.IsOLE2 = 1;
    if (HeadStarts(object, "OXAQUINE")) rec::SetArchType(object, 1);
    if (rec::GetArchType(object) != 0 || rec::GetFileSize(object) == 0) return;
    if (object.InMemory == 0 && object.Opened == 0) return;
    if (const auto match = classify::DetectArchive(ObjectSource(object))) {
        rec::SetArchType(object, classify::Code(match->type));
        rec::SetArchOffset(object, static_cast<std::int32_t>(match->offset));
    }
}

std::uint32_t Low32(const TScanOptions* options, std::size_t offset) {
    std::int64_t value = 0;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(options) + offset, sizeof value);
    return static_cast<std::uint32_t>(value);
}

bool ArchiveEnabled(std::int32_t type, const TScanOptions* options) {
    if (options == nullptr) return false;
    if (type >= 1 && type <= 15)
        return (Low32(options, offsetof(TScanOptions, ArchiveTypes)) >> (type - 1) & 1) != 0;
    if (type == 102) return (Low32(options, offsetof(TScanOptions, ContainerTypes)) & 2) != 0;
    if (type == 201 || type == 202)
        return (Low32(options, offsetof(TScanOptions, InstallerTypes)) >> (type - 201) & 1) != 0;
    return false;
}

} // namespace

void DispatchObject(std::int32_t handle, TScanObject& object, TScanWork& work,
                    const TScanOptions* options, std::int32_t depth) {
    HandleSlot* slot = SlotInUse(handle);
    if (slot == nullptr) return;
    TScanObject& top = *slot->object.load(std::memory_order_acquire);
    rec::SetObjectsScanned(top, rec::GetObjectsScanned(top) + 1);
    Classify(object);
    if (object.Detection == 0 && object.IsOLE2 != 0) FScanOLE2(handle, object, options);
    if (BreakRequested(*slot) || depth != 1 || object.Detection > 1) return;
    const std::int32_t type = rec::GetArchType(object);
    if (ArchiveEnabled(type, options))
        FUnARCH(handle, object, work, options);
    else if (type == kEmbeddedExe && options != nullptr &&
             (Low32(options, offsetof(TScanOptions, ContainerTypes)) & 4) != 0)
        FUnMULTI(handle, object, work, options);
}

} // namespace oxa::engine
