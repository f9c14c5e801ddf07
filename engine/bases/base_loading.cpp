#include "base_loading.h"

#include "base_loader.h"
#include "detection_names.h"
#include "oxa/services.h"
#include "text_sort.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

namespace oxa::engine {

struct BaseFilesLoad::Work {
    Work(std::string_view basesFolder, const bases::LoadEnvironment& loadEnvironment)
        : folder(basesFolder), environment(loadEnvironment) {}
    std::string folder;
    bases::LoadEnvironment environment;
    std::int64_t signatureRecords = 0;
    std::exception_ptr failure;
    std::jthread loading; // last, so that it is joined before the rest goes
};

BaseFilesLoad::BaseFilesLoad(std::string_view basesFolder, const TEngineFunctions& services) {
    if (services.CRC32Update == nullptr || services.ModExp == nullptr) return; // loads nothing
    work_ = std::make_unique<Work>(basesFolder,
                                   bases::LoadEnvironment{
                                       .primitives = {services.CRC32Update, services.ModExp},
                                       .key = module_file::EnginePublicKey(),
                                       .allocate = services.AllocateMemory,
                                       .release = services.FreeMemory,
                                       .zip7 = {},
                                   });
    Work& work = *work_;
    const auto load = [&work] {
        try {
            work.signatureRecords = bases::LoadSignatureBases(bases::MutableEngineTables(),
                                                              work.folder, work.environment);
        } catch (...) {
            work.failure = std::current_exception();
        }
    };
    try {
        work.loading = std::jthread(load);
    } catch (const std::system_error&) {
        load(); // no second thread: load them here
    }
}

BaseFilesLoad::~BaseFilesLoad() = default;

std::int32_t BaseFilesLoad::Finish(const Zip7Family& zip7) {
    if (!work_) return 0;
    Work& work = *work_;
    if (work.loading.joinable()) work.loading.join();
    if (work.failure) std::rethrow_exception(work.failure);
    work.environment.zip7 = zip7;
    return bases::FinishLoad(bases::MutableEngineTables(), work.folder, work.environment,
                             work.signatureRecords);
}

void ForEachDetectionName(const std::function<bool(std::string_view name)>& visit) {
    bases::ForEachName(bases::EngineTables(), visit);
}

} // namespace oxa::engine

namespace oxa::engine::bases {

std::int32_t LoadAll(BaseTables& tables, const std::string& folder,
                     const LoadEnvironment& environment) {
    return FinishLoad(tables, folder, environment, LoadSignatureBases(tables, folder, environment));
}

std::int32_t FinishLoad(BaseTables& tables, const std::string& folder,
                        const LoadEnvironment& environment, std::int64_t signatureRecords) {
    const std::int64_t total = signatureRecords + LoadUpdateArchives(tables, folder, environment);
    SortTextTables(tables);
    return static_cast<std::int32_t>(std::min<std::int64_t>(total, kMaxRecordTotal));
}

} // namespace oxa::engine::bases
