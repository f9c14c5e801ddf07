// Not built yet: finds nothing.
#include "scanners.h"

namespace oxa::engine {

void FScanDOS(std::int32_t, TScanObject&, TScanWork&) {}
void FScanWin32(std::int32_t, TScanObject&, TScanWork&) {}

} // namespace oxa::engine
