// Fixtures of the script and macro tests: base tables compiled from base source text, a text
// work block with its line buffers, a zeroed scan object, and the service table slots the
// scanners use, bound to the real primitives.
#pragma once

#include "base_source.h"
#include "bases/base_tables.h"
#include "bases/payload_parsers.h"
#include "bases/text_sort.h"
#include "filter_text.h"
#include "forms_search.h"
#include "oxa/scan_records.h"
#include "oxa/services.h"
#include "oxa/test/primitive_services.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace oxa::engine::textscan::testing {

// Tables from base source text (bases/README.md), sorted as the loader sorts them. One
// payload is made per record keyword, in the order the keywords first appear.
inline std::unique_ptr<bases::BaseTables> TablesFrom(std::string_view source) {
    std::vector<std::pair<std::string, std::string>> sources; // keyword, its lines
    std::size_t at = 0;
    while (at < source.size()) {
        std::size_t end = source.find('\n', at);
        if (end == std::string_view::npos) end = source.size();
        const std::string line(source.substr(at, end - at));
        at = end + 1;
        const std::string keyword = line.substr(0, line.find(' '));
        auto found = std::find_if(sources.begin(), sources.end(),
                                  [&](const auto& s) { return s.first == keyword; });
        if (found == sources.end()) found = sources.insert(sources.end(), {keyword, ""});
        found->second += line + "\n";
    }
    auto tables = std::make_unique<bases::BaseTables>();
    for (const auto& [keyword, text] : sources) {
        auto parsed = oxabase::ParseBaseSource(text, ".");
        if (!parsed) throw std::runtime_error(parsed.error());
        if (auto loaded = bases::ParsePayload(oxabase::EncodePayload(*parsed), *tables); !loaded)
            throw std::runtime_error(loaded.error());
    }
    bases::SortTextTables(*tables);
    return tables;
}

// A handle's text work block: the line buffers get 4 length bytes and room for 255
// characters and a zero, as AVEInit gives them.
class TextBlock {
  public:
    TextBlock() : work_(std::make_unique<TTextWork>()), storage_(OXA_TEXT_LINES * kSlot, 0) {
        std::memset(work_.get(), 0, sizeof(TTextWork));
        for (int k = 0; k < OXA_TEXT_LINES; ++k)
            records::SetLine(*work_, k, storage_.data() + k * kSlot + 4);
    }
    TTextWork& work() { return *work_; }
    // Normalises `text` with the real normaliser.
    void Fill(std::string_view text) {
        auto& w = *work_;
        std::int32_t count = 0;
        std::int32_t flat = 0;
        std::vector<std::uint8_t*> lines(OXA_TEXT_LINES);
        std::vector<std::int32_t> starts(OXA_TEXT_LINES);
        for (int k = 0; k < OXA_TEXT_LINES; ++k)
            lines[k] = records::GetLine(w, k);
        hal::FilterTextGeneric(w.FlatText, reinterpret_cast<const std::uint8_t*>(text.data()),
                               starts.data(), lines.data(), &count, &flat,
                               static_cast<std::uint32_t>(text.size()), OXA_TEXT_FLAT_SIZE);
        for (int k = 0; k < OXA_TEXT_LINES; ++k)
            records::SetLineStart(w, k, starts[k]);
        records::SetLineCount(w, count);
        records::SetFlatLength(w, flat);
    }

  private:
    static constexpr std::size_t kSlot = 4 + 256;
    std::unique_ptr<TTextWork> work_;
    std::vector<std::uint8_t> storage_;
};

// A zeroed scan object whose head holds `text` (FileSize and HeadLength its length).
inline std::unique_ptr<TScanObject> ObjectWith(std::string_view text) {
    auto object = std::make_unique<TScanObject>();
    std::memset(object.get(), 0, sizeof(TScanObject));
    const std::size_t head = std::min<std::size_t>(text.size(), 2 * OXA_WINDOW_SIZE);
    std::memcpy(reinterpret_cast<std::uint8_t*>(object.get()) +
                    offsetof(TScanObject, ObjectWindow1),
                text.data(), head);
    records::SetFileSize(*object, static_cast<std::int64_t>(text.size()));
    records::SetHeadLength(*object, static_cast<std::int32_t>(head));
    return object;
}

inline std::string NameOf(const TScanObject& object) {
    return std::string(object.VirusName, strnlen(object.VirusName, sizeof object.VirusName));
}

// The service slots of the script scan, bound to the primitives' generic forms.
inline TEngineFunctions TextServices() {
    return oxa::test::PrimitiveServices();
}

} // namespace oxa::engine::textscan::testing
