#include "scan_areas.h"

#include <cstddef>

namespace oxa::engine::signatures {
namespace {

// Offset of `offset` (relative to a point `base` bytes into a span of `size`) from the span's
// start, when it lies inside [0, size]; -1 otherwise. No pointer arithmetic until it fits.
std::int64_t SpanOffset(std::size_t base, std::size_t size, std::int64_t offset) {
    const std::int64_t at = static_cast<std::int64_t>(base) + offset;
    if (offset < -static_cast<std::int64_t>(base) || at > static_cast<std::int64_t>(size))
        return -1;
    return at;
}

} // namespace

std::uint8_t* AreaView::RecordBytes(std::int64_t offset, std::uint64_t length) const {
    const std::int64_t at = SpanOffset(windowAt_, regionSize_, offset);
    if (at < 0 || regionSize_ - static_cast<std::uint64_t>(at) < length) return nullptr;
    return region_ + at;
}

std::uint64_t AreaView::RecordBytesFrom(std::int64_t offset) const {
    const std::int64_t at = SpanOffset(windowAt_, regionSize_, offset);
    return at < 0 ? 0 : regionSize_ - static_cast<std::uint64_t>(at);
}

std::uint8_t* AreaView::WindowBytes(std::int64_t offset, std::uint64_t length) const {
    if (offset < 0 || static_cast<std::uint64_t>(offset) > windowSize_ ||
        windowSize_ - static_cast<std::uint64_t>(offset) < length)
        return nullptr;
    return window() + offset;
}

std::uint64_t AreaView::WindowBytesFrom(std::int64_t offset) const {
    if (offset < 0 || static_cast<std::uint64_t>(offset) > windowSize_) return 0;
    return windowSize_ - static_cast<std::uint64_t>(offset);
}

ScanAreas AreasOf(TScanObject& object, TScanWork& work, std::uint8_t* buffer9) {
    auto* objectBytes = reinterpret_cast<std::uint8_t*>(&object);
    auto* workBytes = reinterpret_cast<std::uint8_t*>(&work);
    const auto inObject = [&](std::size_t at, std::size_t size) {
        return AreaView(objectBytes, sizeof(TScanObject), at, size);
    };
    const auto inWork = [&](std::size_t at) {
        return AreaView(workBytes, sizeof(TScanWork), at, kWindowBytes);
    };
    ScanAreas areas{};
    areas[1] = inObject(offsetof(TScanObject, ObjectWindow1), 2 * kWindowBytes);
    areas[2] = inObject(offsetof(TScanObject, ObjectWindow2), kWindowBytes);
    areas[3] = inObject(offsetof(TScanObject, ObjectWindow3), kWindowBytes);
    areas[4] = inObject(offsetof(TScanObject, ObjectWindow4), kWindowBytes);
    areas[5] = inWork(offsetof(TScanWork, WorkWindow1));
    areas[6] = inWork(offsetof(TScanWork, WorkWindow2));
    areas[7] = inWork(offsetof(TScanWork, WorkWindow3));
    areas[8] = inWork(offsetof(TScanWork, WorkWindow4));
    if (buffer9 != nullptr) areas[kAreaDecode] = AreaView(buffer9, kWindowBytes, 0, kWindowBytes);
    return areas;
}

} // namespace oxa::engine::signatures
