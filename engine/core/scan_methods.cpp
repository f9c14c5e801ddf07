// The dispatcher's table, built from scanners.def.
#include "scanners.h"

#include <array>

namespace oxa::engine {

namespace {

constexpr std::array kMethods = {
#define OXA_SCAN_METHOD(name, when, entry) ScanMethod{name, &when, &entry},
#include "scanners.def"
#undef OXA_SCAN_METHOD
};

} // namespace

std::span<const ScanMethod> EngineScanMethods() {
    return kMethods;
}

} // namespace oxa::engine
