#include "base_loader.h"
#include "module_file/payload_cache.h"
#include "oxa/platform/file.h"
#include "oxa/platform/path.h"
#include "payload_parsers.h"

namespace oxa::engine::bases {

std::int64_t LoadSignatureBases(BaseTables& tables, const std::string& folder,
                                const LoadEnvironment& environment) {
    const auto names = platform::FindFiles(folder, "*.avb"); // sorted byte-wise by name
    if (!names) return 0;
    module_file::ContainerLoader loader(environment.primitives, environment.key);
    // Large bases are decoded once per change and kept decoded between engine starts.
    const auto cache = module_file::PayloadCache::ForUser();
    loader.UsePayloadCache(&cache);
    std::int64_t total = 0;
    for (const std::string& name : *names) {
        const std::string path = platform::JoinPath(folder, name);
        if (!loader.LoadContainer(path.c_str())) continue;
        if (loader.payload().size() >= kMinPayloadBytes) {
            if (const auto added = ParsePayload(loader.payload(), tables)) total += *added;
        }
        loader.ClearPayload();
    }
    return total;
}

} // namespace oxa::engine::bases
