#include "registry_check.h"

#include "oxa/platform/text.h"
#include "regcheck_limits.h"

#include <array>
#include <cerrno>
#include <optional>
#include <string_view>

namespace oxa::engine::regcheck {
namespace {

namespace platform = oxa::platform;
namespace regtype = platform::regtype;

enum DataKind : std::uint8_t { kExists = 0, kString = 1, kStringNeverMatching = 2, kDword = 3 };

// A pool entry as the C string it is handed on as: its text up to the first zero byte.
const char* PoolText(const bases::StringPool& pool, std::int32_t index) {
    return pool.strings()[static_cast<std::size_t>(index)].c_str();
}

bool InPool(const bases::StringPool& pool, std::int32_t index) {
    return index >= 0 && index < pool.size();
}

std::u16string Wide(const char* text) {
    return platform::CodePageToUtf16(text, platform::CodePage::Ansi);
}

// The value a record names: its name, or null for the default value; nullopt when the
// record points outside the pool.
std::optional<const char*> ValueNameOf(const bases::BaseTables& tables,
                                       const bases::RegRecord& record) {
    if (record.valueNameIndex == -1) return nullptr;
    if (!InPool(tables.RegValueNames(), record.valueNameIndex)) return std::nullopt;
    return PoolText(tables.RegValueNames(), record.valueNameIndex);
}

// The string value compared as the records expect: read into a bounded buffer and always
// terminated; a value that does not fit reads as the empty string.
bool StringMatches(const platform::RegistryKey& key, std::u16string_view name,
                   const bases::BaseTables& tables, std::int32_t dataIndex) {
    const char* expected = "";
    if (dataIndex != -1) {
        if (!InPool(tables.RegData(), dataIndex)) return false;
        expected = PoolText(tables.RegData(), dataIndex);
    }
    std::array<char, kStringBufferBytes> buffer{};
    auto read = key.ReadStringAnsi(name, buffer);
    if (!read && read.error().code != ERANGE) return false;
    return platform::RegistryNamesEqual(Wide(buffer.data()), Wide(expected));
}

bool ValueMatches(const platform::RegistryKey& key, std::u16string_view name,
                  const bases::BaseTables& tables, const bases::RegRecord& record) {
    auto info = key.QueryValue(name);
    if (!info) return false;
    if (record.dataKind == kExists) return true;
    if (info->type == regtype::Dword && record.dataKind == kDword) {
        auto number = key.ReadDword(name);
        return number && *number == static_cast<std::uint32_t>(record.data);
    }
    if (info->type == regtype::Sz && record.dataKind == kString)
        return StringMatches(key, name, tables, record.data);
    // Kind 2 carries a string like kind 1 but has never matched; every other pairing of
    // stored type and data kind does not match either.
    return false;
}

const char* DetectionNameOf(const bases::BaseTables& tables, std::int32_t index) {
    const auto& names = tables.DetectionNames();
    if (index < 0 || static_cast<std::size_t>(index) >= names.size()) return "";
    return names[static_cast<std::size_t>(index)].data();
}

void CheckRecord(const bases::BaseTables& tables, const platform::Registry& registry,
                 const bases::RegRecord& record, const MatchReport& report) {
    if (!InPool(tables.RegKeys(), record.keyIndex)) return;
    // Hive 0 marks a skipped record; codes above 5 name no root key.
    const auto hive = platform::RegistryHiveFromCode(record.hive);
    if (!hive) return;
    const char* keyPath = PoolText(tables.RegKeys(), record.keyIndex);
    // The check only reads: a key that read access cannot open does not match.
    auto key = registry.OpenKey(*hive, Wide(keyPath), platform::RegistryAccess::Read);
    if (!key) return;

    const char* valueName = nullptr;
    if (record.hasValue != 0) {
        const auto name = ValueNameOf(tables, record);
        if (!name) return;
        valueName = *name;
        const std::u16string wideName = valueName ? Wide(valueName) : std::u16string();
        if (!ValueMatches(*key, wideName, tables, record)) return;
        // An empty name also reads the default value and is reported as one.
        if (valueName != nullptr && *valueName == '\0') valueName = nullptr;
    }
    report(
        RegistryMatch{record.hive, keyPath, valueName, DetectionNameOf(tables, record.nameIndex)});
}

} // namespace

void CheckRegistryRecords(const bases::BaseTables& tables, const platform::Registry& registry,
                          const MatchReport& report) {
    for (const bases::RegRecord& record : tables.RegRecords())
        CheckRecord(tables, registry, record, report);
}

} // namespace oxa::engine::regcheck
