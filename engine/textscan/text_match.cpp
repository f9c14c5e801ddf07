#include "text_match.h"

#include "text_limits.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace oxa::engine::textscan {
namespace {

namespace rec = oxa::records;

enum class Kind { Script, Macro };

// The normalised text as the normaliser left it, every count kept within its buffer.
class TextView {
  public:
    explicit TextView(const TTextWork& text) : text_(text) {
        flatLength_ = std::clamp(rec::GetFlatLength(text), 0, kFlatCapacity);
        lineCount_ = std::clamp(rec::GetLineCount(text), 0, kMaxLines);
        for (int i = 0; i < OXA_TEXT_LINES; ++i)
            starts_[static_cast<std::size_t>(i)] = rec::GetLineStart(text, i);
        startsEnd_ = static_cast<std::size_t>(std::find(starts_.begin(), starts_.end(), 0) -
                                              starts_.begin());
        sorted_ = std::is_sorted(starts_.begin(),
                                 starts_.begin() + static_cast<std::ptrdiff_t>(startsEnd_));
    }

    std::int32_t FlatLength() const { return flatLength_; }
    std::int32_t LineCount() const { return lineCount_; }

    // The key of 1-based position p (1 <= p < FlatLength): its byte low, the next one high.
    std::uint16_t KeyAt(std::int32_t p) const {
        const std::uint8_t* flat = text_.FlatText;
        return static_cast<std::uint16_t>(flat[p - 1] | (flat[p] << 8));
    }

    // The 1-based line of position p: the first line start above p names it; a zero start
    // met first gives 1. Beyond every start: 500, outside the text.
    std::int32_t LineOf(std::int32_t p) const {
        if (p == 1) return 1;
        const auto end = starts_.begin() + static_cast<std::ptrdiff_t>(startsEnd_);
        if (sorted_) {
            const auto above = std::upper_bound(starts_.begin(), end, p);
            if (above != end) return static_cast<std::int32_t>(above - starts_.begin());
        } else {
            for (auto at = starts_.begin(); at != end; ++at)
                if (p < *at) return static_cast<std::int32_t>(at - starts_.begin());
        }
        return startsEnd_ < starts_.size() ? 1 : OXA_TEXT_LINES;
    }

    // Line n (1-based, 1..LineCount) with its length prefix; null when its buffer is missing
    // or its length is not one the normaliser writes.
    const std::uint8_t* Line(std::int32_t n) const {
        const std::uint8_t* line = rec::GetLine(text_, n - 1);
        if (line == nullptr) return nullptr;
        const std::int32_t length = LineLength(line);
        return length >= 0 && length <= kMaxLineBytes ? line : nullptr;
    }
    static std::int32_t LineLength(const std::uint8_t* line) {
        std::int32_t length;
        std::memcpy(&length, line - 4, 4);
        return length;
    }

  private:
    const TTextWork& text_;
    std::int32_t flatLength_ = 0;
    std::int32_t lineCount_ = 0;
    std::array<std::int32_t, OXA_TEXT_LINES> starts_{};
    std::size_t startsEnd_ = 0; // first zero start, or 500
    bool sorted_ = false;
};

enum class StringTest { Absent, Found, NotFound };

class RecordMatcher {
  public:
    RecordMatcher(const TextMatchData& data, const TextView& text, TAVEPos avePos)
        : data_(data), text_(text), avePos_(avePos) {}

    // Prepares the line filter of `line`, the line that group 1 starts on.
    void StartLine(std::int32_t line) {
        if (line == gramsLine_) return;
        gramsLine_ = line;
        const std::uint8_t* text =
            line >= 1 && line <= text_.LineCount() ? text_.Line(line) : nullptr;
        grams_.Fill(text, text == nullptr ? 0 : TextView::LineLength(text));
    }

    // False when the line filter rules the record's first string out of the line.
    bool FirstMayOccur(const GroupMember& member) const { return grams_.MayHold(member.firstGram); }

    bool Matches(const bases::TextRecord& record, std::int32_t line, Kind kind) const {
        const std::int32_t size1 =
            std::min<std::int32_t>(record.groupSize[0], bases::kMaxGroupStrings);
        if (text_.LineCount() < line + size1 - 1) return false;
        for (std::int32_t s = 0; s < size1; ++s) {
            const std::int32_t string = record.groups[0][static_cast<std::size_t>(s)];
            if (string == -1) continue;
            // The script scan met the key on this line: its first string must fit in it.
            const bool fitFirst = kind == Kind::Script && s == 0;
            if (!OccursIn(string, line + s, fitFirst)) return false;
        }
        return record.groupCount != 2 || SecondGroupFound(record);
    }

  private:
    bool SecondGroupFound(const bases::TextRecord& record) const {
        const std::int32_t size2 =
            std::min<std::int32_t>(record.groupSize[1], bases::kMaxGroupStrings);
        for (std::int32_t w = 1; w + size2 - 1 <= text_.LineCount(); ++w) {
            bool all = true;
            for (std::int32_t t = 0; t < size2 && all; ++t) {
                const std::int32_t string = record.groups[1][static_cast<std::size_t>(t)];
                all = string == -1 || OccursIn(string, w + t, false);
            }
            if (all) return true;
        }
        return false;
    }

    bool OccursIn(std::int32_t string, std::int32_t lineNumber, bool mustFit) const {
        const std::uint8_t* needle = data_.strings.At(string);
        const std::uint8_t* line = text_.Line(lineNumber);
        if (needle == nullptr || line == nullptr || avePos_ == nullptr) return false;
        if (mustFit && data_.strings.Length(string) > TextView::LineLength(line)) return false;
        return avePos_(needle, line) > 0;
    }

    const TextMatchData& data_;
    const TextView& text_;
    TAVEPos avePos_;
    LineGrams grams_;
    std::int32_t gramsLine_ = -1;
};

void Report(const TextMatchData& data, const bases::TextRecord& record, Kind kind,
            TScanObject& object) {
    object.Detection = 2;
    object.Curable = kind == Kind::Macro ? 1 : 0;
    std::memset(object.VirusName, 0, sizeof object.VirusName);
    const auto& names = data.tables.DetectionNames();
    if (record.nameIndex < 0 || static_cast<std::size_t>(record.nameIndex) >= names.size()) return;
    const bases::DetectionName& name = names[static_cast<std::size_t>(record.nameIndex)];
    const std::size_t length =
        std::min({std::strlen(name.data()), kMaxRecordNameChars, sizeof object.VirusName - 1});
    std::memcpy(object.VirusName, name.data(), length);
}

} // namespace

void MatchScriptRecords(const TextMatchData& data, const TTextWork& work, TAVEPos avePos,
                        TScanObject& object) {
    const TextKeyIndex& index = data.scripts;
    if (index.empty()) return;
    const TextView text(work);
    if (text.FlatLength() <= 1 || text.LineCount() <= 0) return;
    RecordMatcher matcher(data, text, avePos);
    const auto& records = data.tables.Scripts().records;
    // tried[k] == run: entry k was tried on the current line. A new line starts a new run.
    std::vector<std::uint32_t> tried;
    std::uint32_t run = 1;
    std::int32_t lastLine = 0;
    for (std::int32_t p = 1; p < text.FlatLength(); ++p) {
        const std::int32_t entry = index.EntryOf(text.KeyAt(p));
        if (entry < 0) continue;
        if (tried.empty()) tried.assign(static_cast<std::size_t>(index.EntryCount()), 0);
        const std::int32_t line = text.LineOf(p);
        if (line != lastLine) {
            ++run;
            lastLine = line;
        }
        std::uint32_t& mark = tried[static_cast<std::size_t>(entry)];
        const bool take = mark != run;
        mark = run;
        if (line > kLastScriptLine) return;
        if (!take || line <= 0 || line > kMaxLines) continue;
        matcher.StartLine(line);
        for (const GroupMember& member : index.Group(entry)) {
            if (!matcher.FirstMayOccur(member)) continue;
            const bases::TextRecord& record = records[static_cast<std::size_t>(member.record)];
            if (matcher.Matches(record, line, Kind::Script)) {
                Report(data, record, Kind::Script, object);
                return;
            }
        }
    }
}

void MatchMacroRecords(const TextMatchData& data, const TTextWork& work, TAVEPos avePos,
                       TScanObject& object) {
    const TextKeyIndex& index = data.macros;
    if (index.empty()) return;
    const TextView text(work);
    if (text.FlatLength() <= 1 || text.LineCount() <= 0) return;
    RecordMatcher matcher(data, text, avePos);
    const auto& records = data.tables.Macros().records;
    for (std::int32_t p = 1; p < text.FlatLength(); ++p) {
        const std::int32_t entry = index.EntryOf(text.KeyAt(p));
        if (entry < 0) continue;
        const std::int32_t line = text.LineOf(p);
        if (line <= 0 || line > kMaxLines) continue;
        matcher.StartLine(line);
        for (const GroupMember& member : index.Group(entry)) {
            if (!matcher.FirstMayOccur(member)) continue;
            const bases::TextRecord& record = records[static_cast<std::size_t>(member.record)];
            if (matcher.Matches(record, line, Kind::Macro)) {
                Report(data, record, Kind::Macro, object);
                return;
            }
        }
    }
}

} // namespace oxa::engine::textscan
