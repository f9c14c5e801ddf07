// The item object and item work record of one walk, from the handle's OxaMM memory, and the
// unpacker's two name buffers.
#pragma once

#include "oxa/scan_records.h"
#include "recursion_limits.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace oxa::engine::recursion {

class ItemRecords {
  public:
    explicit ItemRecords(std::int32_t handle);
    ItemRecords(const ItemRecords&) = delete;
    ItemRecords& operator=(const ItemRecords&) = delete;
    ~ItemRecords();

    // False when either block was refused; the walk then takes no item.
    [[nodiscard]] bool ok() const { return object_ != nullptr && work_ != nullptr; }
    TScanObject& object() { return *object_; }
    TScanWork& work() { return *work_; }
    void Zero();

  private:
    std::int32_t handle_;
    TScanObject* object_ = nullptr;
    TScanWork* work_ = nullptr;
};

} // namespace oxa::engine::recursion
