// "REG1": registry records with their key, value-name and data pools.
#include "payload_cursor.h"
#include "payload_parsers.h"

#include <vector>

namespace oxa::engine::bases {
namespace {

// A datum of a value: a string for data kinds 1 and 2, a UInt32 for kind 3, else nothing.
struct Datum {
    std::span<const std::uint8_t> text;
    std::uint32_t number = 0;
};

struct StagedRecord {
    std::span<const std::uint8_t> name;
    std::uint8_t hasValue = 0;
    std::uint8_t hive = 0;
    std::span<const std::uint8_t> keyPath;
    std::span<const std::uint8_t> valueName;
    std::uint8_t dataKind = 0;
    Datum data;
    std::uint8_t actionKind = 0;
    Datum actionData;
};

bool IsStringKind(std::uint8_t kind) {
    return kind == 1 || kind == 2;
}

Datum ReadDatum(PayloadCursor& in, std::uint8_t kind) {
    Datum datum;
    if (IsStringKind(kind))
        datum.text = in.ShortString();
    else if (kind == 3)
        datum.number = in.U32();
    return datum;
}

StagedRecord ReadRecord(PayloadCursor& in) {
    StagedRecord r;
    r.name = in.ShortString();
    r.hasValue = in.U8();
    r.hive = in.U8();
    r.keyPath = in.ShortString();
    if (r.hasValue != 0) {
        r.valueName = in.ShortString();
        r.dataKind = in.U8();
        r.data = ReadDatum(in, r.dataKind);
        r.actionKind = in.U8();
        if (r.actionKind == 3) r.actionData = ReadDatum(in, r.dataKind);
    }
    return r;
}

std::int32_t StoreDatum(const Datum& datum, std::uint8_t kind, StringPool& data) {
    if (IsStringKind(kind)) {
        const std::string_view text = TextOf(datum.text);
        return text.empty() ? -1 : data.Intern(text);
    }
    return kind == 3 ? static_cast<std::int32_t>(datum.number) : 0;
}

void Commit(const std::vector<StagedRecord>& staged, BaseTables& tables) {
    auto& records = tables.MutableRegRecords();
    const std::size_t first = records.size();
    records.resize(first + staged.size());
    for (std::size_t r = 0; r < staged.size(); ++r) {
        const StagedRecord& in = staged[r];
        RegRecord& out = records[first + r];
        out.nameIndex = tables.AddName(TextOf(in.name));
        out.hasValue = in.hasValue;
        out.hive = in.hive;
        out.keyIndex = tables.MutableRegKeys().Intern(TextOf(in.keyPath));
        if (in.hasValue == 0) continue;
        const std::string_view valueName = TextOf(in.valueName);
        out.valueNameIndex =
            valueName.empty() ? -1 : tables.MutableRegValueNames().Intern(valueName);
        out.dataKind = in.dataKind;
        out.data = StoreDatum(in.data, in.dataKind, tables.MutableRegData());
        out.actionKind = in.actionKind;
        if (in.actionKind == 3)
            out.actionData = StoreDatum(in.actionData, in.dataKind, tables.MutableRegData());
    }
}

} // namespace

ParseResult ParseReg1(std::span<const std::uint8_t> payload, BaseTables& tables) {
    PayloadCursor in(payload);
    if (KindOfPayload(in.Bytes(4)) != PayloadKind::Reg1)
        return std::unexpected(std::string("REG1: wrong tag"));
    const std::uint32_t count = in.U32();
    if (!in.CanHold(count, kMinReg1RecordBytes))
        return std::unexpected(
            Describe("REG1: record count %u exceeds what %zu bytes hold", count, payload.size()));
    std::vector<StagedRecord> staged;
    staged.reserve(count);
    for (std::uint32_t r = 0; r < count; ++r) {
        const std::size_t at = in.position();
        staged.push_back(ReadRecord(in));
        if (!in.ok())
            return std::unexpected(
                Describe("REG1: record %u at offset %zu runs past the end", r, at));
    }
    Commit(staged, tables);
    return 0; // registry records do not count as detection records
}

} // namespace oxa::engine::bases
