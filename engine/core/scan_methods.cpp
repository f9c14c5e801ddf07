// The dispatcher's table, built from scanners.def, and the registry check. Linked into the
// library above the core and the method folders: the core itself knows no method.
#include "scanners.h"

#include <array>

namespace oxa::engine {

namespace {

constexpr std::array kMethods = {
#define OXA_SCAN_METHOD(name, when, entry) ScanMethod{name, &when, &entry},
#include "scanners.def"
#undef OXA_SCAN_METHOD
};

constexpr ScanMethods kEngineMethods{kMethods, &FScanReg};

} // namespace

const ScanMethods& EngineScanMethods() {
    return kEngineMethods;
}

} // namespace oxa::engine
