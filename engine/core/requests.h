// The work behind the eight exports; exports.cpp wraps each in a frame that catches
// everything.
#pragma once

#include "oxa/engine.h"
#include "scan_context.h"

#include <cstdint>

namespace oxa::engine {

std::int32_t InitHandle(const char* enginePath, const char* basesPath, TItemCallback itemCallback,
                        TRegistryCallback registryCallback, TEngineInfo* info);
std::int32_t UnloadHandle(std::int32_t handle);

// `methods`: what the requests run (EngineScanMethods(), or a test's own table).
std::int32_t ScanFile(const ScanMethods& methods, std::int32_t handle, const char16_t* fileName,
                      std::int32_t action, const TScanOptions* options, char* virusName,
                      TScanResult* result);
std::int32_t ScanMemory(const ScanMethods& methods, std::int32_t handle, const void* buffer,
                        std::uint32_t size, const TScanOptions* options, char* virusName,
                        TScanResult* result);

void BreakHandle(std::int32_t handle);
// The registry check for a handle in use; takes no lock.
void ScanRegistry(const ScanMethods& methods, std::int32_t handle);
void ListDetectionNames(void* user, TVirListCallback callback);

} // namespace oxa::engine
