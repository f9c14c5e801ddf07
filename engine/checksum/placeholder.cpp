// Not built yet: finds nothing.
#include "scanners.h"

namespace oxa::engine {

void FScanAUTO(std::int32_t, TScanObject&, TScanWork&) {}

} // namespace oxa::engine
