#include "core/update_index.h"

#include "core/text_table.h"
#include "oxa/bytes/crc32.h"
#include "oxa/platform/file.h"
#include "oxa/platform/path.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace oxa::gui {
namespace {

constexpr std::size_t kMinLine = 5;
constexpr std::size_t kMaxName = 255;
constexpr std::uint64_t kSmallFile = 1'048'576;
constexpr std::uint64_t kChunk = 65'536;
constexpr std::uint64_t kChunkUnit = 16'384;

std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

template <class T> T NumberOr0(std::string_view field) {
    T value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    return error == std::errc() && end == field.data() + field.size() ? value : 0;
}

std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && line[at] == ' ')
            ++at;
        const std::size_t end = std::min(line.find(' ', at), line.size());
        if (end > at) fields.push_back(line.substr(at, end - at));
        at = end;
    }
    return fields;
}

} // namespace

UpdateIndex ParseUpdateIndex(std::string_view text) {
    text = text.substr(0, std::min(text.size(), kIndexReadLimit));
    UpdateIndex index;
    std::vector<std::string>* section = nullptr;
    const std::pair<std::string_view, std::vector<std::string>*> heads[] = {{"[Ver]", &index.ver},
                                                                            {"[Inf]", &index.inf},
                                                                            {"[Cmp]", &index.cmp},
                                                                            {"[Reg]", &index.reg},
                                                                            {"[Run]", &index.run}};
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string line(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
        std::erase(line, '\r');
        if (line.size() < kMinLine) continue;
        if (line == "[End]") {
            section = nullptr;
            continue;
        }
        if (line.starts_with('[')) {
            for (const auto& [head, lines] : heads)
                if (line == head) section = lines;
            continue;
        }
        if (section) section->push_back(std::move(line));
    }
    return index;
}

std::vector<CmpEntry> ParseCmpLines(std::span<const std::string> lines) {
    std::vector<CmpEntry> entries;
    for (const std::string& line : lines) {
        const std::vector<std::string_view> fields = Fields(line);
        CmpEntry entry;
        if (!fields.empty()) entry.kind = NumberOr0<std::int32_t>(fields[0]);
        if (fields.size() > 1) entry.name = std::string(fields[1].substr(0, kMaxName));
        if (fields.size() > 2) entry.size = NumberOr0<std::int32_t>(fields[2]);
        if (fields.size() > 3)
            entry.crc = static_cast<std::uint32_t>(NumberOr0<std::uint64_t>(fields[3]));
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::optional<std::string> IndexNamePath(std::string_view name) {
    std::string path = platform::NormalizeSeparators(name);
    if (path.empty() || path.front() == '/') return std::nullopt;
    if (path.size() >= 2 && path[1] == ':') return std::nullopt; // "C:..."
    std::string_view rest = path;
    while (true) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return path;
}

std::uint32_t IndexCrc32(std::span<const std::byte> bytes) {
    return bytes.empty() ? 0xFFFFFFFFu : bytes::Crc32Update(0, bytes);
}

Comparison CompareLocalFiles(const std::string& programFolder, std::vector<CmpEntry>& entries) {
    Comparison comparison;
    for (CmpEntry& entry : entries) {
        if (entry.name.empty()) continue;
        const auto relative = IndexNamePath(entry.name);
        if (!relative) {
            comparison.refused.push_back(entry.name);
            entry.state = FileState::Same; // never fetched, never installed
            continue;
        }
        const std::string local = programFolder + *relative;
        if (!platform::FileExists(local)) {
            entry.state = FileState::Missing;
        } else {
            const auto bytes = platform::ReadWholeFile(local, std::uint64_t{1} << 31);
            const bool same = bytes && entry.size >= 0 &&
                              bytes->size() == static_cast<std::uint64_t>(entry.size) &&
                              IndexCrc32(*bytes) == entry.crc;
            entry.state = same ? FileState::Same : FileState::Different;
        }
        if (entry.state == FileState::Same) continue;
        (entry.kind == 0   ? comparison.engine
         : entry.kind == 1 ? comparison.bases
                           : comparison.gui) = true;
        if (entry.size > 0) comparison.total += static_cast<std::uint64_t>(entry.size);
    }
    return comparison;
}

std::string AvailabilityText(const Comparison& comparison, std::int32_t language) {
    if (comparison.total == 0) return std::string(Text(text_pair::kLastUpdatesInstalled, language));
    std::string text = std::to_string(comparison.total >> 10) + " " +
                       std::string(Text(text_pair::kKb, language)) + " ";
    std::vector<std::string_view> parts;
    if (comparison.engine) parts.push_back(Text(text_pair::kEngine, language));
    if (comparison.bases) parts.push_back(Text(text_pair::kBases, language));
    if (comparison.gui) parts.push_back(Text(text_pair::kGui, language));
    if (!parts.empty()) {
        text += "(";
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0) text += ", ";
            text += parts[i];
        }
        text += ")";
    }
    return text;
}

std::optional<std::string> RemotePath(const CmpEntry& entry) {
    switch (entry.kind) {
    case 0:
    case 1:
        return "OxaMotor/" + entry.name;
    case 2:
        return "win32free1/" + entry.name;
    default:
        return std::nullopt;
    }
}

std::string DownloadItemName(int item) {
    char name[16];
    std::snprintf(name, sizeof name, "kvf%04X.tmp", static_cast<unsigned>(item) & 0xFFFFu);
    return name;
}

std::uint64_t RangeChunkSize(std::uint64_t expectedSize) {
    if (expectedSize <= kSmallFile) return kChunk;
    return expectedSize / 16 / kChunkUnit * kChunkUnit;
}

std::vector<std::string> ObsoleteBases(const std::string& programFolder,
                                       std::span<const CmpEntry> entries) {
    std::vector<std::string> listed;
    for (const CmpEntry& entry : entries)
        if (const auto path = IndexNamePath(entry.name)) listed.push_back(Upper(*path));
    std::vector<std::string> obsolete;
    for (const std::string_view prefix : {std::string_view("BASES/"), std::string_view()}) {
        const std::string folder = programFolder + std::string(prefix);
        const auto names = platform::FindFiles(folder, "*.av?");
        if (!names) continue;
        for (const std::string& name : *names) {
            if (std::ranges::find(listed, Upper(std::string(prefix) + name)) == listed.end())
                obsolete.push_back(folder + name);
        }
    }
    return obsolete;
}

} // namespace oxa::gui
