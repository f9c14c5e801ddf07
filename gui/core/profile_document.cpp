/*
 * Keeps an INI-style text as a list of lines and edits single lines, so comments, blank lines and
 * unknown content survive a change. Parse splits the text, and Text joins it again with CRLF after
 * every line, whatever the endings were. Get and Set share FindSection and FindKey, which parse
 * the lines afresh on each call, so there is no index to keep up to date.
 */
#include "profile_document.h"

namespace oxa::gui {

namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t";

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// Only A to Z are folded, independent of the locale; bytes of UTF-8 sequences compare exactly.
char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The section name of a "[...]" line: up to the first ']' (or the line's end), trimmed.
std::optional<std::string_view> SectionName(std::string_view line) {
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() != '[') return std::nullopt;
    std::string_view name = trimmed.substr(1);
    // Text after the bracket is ignored: "[ Main ] x" and "[Main" both give "Main".
    if (const auto close = name.find(']'); close != std::string_view::npos)
        name = name.substr(0, close);
    return Trim(name);
}

// Both views point into the parsed line, so they are valid only while that string is unchanged.
struct KeyLine {
    std::string_view key;
    std::string_view value;
};

// "Key=Value"; comments (';') and lines without '=' are no key lines.
std::optional<KeyLine> ParseKeyLine(std::string_view line) {
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '[') return std::nullopt;
    const auto equals = trimmed.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    // The first '=' splits the line, so "a=b=c" has key "a" and value "b=c".
    return KeyLine{Trim(trimmed.substr(0, equals)), Trim(trimmed.substr(equals + 1))};
}

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

bool QuotedPair(std::string_view value) {
    // The size test keeps a lone quote from counting as both ends of a pair.
    return value.size() >= 2 && IsQuote(value.front()) && value.front() == value.back();
}

std::string_view Unquote(std::string_view value) {
    return QuotedPair(value) ? value.substr(1, value.size() - 2) : value;
}

// The stored form of `value`: one line, and read back exactly as given.
std::string StoredValue(std::string_view value) {
    std::string stored(value);
    // Line breaks are replaced before the blank test below, since a trailing one becomes a blank
    // that needs quotes: "x" plus a newline is stored as "x " within quotes.
    for (char& c : stored) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    // Reading trims blanks and strips one pair of quotes, so values that would lose either get an
    // extra pair around them.
    if (Trim(stored) != stored || QuotedPair(stored)) stored = '"' + stored + '"';
    return stored;
}

} // namespace

bool ProfileNamesEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

ProfileDocument ProfileDocument::Parse(std::string_view text) {
    ProfileDocument document;
    // Removed so that a section header on the first line is recognised; Text puts it back.
    if (text.starts_with(kUtf8ByteOrderMark)) {
        document.byteOrderMark_ = kUtf8ByteOrderMark;
        text.remove_prefix(kUtf8ByteOrderMark.size());
    }
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline is kept, and a final newline adds no empty line.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        document.lines_.emplace_back(line);
    }
    return document;
}

// The first section with the name wins; its span ends before the next header or at the end of the
// document.
std::optional<ProfileDocument::Span> ProfileDocument::FindSection(std::string_view section) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const auto name = SectionName(lines_[i]);
        if (!name || !ProfileNamesEqual(*name, section)) continue;
        std::size_t end = i + 1;
        while (end < lines_.size() && !SectionName(lines_[end]))
            ++end;
        return Span{i, end};
    }
    return std::nullopt;
}

std::optional<std::size_t> ProfileDocument::FindKey(const Span& span, std::string_view key) const {
    for (std::size_t i = span.header + 1; i < span.end; ++i) {
        const auto parsed = ParseKeyLine(lines_[i]);
        if (parsed && ProfileNamesEqual(parsed->key, key)) return i;
    }
    return std::nullopt;
}

std::optional<std::string> ProfileDocument::Get(std::string_view section,
                                                std::string_view key) const {
    const auto span = FindSection(section);
    if (!span) return std::nullopt;
    const auto at = FindKey(*span, key);
    if (!at) return std::nullopt;
    // FindKey returns only lines that parse as key lines, so the result can be dereferenced
    // unchecked.
    return std::string(Unquote(ParseKeyLine(lines_[*at])->value));
}

void ProfileDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    const std::string stored = StoredValue(value);
    const auto span = FindSection(section);
    if (!span) {
        lines_.push_back("[" + std::string(section) + "]");
        lines_.push_back(std::string(key) + "=" + stored);
        return;
    }
    if (const auto at = FindKey(*span, key)) {
        // Keeps the key's spelling from the file, though not its indentation. The new string is
        // complete before the assignment replaces the line that the key view points into.
        lines_[*at] = std::string(ParseKeyLine(lines_[*at])->key) + "=" + stored;
        return;
    }
    // A new key goes after the section's last key line, ahead of trailing blanks or comments: with
    // the header at 3, keys at 4 and 5 and a blank at 6, it is inserted at 6. Without keys it
    // follows the header.
    std::size_t insertAt = span->header + 1;
    for (std::size_t i = span->header + 1; i < span->end; ++i) {
        if (ParseKeyLine(lines_[i])) insertAt = i + 1;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt),
                  std::string(key) + "=" + stored);
}

std::string ProfileDocument::Text() const {
    std::string text = byteOrderMark_;
    for (const auto& line : lines_) {
        text += line;
        text += "\r\n";
    }
    return text;
}

} // namespace oxa::gui
