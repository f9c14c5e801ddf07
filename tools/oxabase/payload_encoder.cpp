// Encodes a parsed base source into the payload layouts the engine's parsers read.
#include "base_limits.h"
#include "base_source.h"
#include "payload_writer.h"

#include <cstring>
#include <span>

namespace oxa::oxabase {
namespace {

std::vector<std::uint8_t> Signatures(const std::vector<SignatureRecord>& records) {
    PayloadWriter w("BIN1");
    w.U32(static_cast<std::uint32_t>(records.size()));
    for (const SignatureRecord& r : records) {
        w.Short(r.name).U8(r.recordKind);
        w.U8(static_cast<std::uint8_t>(r.segments.size()));
        w.U8(static_cast<std::uint8_t>(r.cureItems.size()));
        w.U32(r.maxCureSize);
        for (const SourceSegment& s : r.segments)
            w.Segment(s.kind, s.area, s.offset, s.range, s.linkFlags, s.pattern);
        for (const SourceCureItem& c : r.cureItems)
            w.Cure(c.area, c.operation, c.operands, c.link);
    }
    return w.Take();
}

std::vector<std::uint8_t> Texts(const char* tag, const std::vector<TextRecordSource>& records) {
    PayloadWriter w(tag);
    w.U32(static_cast<std::uint32_t>(records.size()));
    for (const TextRecordSource& r : records) {
        w.Short(r.name).U8(r.groupCount);
        w.U8(static_cast<std::uint8_t>(r.groups[0].size()));
        w.U8(static_cast<std::uint8_t>(r.groups[1].size()));
        for (std::size_t g = 0; g < r.groupCount; ++g)
            for (const std::string& text : r.groups[g])
                w.Short(text);
    }
    return w.Take();
}

// The record bytes as the table holds them; trailing zero bytes are left out of the
// payload, since the parser zero-fills past a record's length.
std::vector<std::uint8_t> ChecksumBytes(const ChecksumRecordSource& r) {
    std::array<std::uint8_t, engine::bases::kNoWinRecordBytes> record{};
    std::size_t at = 0;
    const auto put = [&](const void* data, std::size_t size) {
        std::memcpy(record.data() + at, data, size);
        at += size;
    };
    put(&r.family, 1);
    put(&r.check1, 4);
    put(&r.check2, 4);
    if (r.table == ChecksumTable::NoWin) put(r.head8.data(), r.head8.size());
    put(r.name.data(), r.name.size()); // at most 23 bytes; the rest of the name stays zero
    std::size_t length = r.table == ChecksumTable::NoWin ? engine::bases::kNoWinRecordBytes
                                                         : engine::bases::kWinRecordBytes;
    while (length > 2 && record[length - 1] == 0)
        --length; // keep the bucket byte
    return {record.begin(), record.begin() + static_cast<std::ptrdiff_t>(length)};
}

std::vector<std::uint8_t> Checksums(const std::vector<ChecksumRecordSource>& records) {
    constexpr std::array kTables = {ChecksumTable::NoWin, ChecksumTable::Win32,
                                    ChecksumTable::Win64};
    std::array<std::vector<std::vector<std::uint8_t>>, 3> encoded;
    std::array<std::array<std::uint32_t, 16>, 3> buckets{};
    for (const ChecksumRecordSource& r : records) {
        const auto t = static_cast<std::size_t>(r.table);
        encoded[t].push_back(ChecksumBytes(r));
        ++buckets[t][r.check1 & 15];
    }
    PayloadWriter w("DAT2");
    for (std::size_t t = 0; t < kTables.size(); ++t)
        w.U32(static_cast<std::uint32_t>(encoded[t].size()));
    for (const auto& table : buckets)
        for (const std::uint32_t count : table)
            w.U32(count);
    for (const auto& table : encoded)
        for (const auto& record : table)
            w.U8(static_cast<std::uint8_t>(record.size())).Bytes(record);
    return w.Take();
}

void Datum(PayloadWriter& w, std::uint8_t kind, const std::string& text, std::uint32_t number) {
    if (kind == 1 || kind == 2)
        w.Short(text);
    else if (kind == 3)
        w.U32(number);
}

std::vector<std::uint8_t> Registry(const std::vector<RegistryRecordSource>& records) {
    PayloadWriter w("REG1");
    w.U32(static_cast<std::uint32_t>(records.size()));
    for (const RegistryRecordSource& r : records) {
        w.Short(r.name).U8(r.hasValue ? 1 : 0).U8(r.hive).Short(r.keyPath);
        if (!r.hasValue) continue;
        w.Short(r.valueName).U8(r.dataKind);
        Datum(w, r.dataKind, r.dataText, r.dataNumber);
        w.U8(r.hasAction ? 3 : 0);
        if (r.hasAction) Datum(w, r.dataKind, r.actionText, r.actionNumber);
    }
    return w.Take();
}

} // namespace

std::vector<std::uint8_t> EncodePayload(const BaseSource& source) {
    switch (source.kind) {
    case SourceKind::Signatures:
        return Signatures(source.signatures);
    case SourceKind::Scripts:
        return Texts("SCR1", source.texts);
    case SourceKind::Macros:
        return Texts("SMC1", source.texts);
    case SourceKind::Checksums:
        return Checksums(source.checksums);
    case SourceKind::Registry:
        return Registry(source.registry);
    }
    return {};
}

} // namespace oxa::oxabase
