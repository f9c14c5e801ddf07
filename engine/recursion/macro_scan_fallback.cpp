// Until the macro matcher is linked in, documents' macro texts match nothing. The matcher's
// own definition replaces this one (a weak symbol) as soon as it is part of the engine.
#include "macro_scan.h"

namespace oxa::engine {

__attribute__((weak)) void FScanMacro(std::int32_t, TScanObject&) {}

} // namespace oxa::engine
