// The loading sequence behind BaseFilesLoad, with everything it needs passed in, so that tests
// load into tables of their own with keys, memory and an unpacker of their choosing.
#pragma once

#include "base_loading.h"
#include "base_tables.h"
#include "module_file/module_file_loader.h"

#include <cstdint>
#include <string>

namespace oxa::engine::bases {

struct LoadEnvironment {
    module_file::Primitives primitives;
    module_file::PublicKey key;
    TAllocateMemory allocate = nullptr; // the block an update archive is walked from
    TFreeMemory release = nullptr;
    Zip7Family zip7;
};

// Every "*.avb" of `folder` in byte-wise name order, parsed into `tables`; answers the records
// they add. Containers that fail to load and payloads that fail to parse are skipped whole.
std::int64_t LoadSignatureBases(BaseTables& tables, const std::string& folder,
                                const LoadEnvironment& environment);

// Every "up*.avu" of `folder` in byte-wise name order: its payload, a ustar tar image, is
// walked with the ZIP7_ family and each member parsed as a base payload. Nothing is read when
// a family function is missing.
std::int64_t LoadUpdateArchives(BaseTables& tables, const std::string& folder,
                                const LoadEnvironment& environment);

// Both, then the sort of the script and macro tables; the total clamped to Int32.
std::int32_t LoadAll(BaseTables& tables, const std::string& folder,
                     const LoadEnvironment& environment);
// LoadAll after its signature bases (which added `signatureRecords`): the update archives, the
// sort and the clamped total.
std::int32_t FinishLoad(BaseTables& tables, const std::string& folder,
                        const LoadEnvironment& environment, std::int64_t signatureRecords);

} // namespace oxa::engine::bases
