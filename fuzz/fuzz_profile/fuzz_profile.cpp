// The settings file's profile reader and the stored date text. Beyond not crashing:
//   - a document written out and read again writes out the same text;
//   - a value set into any document reads back as set (line breaks turned into blanks);
//   - a date the text reader accepts formats to a text that reads back to the same date.
#include "../common/guarded_copy.h"
#include "core/date_time.h"
#include "core/profile_document.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {
constexpr std::size_t kMaxInput = 1 << 16;
constexpr std::size_t kMaxValue = 64;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return -1;
    const oxa::fuzz::GuardedCopy copy({data, size});
    if (!copy.ok()) return 0;
    const std::string_view text(reinterpret_cast<const char*>(copy.bytes().data()), size);

    using oxa::gui::ProfileDocument;
    auto document = ProfileDocument::Parse(text);
    const std::string written = document.Text();
    if (ProfileDocument::Parse(written).Text() != written) std::abort();

    std::string value(text.substr(0, kMaxValue));
    document.Set("Update params", "ProxyPassword", value);
    for (char& c : value) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    if (ProfileDocument::Parse(document.Text()).Get("update PARAMS", "proxypassword") != value)
        std::abort();

    const double date = oxa::gui::SettingTextToDate(text);
    if (date != 0 && oxa::gui::SettingTextToDate(oxa::gui::DateToSettingText(date)) != date)
        std::abort();
    return 0;
}
