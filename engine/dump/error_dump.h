// Error dumps: when a scan or cure fails with an exception, the catching code writes
// <engine folder>/<UTC date>_<time>_<milliseconds><handle>.dump, a tar archive holding the
// ".info" text (who failed, the message, the state of the handle's top object) and, for an
// object under 5 MB, a copy of the object (a memory object under the member name MemoryBuf).
// Nothing reads the dumps back; they are for the people who maintain the bases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace oxa::engine::dump {

struct UtcTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};
using Clock = std::function<UtcTime()>;
UtcTime SystemUtcNow();

// What the dump records of the handle's top object (not of a container item).
struct DumpObject {
    std::u16string fileName;
    std::int32_t vMode = 0;
    std::int64_t fileHandle = 0;
    std::uint64_t fileSize = 0;
    std::int32_t archType = 0;
    bool inMemory = false;
    std::span<const std::byte> memory; // a memory object's bytes
};

struct DumpRequest {
    std::int32_t handle = 0;
    std::string_view source;  // unit:routine, e.g. "OxaMotor:AVEScanFile"
    std::string_view message; // e.g. "Global Unknown error of scanning File"
    DumpObject object;
    std::string engineFolder;
    std::string tempFolder; // empty: the process's temporary folder
};

// <folder>/<year><month><day>_<hour><minute><second>_<milliseconds><handle>, numbers in
// decimal without leading zeros: 2008-03-05 14:07:09.045 UTC, handle 1 -> "200835_1479_451".
std::string DumpBaseName(const std::string& engineFolder, const UtcTime& time, std::int32_t handle);
// The ".info" text, lines ending in CR LF.
std::string DumpInfoText(const DumpRequest& request);

// Writes one dump. Never throws and never fails the caller: a dump that cannot be written
// is skipped, in whole or in part.
void WriteErrorDump(const DumpRequest& request, const Clock& clock = SystemUtcNow) noexcept;

} // namespace oxa::engine::dump
