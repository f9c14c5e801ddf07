#include "registry_text_format.h"

#include "oxa/platform/text.h"
#include "registry_case.h"
#include "registry_limits.h"

#include <cerrno>
#include <charconv>
#include <optional>

namespace oxa::platform {
namespace {

constexpr std::string_view kHeader = "REGEDIT4";
constexpr std::size_t kHexLineWidth = 76;

Error ParseError(std::size_t line, std::string_view why) {
    return Error{EBADMSG, "REGEDIT4 line " + std::to_string(line) + ": " + std::string(why)};
}

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    return s;
}

std::string_view Trim(std::string_view s) {
    s = TrimLeft(s);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Physical lines, numbered from 1.
class Lines {
  public:
    explicit Lines(std::string_view text) : text_(text) {}
    std::optional<std::string_view> Next() {
        if (pos_ >= text_.size()) {
            return std::nullopt;
        }
        std::size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) {
            end = text_.size();
        }
        std::string_view line = text_.substr(pos_, end - pos_);
        pos_ = end + 1;
        ++number_;
        return line;
    }
    std::size_t number() const { return number_; }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t number_ = 0;
};

struct Cursor {
    std::string_view rest;
    bool Eat(std::string_view token) {
        if (rest.substr(0, token.size()) != token) return false;
        rest.remove_prefix(token.size());
        return true;
    }
};

// A quoted string with \\ and \" escapes; the cursor stands on the opening quote.
std::optional<std::string> QuotedString(Cursor& cur) {
    if (!cur.Eat("\"")) return std::nullopt;
    std::string out;
    while (!cur.rest.empty()) {
        const char c = cur.rest.front();
        cur.rest.remove_prefix(1);
        if (c == '"') return out;
        if (c == '\\') {
            if (cur.rest.empty() || (cur.rest.front() != '\\' && cur.rest.front() != '"')) {
                return std::nullopt;
            }
            out.push_back(cur.rest.front());
            cur.rest.remove_prefix(1);
            continue;
        }
        out.push_back(c);
    }
    return std::nullopt;
}

void AppendUtf16Le(std::vector<std::byte>& out, std::u16string_view text) {
    for (char16_t unit : text) {
        out.push_back(static_cast<std::byte>(unit & 0xFF));
        out.push_back(static_cast<std::byte>(unit >> 8));
    }
}

class Parser {
  public:
    explicit Parser(std::string_view text) : lines_(text) {}

    Result<TextDocument> Run() {
        auto first = lines_.Next();
        std::string_view header = first ? Trim(*first) : std::string_view{};
        if (header.substr(0, 3) == "\xEF\xBB\xBF") header.remove_prefix(3);
        if (header != kHeader) return std::unexpected(ParseError(1, "missing REGEDIT4 header"));
        while (auto raw = lines_.Next()) {
            const std::string_view line = Trim(*raw);
            if (line.empty() || line.front() == ';') continue;
            Status ok = line.front() == '[' ? Section(line) : ValueLine(line);
            if (!ok) return std::unexpected(ok.error());
        }
        return std::move(document_);
    }

  private:
    Status Fail(std::string_view why) const {
        return std::unexpected(ParseError(lines_.number(), why));
    }

    Status Section(std::string_view line) {
        if (line.size() < 2 || line.back() != ']') return Fail("section without closing ']'");
        const std::string_view inner = line.substr(1, line.size() - 2);
        if (!inner.empty() && inner.front() == '-') return Fail("key deletions are not supported");
        auto path = SplitRegistryPath(Utf8ToUtf16(inner));
        if (!path) return Fail(path.error().message);
        if (path->empty()) return Fail("empty key path");
        bool knownRoot = false;
        for (int code = 1; code <= kRegistryHiveCount; ++code) {
            knownRoot |=
                RegistryNamesEqual((*path)[0], RegistryHiveName(*RegistryHiveFromCode(code)));
        }
        if (!knownRoot) return Fail("key path does not start with a root key name");
        for (const auto& part : *path) {
            if (!IsWritableRegistryName(part))
                return Fail("key name holds an unwritable character");
        }
        const std::u16string folded = FoldRegistryName(JoinRegistryPath(*path));
        auto found = document_.keys.find(folded);
        if (found == document_.keys.end()) {
            if (document_.keys.size() >= registry_limits::kMaxStoreKeys)
                return Fail("too many keys");
            found = document_.keys.emplace(folded, TextKey{std::move(*path), {}}).first;
        }
        current_ = &found->second;
        return {};
    }

    Status ValueLine(std::string_view line) {
        if (current_ == nullptr) return Fail("value before the first section");
        Cursor cur{line};
        std::u16string name;
        if (!cur.Eat("@")) {
            auto quoted = QuotedString(cur);
            if (!quoted) return Fail("bad value name");
            name = Utf8ToUtf16(*quoted);
            if (name.size() > registry_limits::kMaxValueNameUnits ||
                !IsWritableRegistryName(name)) {
                return Fail("value name too long or unwritable");
            }
        }
        cur.rest = TrimLeft(cur.rest);
        if (!cur.Eat("=")) return Fail("expected '=' after the value name");
        cur.rest = TrimLeft(cur.rest);
        auto value = Data(cur);
        if (!value) return std::unexpected(value.error());
        if (!Trim(cur.rest).empty()) return Fail("text after the value");
        Store(std::move(name), std::move(*value));
        return {};
    }

    void Store(std::u16string name, RegistryValue value) {
        for (auto& [existing, old] : current_->values) {
            if (RegistryNamesEqual(existing, name)) {
                old = std::move(value);
                return;
            }
        }
        current_->values.emplace_back(std::move(name), std::move(value));
    }

    Result<RegistryValue> Data(Cursor& cur) {
        if (!cur.rest.empty() && cur.rest.front() == '"') {
            auto text = QuotedString(cur);
            if (!text) return std::unexpected(ParseError(lines_.number(), "unterminated string"));
            RegistryValue value{regtype::Sz, {}};
            const std::u16string units = Utf8ToUtf16(*text);
            if (units.size() > registry_limits::kMaxStoreValueBytes / 2 - 1) {
                return std::unexpected(ParseError(lines_.number(), "string too long"));
            }
            AppendUtf16Le(value.data, units);
            AppendUtf16Le(value.data, std::u16string_view(u"\0", 1));
            return value;
        }
        if (cur.Eat("dword:")) return Dword(cur);
        if (cur.Eat("hex:")) return HexList(cur, regtype::Binary);
        if (cur.Eat("hex(")) {
            std::uint32_t type = 0;
            const char* begin = cur.rest.data();
            const char* end = begin + cur.rest.size();
            auto [ptr, ec] = std::from_chars(begin, end, type, 16);
            if (ec != std::errc{} || ptr == begin || ptr - begin > 8) {
                return std::unexpected(ParseError(lines_.number(), "bad hex() type"));
            }
            cur.rest.remove_prefix(static_cast<std::size_t>(ptr - begin));
            if (!cur.Eat("):"))
                return std::unexpected(ParseError(lines_.number(), "expected '):'"));
            return HexList(cur, type);
        }
        if (cur.Eat("-"))
            return std::unexpected(
                ParseError(lines_.number(), "value deletions are not supported"));
        return std::unexpected(ParseError(lines_.number(), "unknown value form"));
    }

    Result<RegistryValue> Dword(Cursor& cur) {
        std::uint32_t number = 0;
        std::size_t digits = 0;
        while (!cur.rest.empty() && HexDigit(cur.rest.front()) >= 0) {
            if (++digits > 8)
                return std::unexpected(ParseError(lines_.number(), "dword longer than 8 digits"));
            number = (number << 4) | static_cast<std::uint32_t>(HexDigit(cur.rest.front()));
            cur.rest.remove_prefix(1);
        }
        if (digits == 0)
            return std::unexpected(ParseError(lines_.number(), "dword without digits"));
        RegistryValue value{regtype::Dword, {}};
        for (int i = 0; i < 4; ++i)
            value.data.push_back(static_cast<std::byte>((number >> (8 * i)) & 0xFF));
        return value;
    }

    // Two-digit bytes separated by commas; a line ending in '\' continues on the next.
    Result<RegistryValue> HexList(Cursor& cur, std::uint32_t type) {
        RegistryValue value{type, {}};
        for (;;) {
            cur.rest = Trim(cur.rest);
            if (cur.rest == "\\") {
                auto next = lines_.Next();
                if (!next)
                    return std::unexpected(
                        ParseError(lines_.number(), "continuation at end of file"));
                cur.rest = *next;
                continue;
            }
            if (cur.rest.empty()) return value;
            if (cur.rest.size() < 2 || HexDigit(cur.rest[0]) < 0 || HexDigit(cur.rest[1]) < 0) {
                return std::unexpected(ParseError(lines_.number(), "bad hex byte"));
            }
            if (value.data.size() >= registry_limits::kMaxStoreValueBytes) {
                return std::unexpected(ParseError(lines_.number(), "value too long"));
            }
            value.data.push_back(
                static_cast<std::byte>(HexDigit(cur.rest[0]) * 16 + HexDigit(cur.rest[1])));
            cur.rest.remove_prefix(2);
            cur.rest = TrimLeft(cur.rest);
            if (!cur.Eat(",")) {
                if (!Trim(cur.rest).empty() && Trim(cur.rest) != "\\") {
                    return std::unexpected(
                        ParseError(lines_.number(), "expected ',' between hex bytes"));
                }
                if (Trim(cur.rest).empty()) return value;
            }
        }
    }

    Lines lines_;
    TextDocument document_;
    TextKey* current_ = nullptr;
};

// ---- writing ----------------------------------------------------------------------------

std::string Quote(std::u16string_view text) {
    std::string out = "\"";
    for (char c : Utf16ToUtf8(text)) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// The units of a REG_SZ's bytes when a quoted string reads back to exactly those bytes.
std::optional<std::u16string> PlainString(const RegistryValue& value) {
    const auto& data = value.data;
    if (value.type != regtype::Sz || data.size() < 2 || data.size() % 2 != 0) return std::nullopt;
    std::u16string units;
    for (std::size_t i = 0; i < data.size(); i += 2) {
        units.push_back(static_cast<char16_t>(std::to_integer<unsigned>(data[i]) |
                                              (std::to_integer<unsigned>(data[i + 1]) << 8)));
    }
    if (units.back() != u'\0') return std::nullopt;
    units.pop_back();
    if (!IsWritableRegistryName(units)) return std::nullopt;
    return units;
}

void WriteHex(std::string& out, std::size_t lineStart, const RegistryValue& value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    if (value.type == regtype::Binary) {
        out += "hex:";
    } else {
        char type[16];
        auto [end, ec] = std::to_chars(type, type + sizeof type, value.type, 16);
        out += "hex(" + std::string(type, end) + "):";
    }
    for (std::size_t i = 0; i < value.data.size(); ++i) {
        const unsigned byte = std::to_integer<unsigned>(value.data[i]);
        out.push_back(kDigits[byte >> 4]);
        out.push_back(kDigits[byte & 15]);
        if (i + 1 < value.data.size()) {
            out.push_back(',');
            if (out.size() - lineStart >= kHexLineWidth) {
                out += "\\\n  ";
                lineStart = out.size() - 2;
            }
        }
    }
}

void WriteValue(std::string& out, std::u16string_view name, const RegistryValue& value) {
    const std::size_t lineStart = out.size();
    out += name.empty() ? std::string("@") : Quote(name);
    out.push_back('=');
    if (auto text = PlainString(value)) {
        out += Quote(*text);
    } else if (value.type == regtype::Dword && value.data.size() == 4) {
        char digits[9];
        std::uint32_t number = 0;
        for (int i = 3; i >= 0; --i) {
            number = (number << 8) |
                     std::to_integer<std::uint32_t>(value.data[static_cast<std::size_t>(i)]);
        }
        for (int i = 7; i >= 0; --i) {
            digits[7 - i] = "0123456789abcdef"[(number >> (4 * i)) & 15];
        }
        out += "dword:" + std::string(digits, 8);
    } else {
        WriteHex(out, lineStart, value);
    }
    out.push_back('\n');
}

} // namespace

bool IsWritableRegistryName(std::u16string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i];
        if (unit == u'\0' || unit == u'\n' || unit == u'\r') return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

Result<TextDocument> ParseRegedit4(std::string_view text) {
    if (text.size() > registry_limits::kMaxStoreFileBytes) {
        return std::unexpected(Error{EFBIG, "REGEDIT4: file larger than 64 MiB"});
    }
    return Parser(text).Run();
}

std::string WriteRegedit4(const TextDocument& document) {
    std::string out(kHeader);
    out.push_back('\n');
    for (const auto& [folded, key] : document.keys) {
        out += "\n[" + Utf16ToUtf8(JoinRegistryPath(key.path)) + "]\n";
        for (const auto& [name, value] : key.values) {
            WriteValue(out, name, value);
        }
    }
    return out;
}

} // namespace oxa::platform
