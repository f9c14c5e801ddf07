// FScanReg: the registry check for one handle, reported through the handle's registry
// callback. It runs on the caller's thread without the handle's lock: it reads only the base
// tables, which no longer change once loaded.
#include "base_tables.h"
#include "registry_check.h"
#include "scanners.h"

namespace oxa::engine {

void FScanReg(std::int32_t handle, TRegistryCallback callback) {
    if (callback == nullptr) return;
    // The registry of an offline Windows installation when OXA_REGISTRY_HIVES names one,
    // else the program store.
    auto registry = platform::Registry::OpenForChecks();
    if (!registry) return;
    regcheck::CheckRegistryRecords(
        bases::EngineTables(), *registry, [&](const regcheck::RegistryMatch& match) {
            (void)callback(handle, match.hive, match.keyPath, match.valueName, OXA_SCAN_INFECTED,
                           match.detectionName);
        });
}

} // namespace oxa::engine
