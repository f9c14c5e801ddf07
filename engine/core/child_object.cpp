#include "child_object.h"

#include "outside_call.h"
#include "oxa/platform/file.h"
#include "scan_object.h"
#include "service_table.h"
#include "text_helpers.h"

#include <cstddef>
#include <cstring>

namespace oxa::engine {

namespace {

namespace rec = oxa::records;

template <class Record> Record* Allocate(std::int32_t handle) {
    void* block = nullptr;
    const std::int32_t answer = CallOutside(Services().AllocateMemory, std::int32_t{-1}, handle,
                                            &block, static_cast<std::uint32_t>(sizeof(Record)));
    return answer == 0 ? static_cast<Record*>(block) : nullptr;
}

void CopyRecord(const void* source, void* destination, std::size_t size) {
    if (!CallOutsideVoid(Services().MoveNew, source, destination, static_cast<std::int32_t>(size)))
        std::memcpy(destination, source, size);
}

// The object's four windows (with the lengths between them), which only the object services
// fill: the rest of the object is what the engine itself writes.
constexpr std::size_t kWindowsBegin = offsetof(TScanObject, ObjectWindow1);
constexpr std::size_t kWindowsEnd =
    offsetof(TScanObject, ObjectWindow4) + sizeof(TScanObject::ObjectWindow4);

void ZeroOwnFields(TScanObject& object) {
    auto* bytes = reinterpret_cast<unsigned char*>(&object);
    std::memset(bytes, 0, kWindowsBegin);
    std::memset(bytes + kWindowsEnd, 0, sizeof object - kWindowsEnd);
}

} // namespace

ChildObject::ChildObject(const ScanContext& parent) : parent_(parent) {
    Obtain();
    if (!ok()) return;
    std::memset(object_, 0, sizeof *object_);
    std::memset(work_, 0, sizeof *work_);
}

ChildObject::ChildObject(const ScanContext& parent, const TScanObject& object,
                         const TScanWork& work)
    : parent_(parent), handedOn_(true) {
    Obtain();
    if (!ok()) return;
    CopyRecord(&object, object_, sizeof *object_);
    CopyRecord(&work, work_, sizeof *work_);
}

void ChildObject::Obtain() {
    object_ = Allocate<TScanObject>(parent_.handle);
    work_ = object_ != nullptr ? Allocate<TScanWork>(parent_.handle) : nullptr;
}

ChildObject::~ChildObject() {
    if (ok() && endOnExit_) {
        try {
            End(ChildEnd(*endOnExit_));
        } catch (...) {
            // Out of memory for the file's name: the records still go back below.
        }
    }
    const TFreeMemory release = Services().FreeMemory;
    if (work_ != nullptr) CallOutsideVoid(release, parent_.handle, static_cast<void*>(work_));
    if (object_ != nullptr) CallOutsideVoid(release, parent_.handle, static_cast<void*>(object_));
}

bool ChildObject::Open() {
    handedOn_ = true;
    return OpenScanObject(parent_.handle, *object_, *work_, true, true);
}

DispatchOutcome ChildObject::Dispatch(std::int32_t depth) {
    handedOn_ = true;
    return parent_.DispatchChild(*object_, *work_, depth);
}

void ChildObject::End(const ChildEnd& how) {
    endOnExit_.reset();
    TScanObject& object = *object_;
    void* held = rec::GetFileHandle(object);
    if (held != nullptr && held != how.parentHandle) {
        if (object.InMemory == 0) {
            platform::CloseDescriptor(static_cast<int>(reinterpret_cast<std::intptr_t>(held)));
        } else if (how.ownsMemory) {
            CallOutsideVoid(Services().FreeMemory, parent_.handle, held);
        }
    }
    rec::SetFileHandle(object, nullptr);
    object.Opened = 0;
    if (!how.temporaryFile.empty()) (void)platform::DeleteFile(PathBytes(how.temporaryFile));
    ZeroRecords();
}

// Over half a megabyte when the records were handed on; an item that never got that far
// (refused, over a limit, reported unscanned) costs only its own fields.
void ChildObject::ZeroRecords() {
    if (!handedOn_) {
        ZeroOwnFields(*object_);
        return;
    }
    std::memset(object_, 0, sizeof *object_);
    std::memset(work_, 0, sizeof *work_);
    handedOn_ = false;
}

} // namespace oxa::engine
