#include "checksum_scan.h"

#include "checksum/checksum_sums.h"
#include "scanners.h"

#include <algorithm>
#include <cstring>

namespace oxa::engine {
namespace checksum {

ChecksumTable TableOf(const TScanObject& object) {
    if (object.IsPE == 0) return ChecksumTable::NoWin;
    return object.IsPE64 != 0 ? ChecksumTable::Win64 : ChecksumTable::Win32;
}

void ScanChecksums(TScanObject& object, TScanWork& work, const ChecksumIndex& index,
                   const TEngineFunctions& services) {
    if (services.CRC32Update == nullptr) return;
    const CheckValues sums = ComputeChecksums(
        object, work, {services.CRC32Update, services.RangeSegZ, services.RangeSegE});
    const auto name =
        index.Find(TableOf(object), sums, std::span<const std::uint8_t, 8>(object.ObjectWindow3, 8),
                   services.CompareMemNew);
    if (!name) return;
    object.Detection = 2;
    object.Curable = 0;
    std::memset(object.VirusName, 0, sizeof object.VirusName);
    std::memcpy(object.VirusName, name->data(),
                std::min(name->size(), sizeof object.VirusName - 1));
}

} // namespace checksum

void FScanAUTO(const ScanContext& context, TScanObject& object, TScanWork& work) {
    checksum::ScanChecksums(object, work, *checksum::EngineChecksumIndex(), context.Services());
}

} // namespace oxa::engine
