// Every caption and message of the window program that exists in English and Russian: pair
// k holds the English text at position 2k and the Russian one at 2k + 1 of one table. Texts
// are UTF-8 and keep their blanks at either end (the tab captions are indented with them).
//
// SetLanguage puts the captions of one language onto the main window and the two option
// dialogs. It names each control by its component name and leaves the toolkit to a
// CaptionSink, so the order and the pair of every caption is tested without a display.
#pragma once

#include "core/settings.h"

#include <span>
#include <string_view>

namespace oxa::gui {

inline constexpr int kTextPairCount = 123;

// The text of `pair` in `language`; a language outside 0..1 reads as English, a pair
// outside 0..122 as "".
std::string_view Text(int pair, std::int32_t language);
std::string_view Text(int pair, Language language);
// The report always takes the English side.
inline std::string_view EnglishText(int pair) {
    return Text(pair, Language::English);
}

// Pair numbers other parts use in their own texts.
namespace text_pair {
inline constexpr int kContinue = 31;
inline constexpr int kPause = 32;
inline constexpr int kDownloadingFile = 55;
inline constexpr int kKb = 56;
inline constexpr int kFrom = 57;
inline constexpr int kTotallyDownloaded = 58;
inline constexpr int kNotAvailable = 63;
inline constexpr int kNoData = 64;
inline constexpr int kNoInfectedFound = 65;
inline constexpr int kSuspiciousFound = 66;
inline constexpr int kInfectedFound = 67;
inline constexpr int kClean = 68;
inline constexpr int kEngine = 69;
inline constexpr int kBases = 70;
inline constexpr int kGui = 71;
inline constexpr int kFileTypesFirst = 78; // 78..81 by FileTypes 0..3
inline constexpr int kActionsFirst = 98;   // 98..102 by ActionForInfected 0..4
inline constexpr int kFileName = 116;
inline constexpr int kFileStatus = 117;
inline constexpr int kAction = 118;
inline constexpr int kCured = 119;
inline constexpr int kDeleted = 120;
inline constexpr int kCloseQuestion = 121;
inline constexpr int kLastUpdatesInstalled = 122;
} // namespace text_pair

enum class Form { MainWindow, ScanOptions, UpdateOptions };

// What the window toolkit does with one caption. A form's own title is the component "".
class CaptionSink {
  public:
    virtual ~CaptionSink() = default;
    virtual void SetCaption(Form form, std::string_view component, std::string_view text) = 0;
    // Replaces a list's entries; the list keeps its selected index.
    virtual void SetItems(Form form, std::string_view component,
                          std::span<const std::string_view> items) = 0;
};

// Every caption in the fixed order; the pause button shows "Continue" while a scan is
// paused and "Pause" otherwise.
void SetLanguage(Language language, bool scanPaused, CaptionSink& sink);

} // namespace oxa::gui
