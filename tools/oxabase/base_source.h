// The text source of a signature base (format in bases/README.md): one record per line.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace oxa::oxabase {

struct SourceSegment {
    std::uint8_t kind = 0;
    std::uint8_t area = 0;
    std::int32_t offset = 0;
    std::uint16_t range = 0;
    std::uint32_t linkFlags = 0;
    std::vector<std::uint8_t> pattern;
};

struct SourceCureItem {
    std::uint8_t area = 0;
    std::uint8_t operation = 0;
    std::array<std::int32_t, 5> operands{}; // A..E
    std::uint16_t link = 0;
};

struct SignatureRecord {
    std::string name;
    std::uint8_t recordKind = 0;
    std::uint32_t maxCureSize = 0;
    std::vector<SourceSegment> segments;
    std::vector<SourceCureItem> cureItems;
};

struct TextRecordSource {
    std::string name;
    std::uint8_t groupCount = 0;
    std::array<std::vector<std::string>, 2> groups;
};

enum class ChecksumTable { NoWin, Win32, Win64 };

struct ChecksumRecordSource {
    std::string name; // at most 23 bytes
    ChecksumTable table = ChecksumTable::NoWin;
    std::uint8_t family = 0;
    std::uint32_t check1 = 0;
    std::uint32_t check2 = 0;
    std::array<std::uint8_t, 8> head8{};
};

struct RegistryRecordSource {
    std::string name;
    std::uint8_t hive = 0;
    std::string keyPath;
    bool hasValue = false;
    std::string valueName;
    std::uint8_t dataKind = 0;
    std::string dataText;
    std::uint32_t dataNumber = 0;
    bool hasAction = false;
    std::string actionText;
    std::uint32_t actionNumber = 0;
};

// What one source compiles to: a single payload kind.
enum class SourceKind { Signatures, Scripts, Macros, Checksums, Registry };

struct BaseSource {
    SourceKind kind = SourceKind::Signatures;
    std::vector<SignatureRecord> signatures;
    std::vector<TextRecordSource> texts; // scripts or macros
    std::vector<ChecksumRecordSource> checksums;
    std::vector<RegistryRecordSource> registry;
};

// Parses `text`; `folder` is where "file=" paths of checksum records are looked up.
// Errors name the line: "line 7: segment 2: pattern of 70 bytes exceeds 64".
std::expected<BaseSource, std::string> ParseBaseSource(std::string_view text,
                                                       const std::string& folder);

// The payload bytes of a parsed source, exactly as the engine reads them.
std::vector<std::uint8_t> EncodePayload(const BaseSource& source);

// A source file compiled to its payload.
std::expected<std::vector<std::uint8_t>, std::string> CompileSourceFile(const std::string& path);

} // namespace oxa::oxabase
