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

// The item-name and temporary-path buffers; zeroed before each extraction.
struct NameBuffers {
    std::array<char16_t, kItemNameChars> itemName{};
    std::array<char16_t, kTempPathChars> tempPath{};

    void Zero() {
        itemName.fill(u'\0');
        tempPath.fill(u'\0');
    }
    // The texts up to their zero (a missing zero ends at the buffer's end).
    std::u16string_view ItemName() const { return Text(itemName.data(), itemName.size()); }
    std::u16string_view TempPath() const { return Text(tempPath.data(), tempPath.size()); }

  private:
    static std::u16string_view Text(const char16_t* text, std::size_t capacity) {
        const std::u16string_view view(text, capacity);
        return view.substr(0, view.find(u'\0'));
    }
};

} // namespace oxa::engine::recursion
