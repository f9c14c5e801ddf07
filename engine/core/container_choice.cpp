#include "container_choice.h"

#include <cstddef>
#include <cstring>

namespace oxa::engine {
namespace {

constexpr std::int32_t kLastArchiveCode = 19;
constexpr std::int32_t kChmCode = 102;
constexpr std::int32_t kNsisCode = 201;
constexpr std::int32_t kWiseCode = 202;
constexpr std::int32_t kEmbeddedExeCode = 301;

// The low half of a packed 64-bit option set.
std::uint32_t LowBits(const TScanOptions& options, std::size_t offset) {
    std::int64_t value = 0;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&options) + offset, sizeof value);
    return static_cast<std::uint32_t>(value);
}

bool Bit(std::uint32_t set, int bit) {
    return ((set >> bit) & 1u) != 0;
}

} // namespace

ContainerWalk ContainerWalkFor(std::int32_t archType, const TScanOptions* options) {
    if (options == nullptr) return ContainerWalk::None;
    const std::uint32_t archives = LowBits(*options, offsetof(TScanOptions, ArchiveTypes));
    const std::uint32_t installers = LowBits(*options, offsetof(TScanOptions, InstallerTypes));
    const std::uint32_t containers = LowBits(*options, offsetof(TScanOptions, ContainerTypes));
    bool enabled = false;
    if (archType >= 1 && archType <= kLastArchiveCode)
        enabled = Bit(archives, archType - 1);
    else if (archType == kChmCode)
        enabled = Bit(containers, 1);
    else if (archType == kNsisCode)
        enabled = Bit(installers, 0);
    else if (archType == kWiseCode)
        enabled = Bit(installers, 1);
    else if (archType == kEmbeddedExeCode)
        return Bit(containers, 2) ? ContainerWalk::Embedded : ContainerWalk::None;
    return enabled ? ContainerWalk::Archive : ContainerWalk::None;
}

} // namespace oxa::engine
