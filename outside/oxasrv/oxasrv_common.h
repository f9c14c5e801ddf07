// Shared by the oxasrv stand-in's source files.
#pragma once

#include "standin_support.h"

#include <cstdint>
#include <cstdio>
#include <string>

#define OXA_EXPORT extern "C" __attribute__((visibility("default")))

namespace oxa::oxasrv {

using oxa::standin::Journal;

inline constexpr uint32_t kWindows12 = 2 * OXA_WINDOW_SIZE; // ObjectWindow1 and 2 are contiguous

inline void JournalCall(const char* name, int32_t handle) {
    Journal(std::string("oxasrv ") + name + " handle=" + std::to_string(handle));
}

} // namespace oxa::oxasrv
