#include "item_records.h"

#include "outside_call.h"
#include "service_table.h"

#include <cstring>

namespace oxa::engine::recursion {

namespace {

template <class Record> Record* Allocate(std::int32_t handle) {
    void* block = nullptr;
    const std::int32_t answer = CallOutside(Services().AllocateMemory, std::int32_t{-1}, handle,
                                            &block, static_cast<std::uint32_t>(sizeof(Record)));
    return answer == 0 ? static_cast<Record*>(block) : nullptr;
}

} // namespace

ItemRecords::ItemRecords(std::int32_t handle)
    : handle_(handle), object_(Allocate<TScanObject>(handle)),
      work_(object_ ? Allocate<TScanWork>(handle) : nullptr) {
    if (ok()) Zero();
}

ItemRecords::~ItemRecords() {
    const TFreeMemory release = Services().FreeMemory;
    if (work_ != nullptr) CallOutsideVoid(release, handle_, static_cast<void*>(work_));
    if (object_ != nullptr) CallOutsideVoid(release, handle_, static_cast<void*>(object_));
}

void ItemRecords::Zero() {
    std::memset(object_, 0, sizeof *object_);
    std::memset(work_, 0, sizeof *work_);
}

} // namespace oxa::engine::recursion
