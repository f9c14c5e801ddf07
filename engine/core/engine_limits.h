// Limits and fixed values of the engine core, one named constant each.
#pragma once

#include "oxa/engine.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace oxa::engine {

// Handles are 1..kMaxHandles; the front ends use one, the table allows parallel scanners.
inline constexpr std::int32_t kMaxHandles = OXA_MAX_HANDLES;

// Longest scan path in UTF-16 units: FileName holds 4,096 units with its terminating zero.
inline constexpr std::size_t kMaxScanNameUnits = OXA_MAX_SCAN_NAME;

// Characters of a detection name handed to the client; its buffer holds one more for the zero.
inline constexpr std::size_t kClientVirusNameChars = OXA_VIRUS_NAME_SIZE - 1;

// Length every text-work line buffer is given for the script scanner's normaliser.
inline constexpr std::int32_t kTextLineBytes = 255;

// EngineFolder and BasesFolder keep at most this many bytes of the folders AVEInit gets.
inline constexpr std::size_t kFolderBytes = 1022;

// The buffer a base library's AVE_VirusList writes one name into.
inline constexpr std::size_t kBaseNameBuffer = 128;

inline constexpr std::uint32_t kEngineVersion = OXA_ENGINE_VERSION;

// How long a deletion waits for another process's cure or deletion of the same file; past
// it the file is left and reported as not deleted.
inline constexpr std::chrono::milliseconds kDeleteLockWait{30'000};

} // namespace oxa::engine
