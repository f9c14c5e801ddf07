// Until the base parsers land: no base files, no names.
#include "base_loading.h"

namespace oxa::engine {

std::int32_t LoadBaseFiles(std::string_view, const TEngineFunctions&, const Zip7Family&) {
    return 0;
}

void ForEachDetectionName(const std::function<bool(std::string_view)>&) {}

} // namespace oxa::engine
