// RunCureFunction: the cure program of a Win32 record, up to five items.
//
// Each item names an operation, an area, operands A..E and a link to an earlier item whose
// result (when set) is its base. Operations 12..17 read and write the windows of the scan
// records and the cure buffer (area 9); their offsets count from the window's first byte
// and must keep the access inside the window, else the item fails. Everything else is a
// call of the object services, which change the file.
#include "outside_call.h"
#include "oxa/scan_records.h"
#include "scan_areas.h"
#include "signature_scan.h"

#include <cstring>
#include <memory>

namespace oxa::engine::signatures {
namespace {

using bases::CureItem;
using Results = std::array<std::int32_t, kResultSlots + 1>;

// The cure buffer, given back to OxaMM on every way out.
class CureBuffer {
  public:
    CureBuffer(std::int32_t handle, const TEngineFunctions& services)
        : handle_(handle), services_(services) {
        void* block = nullptr;
        if (services.AllocateMemory != nullptr && services.FreeMemory != nullptr &&
            services.AllocateMemory(handle, &block, kWindowBytes) == 0)
            block_ = static_cast<std::uint8_t*>(block);
    }
    CureBuffer(const CureBuffer&) = delete;
    CureBuffer& operator=(const CureBuffer&) = delete;
    ~CureBuffer() {
        if (block_ != nullptr) services_.FreeMemory(handle_, block_);
    }
    [[nodiscard]] std::uint8_t* get() const { return block_; }

  private:
    std::int32_t handle_;
    const TEngineFunctions& services_;
    std::uint8_t* block_ = nullptr;
};

struct CureRun {
    std::int32_t handle;
    TScanObject& object;
    TScanWork& work;
    const TEngineFunctions& services;
    const ScanAreas& areas;
    std::uint8_t* cureBuffer;
    Results results;
    const char16_t* originalName;
};

bool LinkValid(const CureItem& item, std::size_t i) {
    return item.link > 0 && item.link < i;
}

std::int64_t BaseOf(const CureRun& run, const CureItem& item, std::size_t i) {
    if (!LinkValid(item, i) || run.results[item.link] == -1) return 0;
    return run.results[item.link];
}

// Operands D and E (or C and D) as the low and high halves of one 64-bit value.
std::int64_t Join(std::int32_t low, std::int32_t high) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(static_cast<std::uint32_t>(high))
                                         << 32 |
                                     static_cast<std::uint32_t>(low));
}

std::size_t WidthOf(std::uint8_t op) {
    switch (op) {
    case kGet32:
    case kPut32:
        return 4;
    case kGet16:
    case kPut16:
        return 2;
    default:
        return 1;
    }
}

bool ReadOrWrite(CureRun& run, const CureItem& item, std::size_t i) {
    const AreaView* area = AreaOf(run.areas, item.area);
    if (area == nullptr) return false;
    const std::size_t width = WidthOf(item.operation);
    std::uint8_t* at = area->WindowBytes(std::int64_t{item.a} + BaseOf(run, item, i), width);
    if (at == nullptr) return false;
    if (item.operation <= kGet8) {
        std::uint32_t value = 0;
        std::memcpy(&value, at, width); // little-endian: the low bytes
        run.results[i] = static_cast<std::int32_t>(value);
    } else {
        const auto value = static_cast<std::uint32_t>(item.b);
        std::memcpy(at, &value, width);
    }
    return true;
}

bool Decipher(CureRun& run, const CureItem& item, std::size_t i) {
    const AreaView* area = AreaOf(run.areas, item.area);
    if (area == nullptr || item.a < 0 || static_cast<std::size_t>(item.a) > kWindowBytes)
        return false;
    const auto count = static_cast<std::uint32_t>(item.a);
    const std::uint8_t* source =
        area->WindowBytes(std::int64_t{item.b} + BaseOf(run, item, i), count);
    if (source == nullptr) return false;
    const std::int64_t key = LinkValid(item, i) ? 0 : Join(item.c, item.d);
    CallOutsideVoid(run.services.CryptBuffer, source, run.cureBuffer, count, &key,
                    static_cast<std::uint32_t>(item.e));
    return true;
}

std::int32_t OriginalEntry(CureRun& run, const CureItem& item, std::size_t i, bool& ok) {
    std::int32_t p = 0;
    if (item.b == 0) {
        if (!LinkValid(item, i)) {
            ok = false;
            return -1;
        }
        p = run.results[item.link] == -1 ? 0 : run.results[item.link];
    }
    const AreaView* area = AreaOf(run.areas, item.area);
    return CallOutside(run.services.GetOriginalEP, std::int32_t{-1}, &run.object, &run.work,
                       area != nullptr ? area->window() : nullptr, item.a, item.b, p);
}

std::int32_t RvaToPhys(CureRun& run, const CureItem& item, std::size_t i) {
    std::uint32_t rva = static_cast<std::uint32_t>(item.a);
    if (item.a == 0) {
        rva = records::Load<std::uint32_t>(run.work.PEHeaders + OXA_PE_ADDRESS_OF_ENTRY_POINT);
    } else if (item.a == -1 && LinkValid(item, i)) {
        const std::int32_t linked = run.results[item.link];
        rva = linked == -1 ? 0 : static_cast<std::uint32_t>(linked);
    }
    return CallOutside(run.services.PE32_RVA2Phys, std::int32_t{-1}, rva, &run.work);
}

// Performs item i (1-based); false ends the program.
bool RunItem(CureRun& run, const CureItem& item, std::size_t i) {
    const TEngineFunctions& s = run.services;
    TScanObject* object = &run.object;
    TScanWork* work = &run.work;
    switch (item.operation) {
    case kVirusEnd:
        CallOutside(s.VirusEnd, false, run.handle, object, item.a, item.b, item.c);
        return true;
    case kVirusCopy:
        CallOutside(s.VirusCopy, false, run.handle, object, item.a);
        return true;
    case kVirusSdvig:
        CallOutside(s.VirusSdvig, false, run.handle, object, item.a);
        return true;
    case kKillInRun: // the processes run the file, not the copy the program works on
        CallOutsideVoid(s.KillInRun, run.handle,
                        run.originalName != nullptr
                            ? run.originalName
                            : static_cast<const char16_t*>(object->FileName),
                        std::int32_t{item.a == 1 ? 1 : 0});
        return true;
    case kCopyFileData: {
        const std::int64_t value = Join(item.d, item.e);
        return CallOutside(s.CopyFileData, false, run.handle, object, item.a, item.b, item.c,
                           &value);
    }
    case kClearHosts:
        CallOutsideVoid(s.ClearHosts, run.handle, object);
        return true;
    case kGetOriginalEP: {
        bool ok = true;
        const std::int32_t value = OriginalEntry(run, item, i, ok);
        if (ok) run.results[i] = value;
        return ok;
    }
    case kDelLastPEObject:
        CallOutside(s.DelLastPEObject, false, object, work);
        return true;
    case kTruncateLastPEObject:
        CallOutside(s.TruncateLastPEObject, false, object, work, item.a, item.b, item.c == 1,
                    item.d == 1);
        return true;
    case kGet32:
    case kGet16:
    case kGet8:
    case kPut32:
    case kPut16:
    case kPut8:
        return ReadOrWrite(run, item, i);
    case kDecipher:
        return Decipher(run, item, i);
    case kDelFVirus:
        return CallOutside(s.DelFVirus, false, object, work, item.a & 0xFFFF, item.b, item.c);
    case kRvaToPhys:
        run.results[i] = RvaToPhys(run, item, i);
        return true;
    default: // 0, 4, 5, 21..255
        return false;
    }
}

bool RunProgram(std::int32_t handle, TScanObject& object, TScanWork& work,
                const bases::BinRecord& record, const ScanEnvironment& env) {
    const CureBuffer buffer(handle, env.services);
    if (buffer.get() == nullptr) return false;
    const ScanAreas areas = AreasOf(object, work, buffer.get());
    CureRun run{handle, object, work, env.services, areas, buffer.get(), {}, env.originalName};
    run.results.fill(-1);
    const auto& items = env.tables.CureItems();
    const std::size_t count = std::min<std::size_t>(record.cureCount, kResultSlots);
    for (std::size_t i = 1; i <= count; ++i) {
        const std::int32_t ref = record.cureRefs[i - 1];
        if (ref < 0 || static_cast<std::size_t>(ref) >= items.size()) return false;
        run.results[i] = -1;
        if (!RunItem(run, items[static_cast<std::size_t>(ref)], i)) return false;
    }
    return true;
}

} // namespace

bool RunCureFunction(std::int32_t handle, TScanObject& object, TScanWork& work,
                     std::size_t recordIndex, const ScanEnvironment& env) {
    try {
        const auto& records = env.tables.Win32Records();
        if (recordIndex >= records.size()) return false;
        return RunProgram(handle, object, work, records[recordIndex], env);
    } catch (...) {
        if (env.writeDump)
            env.writeDump(handle, object, "ScanWin32Cure:RunCureFunction", "Error curing file!");
        return false;
    }
}

} // namespace oxa::engine::signatures
