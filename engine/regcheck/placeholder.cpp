// Not built yet: finds nothing.
#include "scanners.h"

namespace oxa::engine {

void FScanReg(std::int32_t) {}

} // namespace oxa::engine
