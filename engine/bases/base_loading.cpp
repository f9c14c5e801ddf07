#include "base_loading.h"

#include "base_loader.h"
#include "detection_names.h"
#include "oxa/services.h"
#include "text_sort.h"

#include <algorithm>

namespace oxa::engine {

std::int32_t LoadBaseFiles(std::string_view basesFolder, const TEngineFunctions& services,
                           const Zip7Family& zip7) {
    bases::LoadEnvironment environment{
        .primitives = {services.CRC32Update, services.ModExp},
        .key = module_file::EnginePublicKey(),
        .allocate = services.AllocateMemory,
        .release = services.FreeMemory,
        .zip7 = zip7,
    };
    if (environment.primitives.crc32Update == nullptr || environment.primitives.modExp == nullptr)
        return 0;
    return bases::LoadAll(bases::MutableEngineTables(), std::string(basesFolder), environment);
}

void ForEachDetectionName(const std::function<bool(std::string_view name)>& visit) {
    bases::ForEachName(bases::EngineTables(), visit);
}

} // namespace oxa::engine

namespace oxa::engine::bases {

std::int32_t LoadAll(BaseTables& tables, const std::string& folder,
                     const LoadEnvironment& environment) {
    std::int64_t total = LoadSignatureBases(tables, folder, environment);
    total += LoadUpdateArchives(tables, folder, environment);
    SortTextTables(tables);
    return static_cast<std::int32_t>(std::min<std::int64_t>(total, kMaxRecordTotal));
}

} // namespace oxa::engine::bases
