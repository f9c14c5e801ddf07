#include "signature_fixture.h"

#include "oxa/test/primitive_services.h"
#include "oxasrv_exports.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace oxa::engine::signatures::test {
namespace {

std::atomic<int> gAllowed{-1};
std::atomic<int> gOutstanding{0};

int32_t TestAllocate(int32_t, void** block, uint32_t size) {
    int allowed = gAllowed.load();
    if (allowed == 0) return 1;
    if (allowed > 0) gAllowed.store(allowed - 1);
    *block = std::calloc(size == 0 ? 1 : size, 1);
    if (*block == nullptr) return 1;
    ++gOutstanding;
    return 0;
}

void TestFree(int32_t, void* block) {
    --gOutstanding;
    std::free(block);
}

} // namespace

std::vector<std::uint8_t> Hex(const std::string& hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::size_t TableBuilder::Add(Table table, const std::string& name,
                              const std::vector<Seg>& segments, const std::vector<Cure>& cures,
                              std::uint32_t maxCureSize) {
    bases::BinRecord record;
    record.nameIndex = tables_.AddName(name);
    record.segmentCount = static_cast<std::uint8_t>(segments.size());
    record.cureCount = static_cast<std::uint8_t>(cures.size());
    record.maxCureSize = maxCureSize;
    for (std::size_t i = 0; i < segments.size() && i < 5; ++i) {
        const Seg& s = segments[i];
        bases::SegmentRec rec{s.kind,   s.area,  static_cast<std::uint8_t>(s.pattern.size()),
                              s.offset, s.range, tables_.AddPattern(s.pattern),
                              s.link};
        tables_.MutableSegments().push_back(rec);
        record.segmentRefs[i] = static_cast<std::int32_t>(tables_.Segments().size() - 1);
    }
    for (std::size_t i = 0; i < cures.size() && i < 5; ++i) {
        const Cure& c = cures[i];
        tables_.MutableCureItems().push_back({c.area, c.op, c.link, c.a, c.b, c.c, c.d, c.e});
        record.cureRefs[i] = static_cast<std::int32_t>(tables_.CureItems().size() - 1);
    }
    auto& records =
        table == Table::Win32 ? tables_.MutableWin32Records() : tables_.MutableDosRecords();
    records.push_back(record);
    return records.size() - 1;
}

std::uint8_t* Records::Window(std::uint8_t area) {
    switch (area) {
    case 1:
        return object->ObjectWindow1;
    case 2:
        return object->ObjectWindow2;
    case 3:
        return object->ObjectWindow3;
    case 4:
        return object->ObjectWindow4;
    case 5:
        return work->WorkWindow1;
    case 6:
        return work->WorkWindow2;
    case 7:
        return work->WorkWindow3;
    case 8:
        return work->WorkWindow4;
    default:
        return nullptr;
    }
}

void Records::Put(std::uint8_t area, std::size_t offset, const std::vector<std::uint8_t>& bytes) {
    std::memcpy(Window(area) + offset, bytes.data(), bytes.size());
}

TEngineFunctions RealServices() {
    TEngineFunctions s = oxa::test::PrimitiveServices();
    s.AllocateMemory = TestAllocate;
    s.FreeMemory = TestFree;
    s.CryptoDetectD = ::CryptoDetectD;
    s.CryptoDetectW = ::CryptoDetectW;
    s.GCryptoDetectW = ::GCryptoDetectW;
    s.DeCrypt_Byte = ::DeCrypt_Byte;
    s.DeCrypt_Word = ::DeCrypt_Word;
    s.CopyFileData = ::CopyFileData;
    s.VirusCopy = ::VirusCopy;
    s.VirusEnd = ::VirusEnd;
    s.VirusSdvig = ::VirusSdvig;
    s.DelLastPEObject = ::DelLastPEObject;
    s.TruncateLastPEObject = ::TruncateLastPEObject;
    s.DelFVirus = ::DelFVirus;
    s.GetOriginalEP = ::GetOriginalEP;
    return s;
}

void FailAllocationsAfter(int successes) {
    gAllowed.store(successes);
}

int OutstandingAllocations() {
    return gOutstanding.load();
}

ScanEnvironment Environment(const bases::BaseTables& tables, const TEngineFunctions& services) {
    return ScanEnvironment{.tables = tables,
                           .services = services,
                           .baseWin = nullptr,
                           .usePrefilter = false,
                           .dosIndex = nullptr,
                           .win32Index = nullptr,
                           .dosPause = false,
                           .journalFolder = {},
                           .originalName = nullptr,
                           .writeDump = {}};
}

} // namespace oxa::engine::signatures::test
