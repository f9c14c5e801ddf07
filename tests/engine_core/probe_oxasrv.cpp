// A test-only object-services module whose CollectGLOBALSegs misbehaves on request, to
// exercise the engine's exception frames and its re-entry guard. OXA_TEST_SRV_MODE:
//   throw    - CollectGLOBALSegs throws a C++ exception into the engine;
//   reenter  - it calls AVEScanFile of the engine at $OXA_TEST_ENGINE (already loaded) on
//              the same handle and file and appends "inner=CODE" to $OXA_TEST_REPORT;
//   anything else - it accepts the object without reading it.
#include "oxa/engine.h"
#include "oxa/services.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <stdexcept>

namespace {

void ReportInnerScan(int32_t handle, const TScanObject* object) {
    const char* engine = std::getenv("OXA_TEST_ENGINE");
    const char* report = std::getenv("OXA_TEST_REPORT");
    if (engine == nullptr || report == nullptr) return;
    void* library = dlopen(engine, RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return;
    auto scanFile = reinterpret_cast<TAVEScanFile>(dlsym(library, "AVEScanFile"));
    char16_t name[OXA_MAX_SCAN_NAME + 1];
    std::memcpy(name,
                reinterpret_cast<const unsigned char*>(object) + offsetof(TScanObject, FileName),
                sizeof name);
    char virusName[OXA_VIRUS_NAME_SIZE] = {};
    TScanResult result{};
    TScanOptions options{};
    const int32_t code = scanFile ? scanFile(handle, name, 0, 0, &options, virusName, &result) : 99;
    dlclose(library);
    if (FILE* out = std::fopen(report, "a")) {
        std::fprintf(out, "inner=%d\n", code);
        std::fclose(out);
    }
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void SaveFunctions(const TEngineFunctions*) {}

__attribute__((visibility("default"))) bool CollectGLOBALSegs(int32_t handle, TScanObject* object,
                                                              TScanWork*) {
    const char* mode = std::getenv("OXA_TEST_SRV_MODE");
    if (mode != nullptr && std::strcmp(mode, "throw") == 0)
        throw std::runtime_error("object services failed");
    if (mode != nullptr && std::strcmp(mode, "reenter") == 0) ReportInnerScan(handle, object);
    return true;
}

} // extern "C"
