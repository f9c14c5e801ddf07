// The caller's side of the unpacker's families: the four exports bound by prefix, an open
// container closed by its destructor, and one walk with the one rule for which answers
// continue it. The engine's walks, the update-archive loader, unpwalk and the tests use it.
#pragma once

#include "oxa/unpacker.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace oxa::unp {

// The rule unpacker.h states: a walk goes on after an item, a skipped item and an item that
// was not delivered (enciphered, unsupported method, data or CRC error, too large, no
// temporary file or a container limit); the end,
// a bad handle or damaged container, and any code not listed there end it.
[[nodiscard]] constexpr bool ContinuesWalk(std::int32_t code) {
    switch (code) {
    case OXA_UNP_ITEM:
    case OXA_UNP_SKIPPED:
    case OXA_UNP_ENCIPHERED:
    case OXA_UNP_UNSUPPORTED:
    case OXA_UNP_DATA_ERROR:
    case OXA_UNP_CRC_ERROR:
    case OXA_UNP_TOO_LARGE:
    case OXA_UNP_NOT_DELIVERED:
        return true;
    default:
        return false;
    }
}

struct FamilyCalls {
    OxaUnpOpen open = nullptr;
    OxaUnpGetItem first = nullptr;
    OxaUnpGetItem next = nullptr;
    OxaUnpClose close = nullptr;
    [[nodiscard]] bool complete() const { return open && first && next && close; }
};

// Binds P_Open, P_GetFirst, P_GetNext and P_Close; `lookup(name)` answers a symbol's address
// or null (a loaded library's lookup). Nothing when one is missing.
template <typename Lookup>
std::optional<FamilyCalls> BindFamily(std::string_view prefix, Lookup&& lookup) {
    const std::string p(prefix);
    FamilyCalls calls{reinterpret_cast<OxaUnpOpen>(lookup((p + "_Open").c_str())),
                      reinterpret_cast<OxaUnpGetItem>(lookup((p + "_GetFirst").c_str())),
                      reinterpret_cast<OxaUnpGetItem>(lookup((p + "_GetNext").c_str())),
                      reinterpret_cast<OxaUnpClose>(lookup((p + "_Close").c_str()))};
    if (!calls.complete()) return std::nullopt;
    return calls;
}

// An open container; closed when destroyed.
class OpenContainer {
  public:
    OpenContainer(const FamilyCalls& calls, OxaUnpHandle handle)
        : calls_(&calls), handle_(handle) {}
    OpenContainer(OpenContainer&& other) noexcept
        : calls_(other.calls_), handle_(std::exchange(other.handle_, 0)) {}
    OpenContainer& operator=(OpenContainer&&) = delete;
    OpenContainer(const OpenContainer&) = delete;
    ~OpenContainer() {
        if (handle_ != 0) calls_->close(handle_);
    }
    [[nodiscard]] OxaUnpHandle handle() const { return handle_; }
    [[nodiscard]] const FamilyCalls& calls() const { return *calls_; }
    explicit operator bool() const { return handle_ != 0; }

  private:
    const FamilyCalls* calls_;
    OxaUnpHandle handle_;
};

// One answer of the walk. `buffer` is set for an item in memory (valid until the next call);
// otherwise an item is the file named `tempPath`, which the caller deletes (a refused item's
// partial file too). `tempPath` is whatever the family wrote there, also beside a buffer (a
// family may mark an item with it).
struct ItemAnswer {
    std::int32_t code = OXA_UNP_END;
    std::u16string_view name;
    std::u16string_view tempPath;
    std::span<const std::byte> buffer;
};

// The answer that ended a walk, with the item name it carried.
struct WalkEnd {
    std::int32_t code = OXA_UNP_END;
    std::u16string name;
};

// Hands out a container's answers one at a time, by the one rule: Next() answers every answer
// that continues the walk (ContinuesWalk) and nothing from the first one that ends it, which
// end() then holds. The views in an answer are valid until the next call.
class ItemWalker {
  public:
    explicit ItemWalker(const OpenContainer& container) : container_(&container) {}
    ItemWalker(const ItemWalker&) = delete;
    ItemWalker& operator=(const ItemWalker&) = delete;

    std::optional<ItemAnswer> Next() {
        if (ended_) return std::nullopt;
        void* buffer = nullptr;
        std::int32_t size = 0;
        name_[0] = 0;
        path_[0] = 0;
        const FamilyCalls& calls = container_->calls();
        const OxaUnpGetItem get = first_ ? calls.first : calls.next;
        first_ = false;
        ItemAnswer answer;
        answer.code =
            get(container_->handle(), name_.data(), path_.data(), &buffer, &size, nullptr);
        name_.back() = 0;
        path_.back() = 0;
        answer.name = name_.data();
        answer.tempPath = path_.data();
        if (!ContinuesWalk(answer.code)) {
            ended_ = true;
            end_ = {answer.code, std::u16string(answer.name)};
            return std::nullopt;
        }
        if (answer.code == OXA_UNP_ITEM && size > 0 && buffer != nullptr)
            answer.buffer = {static_cast<const std::byte*>(buffer), static_cast<std::size_t>(size)};
        return answer;
    }
    // How the walk ended; OXA_UNP_END until it has.
    [[nodiscard]] const WalkEnd& end() const { return end_; }

  private:
    const OpenContainer* container_;
    std::array<oxa_wchar, OXA_UNP_NAME_CHARS> name_{};
    std::array<oxa_wchar, OXA_UNP_PATH_CHARS> path_{};
    bool first_ = true;
    bool ended_ = false;
    WalkEnd end_;
};

// Calls `visit(answer)` for every answer that continues the walk, until one that ends it,
// which is answered; `visit` answering false stops early (answered OXA_UNP_END).
template <typename Visit> WalkEnd ForEachItem(const OpenContainer& container, Visit&& visit) {
    ItemWalker walker(container);
    while (const auto answer = walker.Next())
        if (!visit(*answer)) return {};
    return walker.end();
}

} // namespace oxa::unp
