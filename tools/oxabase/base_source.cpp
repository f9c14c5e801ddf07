#include "base_source.h"

#include "base_limits.h"
#include "checksum/checksum_sums.h"
#include "file_io.h"
#include "primitives_binding.h"

#include <charconv>
#include <cstdio>
#include <filesystem>

namespace oxa::oxabase {
namespace {

namespace limits = engine::bases;
using Tokens = std::vector<std::string_view>;
using Error = std::unexpected<std::string>;

template <class... Args> std::string Message(const char* format, Args... args) {
    char line[512];
    std::snprintf(line, sizeof line, format, args...);
    return line;
}

Tokens Split(std::string_view line) {
    Tokens tokens;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r'))
            ++at;
        const std::size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r')
            ++at;
        if (at > start) tokens.push_back(line.substr(start, at - start));
    }
    return tokens;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A text token: "" is the empty text; %HH stands for the byte HH (so %20 is a blank and %25
// a percent sign); every other byte stands for itself.
std::expected<std::string, std::string> Text(std::string_view token) {
    if (token == "\"\"") return std::string();
    std::string out;
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (token[i] != '%') {
            out.push_back(token[i]);
            continue;
        }
        if (i + 2 >= token.size() || HexDigit(token[i + 1]) < 0 || HexDigit(token[i + 2]) < 0)
            return Error(Message("bad escape in \"%.*s\" (%%HH expected)",
                                 static_cast<int>(token.size()), token.data()));
        out.push_back(static_cast<char>(HexDigit(token[i + 1]) * 16 + HexDigit(token[i + 2])));
        i += 2;
    }
    return out;
}

std::expected<std::vector<std::uint8_t>, std::string> Hex(std::string_view token) {
    std::vector<std::uint8_t> out;
    if (token.size() % 2 != 0)
        return Error(Message("odd number of hex digits in \"%.*s\"", static_cast<int>(token.size()),
                             token.data()));
    for (std::size_t i = 0; i < token.size(); i += 2) {
        const int high = HexDigit(token[i]);
        const int low = HexDigit(token[i + 1]);
        if (high < 0 || low < 0)
            return Error(Message("not a hex digit in \"%.*s\"", static_cast<int>(token.size()),
                                 token.data()));
        out.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return out;
}

std::expected<std::int64_t, std::string> Number(std::string_view token, std::int64_t min,
                                                std::int64_t max, const char* what) {
    std::string_view digits = token;
    bool negative = false;
    if (digits.starts_with('-')) {
        negative = true;
        digits.remove_prefix(1);
    }
    int base = 10;
    if (digits.starts_with("0x") || digits.starts_with("0X")) {
        base = 16;
        digits.remove_prefix(2);
    }
    std::uint64_t value = 0;
    const auto [end, ec] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
        value > static_cast<std::uint64_t>(INT64_MAX))
        return Error(Message("%s: \"%.*s\" is not a number", what, static_cast<int>(token.size()),
                             token.data()));
    const std::int64_t signedValue =
        negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
    if (signedValue < min || signedValue > max)
        return Error(Message("%s: %lld lies outside %lld..%lld", what,
                             static_cast<long long>(signedValue), static_cast<long long>(min),
                             static_cast<long long>(max)));
    return signedValue;
}

// "name=value" -> value when the token has that name.
std::optional<std::string_view> Option(std::string_view token, std::string_view name) {
    if (token.size() > name.size() && token.starts_with(name) && token[name.size()] == '=')
        return token.substr(name.size() + 1);
    return std::nullopt;
}

std::vector<std::string_view> Fields(std::string_view text, char separator) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= text.size(); ++at) {
        if (at == text.size() || text[at] == separator) {
            fields.push_back(text.substr(start, at - start));
            start = at + 1;
        }
    }
    return fields;
}

std::expected<std::string, std::string> Name(std::string_view token, std::size_t max) {
    auto name = Text(token);
    if (name && name->size() > max)
        return Error(Message("name \"%s\" is longer than %zu bytes", name->c_str(), max));
    return name;
}

// KIND/AREA/OFFSET/RANGE/LINK:HEX
std::expected<SourceSegment, std::string> Segment(std::string_view token) {
    const std::size_t colon = token.find(':');
    if (colon == std::string_view::npos)
        return Error(std::string("segment needs kind/area/offset/range/link:hex"));
    const auto fields = Fields(token.substr(0, colon), '/');
    if (fields.size() != 5)
        return Error(std::string("segment needs five fields kind/area/offset/range/link"));
    SourceSegment s;
    auto kind = Number(fields[0], 0, 255, "segment kind");
    auto area = Number(fields[1], 0, 255, "segment area");
    auto offset = Number(fields[2], INT32_MIN, INT32_MAX, "segment offset");
    auto range = Number(fields[3], 0, UINT16_MAX, "segment range");
    auto link = Number(fields[4], 0, UINT32_MAX, "segment link");
    auto pattern = Hex(token.substr(colon + 1));
    for (const auto* failed : {&kind, &area, &offset, &range, &link})
        if (!*failed) return Error(failed->error());
    if (!pattern) return Error(pattern.error());
    if (pattern->size() > limits::kMaxPatternBytes)
        return Error(
            Message("pattern of %zu bytes exceeds %zu", pattern->size(), limits::kMaxPatternBytes));
    s.kind = static_cast<std::uint8_t>(*kind);
    s.area = static_cast<std::uint8_t>(*area);
    s.offset = static_cast<std::int32_t>(*offset);
    s.range = static_cast<std::uint16_t>(*range);
    s.linkFlags = static_cast<std::uint32_t>(*link);
    s.pattern = std::move(*pattern);
    return s;
}

// AREA/OP/A/B/C/D/E/LINK
std::expected<SourceCureItem, std::string> CureItem(std::string_view text) {
    const auto fields = Fields(text, '/');
    if (fields.size() != 8)
        return Error(std::string("cure item needs area/operation/a/b/c/d/e/link"));
    SourceCureItem item;
    auto area = Number(fields[0], 0, 255, "cure area");
    auto operation = Number(fields[1], 0, 255, "cure operation");
    auto link = Number(fields[7], 0, UINT16_MAX, "cure link");
    if (!area || !operation || !link)
        return Error(!area ? area.error() : !operation ? operation.error() : link.error());
    item.area = static_cast<std::uint8_t>(*area);
    item.operation = static_cast<std::uint8_t>(*operation);
    item.link = static_cast<std::uint16_t>(*link);
    for (std::size_t i = 0; i < 5; ++i) {
        auto operand = Number(fields[2 + i], INT32_MIN, UINT32_MAX, "cure operand");
        if (!operand) return Error(operand.error());
        item.operands[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(*operand));
    }
    return item;
}

std::expected<SignatureRecord, std::string> Signature(const Tokens& t) {
    if (t.size() < 3) return Error(std::string("signature needs a name and a kind"));
    SignatureRecord r;
    auto name = Name(t[1], limits::kMaxNameBytes);
    if (!name) return Error(name.error());
    r.name = *name;
    if (t[2] == "dos") {
        r.recordKind = 0;
    } else if (t[2] == "win32") {
        r.recordKind = 2;
    } else {
        auto kind = Number(t[2], 0, 255, "record kind");
        if (!kind) return Error(kind.error());
        r.recordKind = static_cast<std::uint8_t>(*kind);
    }
    for (std::size_t i = 3; i < t.size(); ++i) {
        if (auto value = Option(t[i], "maxcure")) {
            auto size = Number(*value, 0, UINT32_MAX, "maxcure");
            if (!size) return Error(size.error());
            r.maxCureSize = static_cast<std::uint32_t>(*size);
        } else if (auto item = Option(t[i], "cure")) {
            auto cure = CureItem(*item);
            if (!cure)
                return Error(
                    Message("cure item %zu: %s", r.cureItems.size() + 1, cure.error().c_str()));
            r.cureItems.push_back(*cure);
        } else {
            auto segment = Segment(t[i]);
            if (!segment)
                return Error(
                    Message("segment %zu: %s", r.segments.size() + 1, segment.error().c_str()));
            r.segments.push_back(std::move(*segment));
        }
    }
    if (r.segments.size() > limits::kMaxSegments || r.cureItems.size() > limits::kMaxCureItems)
        return Error(Message("at most %zu segments and %zu cure items", limits::kMaxSegments,
                             limits::kMaxCureItems));
    return r;
}

std::expected<TextRecordSource, std::string> TextRecord(const Tokens& t) {
    if (t.size() < 2) return Error(std::string("needs a name"));
    TextRecordSource r;
    auto name = Name(t[1], 255);
    if (!name) return Error(name.error());
    r.name = *name;
    std::size_t group = 0;
    r.groupCount = t.size() > 2 ? 1 : 0;
    for (std::size_t i = 2; i < t.size(); ++i) {
        if (t[i] == "|") {
            if (++group >= limits::kMaxGroups) return Error(std::string("at most two groups"));
            r.groupCount = 2;
            continue;
        }
        auto text = Text(t[i]);
        if (!text) return Error(text.error());
        if (text->size() > 255) return Error(std::string("a string is longer than 255 bytes"));
        r.groups[group].push_back(*text);
        if (r.groups[group].size() > limits::kMaxGroupStrings)
            return Error(Message("a group holds more than %zu strings", limits::kMaxGroupStrings));
    }
    return r;
}

std::expected<ChecksumRecordSource, std::string> Checksum(const Tokens& t,
                                                          const std::string& folder) {
    if (t.size() < 3) return Error(std::string("checksum needs a name and a table"));
    ChecksumRecordSource r;
    auto name = Name(t[1], limits::kChecksumNameBytes - 1);
    if (!name) return Error(name.error());
    r.name = *name;
    if (t[2] == "nowin")
        r.table = ChecksumTable::NoWin;
    else if (t[2] == "win32")
        r.table = ChecksumTable::Win32;
    else if (t[2] == "win64")
        r.table = ChecksumTable::Win64;
    else
        return Error(std::string("table must be nowin, win32 or win64"));
    bool checks = false;
    for (std::size_t i = 3; i < t.size(); ++i) {
        if (auto value = Option(t[i], "family")) {
            auto family = Number(*value, 0, 255, "family");
            if (!family) return Error(family.error());
            r.family = static_cast<std::uint8_t>(*family);
        } else if (auto value1 = Option(t[i], "check1")) {
            auto v = Number(*value1, 0, UINT32_MAX, "check1");
            if (!v) return Error(v.error());
            r.check1 = static_cast<std::uint32_t>(*v);
            checks = true;
        } else if (auto value2 = Option(t[i], "check2")) {
            auto v = Number(*value2, 0, UINT32_MAX, "check2");
            if (!v) return Error(v.error());
            r.check2 = static_cast<std::uint32_t>(*v);
        } else if (auto head = Option(t[i], "head8")) {
            auto bytes = Hex(*head);
            if (!bytes || bytes->size() != 8)
                return Error(std::string("head8 needs 16 hex digits"));
            std::copy(bytes->begin(), bytes->end(), r.head8.begin());
        } else if (auto file = Option(t[i], "file")) {
            // Only a plain file's values are known without the object services.
            if (r.table != ChecksumTable::NoWin)
                return Error(std::string("file= computes nowin values only; give check1= and "
                                         "check2= for PE tables"));
            auto path = Text(*file);
            if (!path) return Error(path.error());
            const std::filesystem::path full = std::filesystem::path(folder) / *path;
            auto bytes = ReadFile(full.string());
            if (!bytes) return Error(bytes.error());
            const auto sums =
                engine::checksum::ChecksumsOfPlainFile(*bytes, HalPrimitives().crc32Update);
            r.check1 = sums.sum1;
            r.check2 = sums.sum2;
            checks = true;
        } else {
            return Error(
                Message("unknown field \"%.*s\"", static_cast<int>(t[i].size()), t[i].data()));
        }
    }
    if (!checks) return Error(std::string("checksum needs check1= (and check2=) or file="));
    return r;
}

std::expected<std::uint8_t, std::string> Hive(std::string_view token) {
    constexpr std::array<std::string_view, 5> kHives = {"HKCR", "HKCU", "HKLM", "HKU", "HKCC"};
    for (std::size_t i = 0; i < kHives.size(); ++i)
        if (token == kHives[i]) return static_cast<std::uint8_t>(i + 1);
    auto number = Number(token, 0, 255, "hive");
    if (!number) return Error(number.error());
    return static_cast<std::uint8_t>(*number);
}

// exists | sz:TEXT | sz2:TEXT | dword:N | kind:N
std::expected<void, std::string> Datum(std::string_view token, RegistryRecordSource& r,
                                       bool action) {
    std::string& text = action ? r.actionText : r.dataText;
    std::uint32_t& number = action ? r.actionNumber : r.dataNumber;
    std::uint8_t kind = 0;
    if (token == "exists") {
        kind = 0;
    } else if (token.starts_with("sz:") || token.starts_with("sz2:")) {
        kind = token.starts_with("sz:") ? 1 : 2;
        auto value = Text(token.substr(token.find(':') + 1));
        if (!value) return Error(value.error());
        if (value->size() > 255) return Error(std::string("string data longer than 255 bytes"));
        text = *value;
    } else if (token.starts_with("dword:")) {
        kind = 3;
        auto value = Number(token.substr(6), INT32_MIN, UINT32_MAX, "dword");
        if (!value) return Error(value.error());
        number = static_cast<std::uint32_t>(*value);
    } else if (token.starts_with("kind:")) {
        auto value = Number(token.substr(5), 0, 255, "data kind");
        if (!value) return Error(value.error());
        kind = static_cast<std::uint8_t>(*value);
        if (kind >= 1 && kind <= 3)
            return Error(std::string("kind:1..3 are written sz:, sz2: and dword:"));
    } else {
        return Error(std::string("data must be exists, sz:TEXT, sz2:TEXT, dword:N or kind:N"));
    }
    if (action && kind != r.dataKind)
        return Error(std::string("the action datum must have the data's form"));
    if (!action) r.dataKind = kind;
    return {};
}

std::expected<RegistryRecordSource, std::string> Registry(const Tokens& t) {
    if (t.size() != 4 && t.size() != 6 && t.size() != 7)
        return Error(std::string("registry NAME HIVE KEY [VALUE DATA [action=DATUM]]"));
    RegistryRecordSource r;
    auto name = Name(t[1], 255);
    auto hive = Hive(t[2]);
    auto key = Text(t[3]);
    if (!name || !hive || !key)
        return Error(!name ? name.error() : !hive ? hive.error() : key.error());
    r.name = *name;
    r.hive = *hive;
    r.keyPath = *key;
    if (t.size() == 4) return r;
    r.hasValue = true;
    auto value = Text(t[4]);
    if (!value) return Error(value.error());
    r.valueName = *value;
    if (auto datum = Datum(t[5], r, false); !datum) return Error(datum.error());
    if (t.size() == 7) {
        auto action = Option(t[6], "action");
        if (!action) return Error(std::string("the seventh field must be action=DATUM"));
        r.hasAction = true;
        if (auto datum = Datum(*action, r, true); !datum) return Error(datum.error());
    }
    for (const std::string* text : {&r.keyPath, &r.valueName})
        if (text->size() > 255)
            return Error(std::string("key path or value name longer than 255 bytes"));
    return r;
}

std::expected<SourceKind, std::string> KindOfKeyword(std::string_view keyword) {
    if (keyword == "signature") return SourceKind::Signatures;
    if (keyword == "script") return SourceKind::Scripts;
    if (keyword == "macro") return SourceKind::Macros;
    if (keyword == "checksum") return SourceKind::Checksums;
    if (keyword == "registry") return SourceKind::Registry;
    return Error(
        Message("unknown record \"%.*s\"", static_cast<int>(keyword.size()), keyword.data()));
}

std::expected<void, std::string> AddRecord(const Tokens& t, const std::string& folder,
                                           BaseSource& source) {
    switch (source.kind) {
    case SourceKind::Signatures: {
        auto r = Signature(t);
        if (!r) return Error(r.error());
        source.signatures.push_back(std::move(*r));
        return {};
    }
    case SourceKind::Scripts:
    case SourceKind::Macros: {
        auto r = TextRecord(t);
        if (!r) return Error(r.error());
        source.texts.push_back(std::move(*r));
        return {};
    }
    case SourceKind::Checksums: {
        auto r = Checksum(t, folder);
        if (!r) return Error(r.error());
        source.checksums.push_back(*r);
        return {};
    }
    case SourceKind::Registry: {
        auto r = Registry(t);
        if (!r) return Error(r.error());
        source.registry.push_back(std::move(*r));
        return {};
    }
    }
    return {};
}

} // namespace

std::expected<BaseSource, std::string> ParseBaseSource(std::string_view text,
                                                       const std::string& folder) {
    BaseSource source;
    bool kindKnown = false;
    Tokens tokens;
    std::size_t lineNumber = 0;
    std::size_t recordLine = 0;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        Tokens lineTokens = Split(line);
        if (tokens.empty() && (lineTokens.empty() || lineTokens[0].starts_with('#'))) continue;
        if (tokens.empty()) recordLine = lineNumber;
        const bool continues = !lineTokens.empty() && lineTokens.back() == "\\";
        if (continues) lineTokens.pop_back();
        tokens.insert(tokens.end(), lineTokens.begin(), lineTokens.end());
        if (continues && at <= text.size()) continue;
        if (tokens.empty()) continue;
        auto kind = KindOfKeyword(tokens[0]);
        if (!kind) return Error(Message("line %zu: %s", recordLine, kind.error().c_str()));
        if (kindKnown && *kind != source.kind)
            return Error(Message("line %zu: a base holds one kind of record; this one differs "
                                 "from the first",
                                 recordLine));
        source.kind = *kind;
        kindKnown = true;
        if (auto added = AddRecord(tokens, folder, source); !added)
            return Error(Message("line %zu: %s", recordLine, added.error().c_str()));
        tokens.clear();
    }
    return source;
}

std::expected<std::vector<std::uint8_t>, std::string> CompileSourceFile(const std::string& path) {
    auto bytes = ReadFile(path);
    if (!bytes) return Error(bytes.error());
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    const std::string folder = std::filesystem::path(path).parent_path().string();
    auto source = ParseBaseSource(text, folder.empty() ? "." : folder);
    if (!source) return Error(path + ": " + source.error());
    return EncodePayload(*source);
}

} // namespace oxa::oxabase
