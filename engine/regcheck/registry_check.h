// The registry check: each registry record of the bases against a registry, read-only.
//
// A record names a key (hive code 1..5 and key path) and, unless it tests the key only, a
// value (a name, or the key's default value) with a data kind: 0 the value exists, 1 it is a
// REG_SZ equal to the record's string ignoring case, 2 a string kind that never matches, 3 it
// is a REG_DWORD equal to the record's number. Every matching record is reported once, in
// table order; nothing in the registry is ever changed.
#pragma once

#include "base_tables.h"
#include "oxa/platform/registry.h"

#include <cstdint>
#include <functional>
#include <string>

namespace oxa::engine::regcheck {

// One matching record, as the registry callback receives it: 8-bit texts from the bases,
// zero-terminated; valueName is null for a key-only record and for a key's default value.
struct RegistryMatch {
    std::int32_t hive = 0;
    const char* keyPath = nullptr;
    const char* valueName = nullptr;
    const char* detectionName = nullptr;
};
using MatchReport = std::function<void(const RegistryMatch&)>;

void CheckRegistryRecords(const bases::BaseTables& tables, const platform::Registry& registry,
                          const MatchReport& report);

} // namespace oxa::engine::regcheck
