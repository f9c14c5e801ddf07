// Not built yet: finds nothing.
#include "scanners.h"

namespace oxa::engine {

void FScanScript(std::int32_t, TScanObject&) {}

} // namespace oxa::engine
