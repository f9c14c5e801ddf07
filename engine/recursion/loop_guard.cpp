#include "loop_guard.h"

#include "oxa/container_types.hpp"
#include "recursion_limits.h"

#include <cstring>

namespace oxa::engine::recursion {

bool RepeatGuard::Repeats(std::int64_t size, std::uint32_t checkValue) {
    bool repeats = false;
    if (previousSize_ != 0 && previousValue_ != 0) {
        if (size == previousSize_ && checkValue == previousValue_) {
            ++repeats_;
            repeats = true;
            if (repeats_ > kLoopBombRepeats) bomb_ = true;
        } else {
            repeats_ = 0;
        }
    }
    previousSize_ = size;
    previousValue_ = checkValue;
    return repeats;
}

bool GuardedItem(const TScanObject& item) {
    return item.InMemory != 0 && records::GetFileSize(item) > 0 &&
           IsArchiveCode(records::GetArchType(item));
}

void MarkLoopBomb(TScanObject& container) {
    if (container.Detection == 0) container.Detection = 1;
    if (container.VirusName[0] != '\0') return;
    static_assert(sizeof kLoopBombName <= sizeof container.VirusName);
    std::memcpy(container.VirusName, kLoopBombName, sizeof kLoopBombName);
}

} // namespace oxa::engine::recursion
