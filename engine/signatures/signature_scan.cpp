// FScanWin32 and FScanDOS: the walk, the report of the first match, the cure check, the cure
// and (Win32) the base library when no record matched.
#include "signature_scan.h"

#include "record_walk.h"
#include "scan_areas.h"
#include "signature_limits.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace oxa::engine::signatures {
namespace {

enum class RecordSet { Dos, Win32 };

std::span<const bases::BinRecord> RecordsOf(const bases::BaseTables& tables, RecordSet set) {
    return set == RecordSet::Win32 ? tables.Win32Records() : tables.DosRecords();
}

// Runs the walk; on a match reports it (Detection, Curable by the cure count, VirusName) and
// answers the record's index.
std::optional<std::size_t> WalkAndReport(TScanObject& object, TScanWork& work,
                                         const ScanEnvironment& env, RecordSet set) {
    std::memset(object.VirusName, 0, sizeof object.VirusName);
    std::vector<std::uint8_t> decode(kWindowBytes);
    const ScanAreas areas = AreasOf(object, work, decode.data());
    const SegmentContext context{env.tables, env.services, areas, decode.data()};
    const std::span<const bases::BinRecord> records = RecordsOf(env.tables, set);
    WalkOptions options;
    std::shared_ptr<const SignatureIndex> index;
    if (env.usePrefilter) {
        options.index = set == RecordSet::Win32 ? env.win32Index : env.dosIndex;
        if (options.index == nullptr) {
            index = IndexFor(env.tables, records);
            options.index = index.get();
        }
    }
    if (set == RecordSet::Dos && env.dosPause) options.pauseAt = kDosPauseRecordIndex;
    const std::optional<std::size_t> match = FirstMatch(context, records, options);
    if (!match) return std::nullopt;

    const bases::BinRecord& record = records[*match];
    object.Detection = 2;
    object.Curable = set == RecordSet::Win32 && record.cureCount > 0 ? 1 : 0;
    const auto& names = env.tables.DetectionNames();
    if (record.nameIndex >= 0 && static_cast<std::size_t>(record.nameIndex) < names.size()) {
        const auto& name = names[static_cast<std::size_t>(record.nameIndex)];
        const std::size_t length =
            std::find(name.begin(), name.begin() + bases::kMaxNameBytes, '\0') - name.begin();
        std::memcpy(object.VirusName, name.data(), length);
    }
    return match;
}

bool RemovesLastSection(const bases::BaseTables& tables, const bases::BinRecord& record) {
    const auto& items = tables.CureItems();
    for (std::size_t i = 0; i < std::min<std::size_t>(record.cureCount, kResultSlots); ++i) {
        const std::int32_t ref = record.cureRefs[i];
        if (ref < 0 || static_cast<std::size_t>(ref) >= items.size()) continue;
        const std::uint8_t op = items[static_cast<std::size_t>(ref)].operation;
        if (op == kDelLastPEObject || op == kTruncateLastPEObject) return true;
    }
    return false;
}

} // namespace

bool EntryOutsideLastSection(const TScanWork& work) {
    const auto sections = records::Load<std::uint16_t>(work.PEHeaders + OXA_PE_NUMBER_OF_SECTIONS);
    if (sections == 0 || sections > OXA_SECTION_TABLE_ENTRIES) return true;
    const std::uint8_t* last = work.SectionTable + (sections - 1) * OXA_SECTION_HEADER_SIZE;
    const std::uint64_t address = records::Load<std::uint32_t>(last + OXA_SECTION_VIRTUAL_ADDRESS);
    const std::uint64_t size = records::Load<std::uint32_t>(last + OXA_SECTION_VIRTUAL_SIZE);
    const std::uint64_t entry =
        records::Load<std::uint32_t>(work.PEHeaders + OXA_PE_ADDRESS_OF_ENTRY_POINT);
    return entry < address || entry >= address + size;
}

void ScanWin32(std::int32_t handle, TScanObject& object, TScanWork& work,
               const ScanEnvironment& env) {
    const std::optional<std::size_t> match = WalkAndReport(object, work, env, RecordSet::Win32);
    if (match) {
        const bases::BinRecord& record = env.tables.Win32Records()[*match];
        if (object.Curable != 0 && EntryOutsideLastSection(work) &&
            RemovesLastSection(env.tables, record))
            object.Curable = 0;
        const std::int64_t size = records::GetFileSize(object);
        const bool sizeAllowed =
            record.maxCureSize == 0 || size <= std::int64_t{record.maxCureSize};
        if (object.VMode == 1 && object.Curable != 0 && object.InMemory == 0 && sizeAllowed &&
            CureWin32(handle, object, work, *match, env))
            object.Cured = 1;
    }
    if (object.Detection < 2 && env.baseWin != nullptr &&
        env.baseWin(handle, &object, &work, object.VirusName))
        object.Detection = 2;
}

void ScanDos(std::int32_t, TScanObject& object, TScanWork& work, const ScanEnvironment& env) {
    WalkAndReport(object, work, env, RecordSet::Dos);
}

} // namespace oxa::engine::signatures
