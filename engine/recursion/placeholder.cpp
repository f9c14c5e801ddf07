// Not built yet: finds nothing.
#include "scanners.h"

namespace oxa::engine {

void FScanOLE2(std::int32_t, TScanObject&, const TScanOptions*) {}
void FUnARCH(std::int32_t, TScanObject&, TScanWork&, const TScanOptions*) {}
void FUnMULTI(std::int32_t, TScanObject&, TScanWork&, const TScanOptions*) {}

} // namespace oxa::engine
