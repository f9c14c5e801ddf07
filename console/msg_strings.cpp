// Path shortening. A result line is the object's text followed by its status; when the two
// do not fit the console's width, the text is shortened:
//  1. The name (after the last '/' or '\') is kept whole. The folder before it loses its
//     deepest parts one at a time, each cut made just before the last separator ('/', '\'
//     or the " <" that opens a container marker in an inner object's name) that lies beyond
//     the third character, until folder + "/.../" + name fits. The cutting stops early when
//     the folder had at most one separator left, is 10 characters or shorter, or when a round
//     cut nothing (a folder such as "//verylongname/" has no separator it may cut at).
//  2. When even that does not fit, the text keeps two thirds of the room from its start and
//     one third from its end, joined by " ... ".
// The room never goes below zero, however long the status.
#include "msg_strings.h"

#include "concat.h"
#include "display_text.h"
#include "oxa/client/engine_binding.h"

#include <algorithm>
#include <array>

namespace oxa::console {
namespace {

constexpr std::string_view kSeparatorLine = "  ---------------------------------------------";

constexpr std::array<std::string_view, 21> kHelpLines{
    "KVCMD path [parameters]",
    "Parametres list:",
    " Objects for scanning:",
    "  /r,  /registry     - scan registry for malware keys",
    "  /m,  /memory       - scan processes in memory",
    "  /f,  /files        - scan all files",
    "  /p,  /prog         - scan only program files (default)",
    "  /a,  /arc          - scan inside archives",
    "  /q,  /quarantine   - quarantine potential rootkits",
    "  /R,  /norecurse    - do not recurse at folder",
    " Action for infected files (skip it's if you want only scan files):",
    "  /c,  /cure         - cure infected files",
    "  /d,  /del          - delete infected files",
    "  /F,  /fastdel      - fast delete infected files (without registry cleaning)",
    " Other interface and information options:",
    "  /L,  /logtxt       - create report file in TXT format",
    "  /A,  /ra           - append to report files",
    "  /o,  /ok           - show all files",
    "  /C,  /nocolor      - disable color output in console",
    "  /h,  /help         - this help screen",
    "  /v,  /virlist      - show names of all detected viruses",
};

constexpr std::string_view kShortenedFolder = "...";
constexpr std::string_view kCutMiddle = " ... ";

std::string_view ActionTag(int actionState) {
    switch (actionState) {
    case OXA_ACTION_STATE_CURED:
        return " [CURED]";
    case OXA_ACTION_STATE_DELETED:
        return " [DELETED]";
    case OXA_ACTION_STATE_DELETE_AT_REBOOT:
        return " [REBOOT FOR DELETE]";
    case OXA_ACTION_STATE_QUARANTINED:
        return " [QUARANTINED]";
    case kActionStateIncurable:
        return " [INCURABLE]";
    default:
        return "";
    }
}

bool IsHexDigit(char32_t c) {
    return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'F');
}

// The length of the display escape ("\\n", "\\xFF") that starts at `at`, 0 when none does.
std::size_t EscapeLength(std::u32string_view text, std::size_t at) {
    if (text[at] != U'\\' || at + 1 >= text.size()) return 0;
    const char32_t kind = text[at + 1];
    if (kind == U'n' || kind == U'r' || kind == U't') return 2;
    if (kind == U'x' && at + 3 < text.size() && IsHexDigit(text[at + 2]) &&
        IsHexDigit(text[at + 3]))
        return 4;
    return 0;
}

// A '/' or a '\\' that does not open an escape: "dir\\nclam.exe" is one name with a newline.
bool IsNameSeparator(std::u32string_view text, std::size_t at) {
    return text[at] == U'/' || (text[at] == U'\\' && EscapeLength(text, at) == 0);
}

// `at` moved back to the start of the escape it falls inside, if any.
std::size_t EscapeStartAtOrBefore(std::u32string_view text, std::size_t at) {
    for (std::size_t back = 1; back < 4 && back <= at; ++back) {
        const std::size_t length = EscapeLength(text, at - back);
        if (length > back) return at - back;
    }
    return at;
}

struct FolderSeparators {
    std::size_t count = 0;
    std::size_t last = std::u32string::npos;
};

// The separators among the folder's characters except its last one.
FolderSeparators FindSeparators(std::u32string_view folder) {
    FolderSeparators found;
    for (std::size_t i = 0; i + 1 < folder.size(); ++i) {
        if (IsNameSeparator(folder, i) || (folder[i] == U' ' && folder[i + 1] == U'<')) {
            ++found.count;
            found.last = i;
        }
    }
    return found;
}

// Step 2 of the method: the start and the end of the text around " ... ".
std::u32string CutMiddle(std::u32string_view text, std::size_t room) {
    const std::size_t tail = room / 3;
    const std::size_t head = 2 * tail + room % 3;
    // Neither cut splits an escape: the head ends before it, the tail starts after it.
    const std::size_t headEnd = EscapeStartAtOrBefore(text, std::min(head, text.size()));
    std::size_t tailStart = text.size() - std::min(tail, text.size());
    const std::size_t escape = EscapeStartAtOrBefore(text, tailStart);
    if (escape != tailStart) tailStart = escape + EscapeLength(text, escape);
    std::u32string shown(text.substr(0, headEnd));
    shown += DisplayChars(kCutMiddle);
    shown += text.substr(tailStart);
    return shown;
}

} // namespace

void PrintBanner(Console& console, const TEngineInfo& info) {
    const std::string version =
        Concat({"    OxaMotor version ", client::FormatEngineVersion(info.Version), ", ",
                std::to_string(info.RecordCount), " records"});
    console.WriteAndLog(kSeparatorLine, Colour::Grey, true);
    console.NewLine();
    console.WriteAndLog("    Fendrel console scaner v1.0 (i386)", Colour::Cyan, true);
    console.NewLine();
    console.WriteAndLog(version, Colour::Cyan, true);
    console.NewLine();
    console.WriteAndLog(kSeparatorLine, Colour::Grey, true);
    console.NewLine();
}

void PrintHelp(Console& console) {
    bool first = true;
    for (const std::string_view line : kHelpLines) {
        console.Write(line, Colour::Grey, first);
        console.NewLine();
        first = false;
    }
}

namespace {

std::int32_t VirListCallBack(void* user, const char* name) {
    auto& console = *static_cast<Console*>(user);
    console.WriteAndLog(DisplayText(std::string_view(name ? name : "")));
    console.NewLine();
    return 0; // the whole list, always
}

} // namespace

void PrintVirusList(Console& console, const client::Engine& engine) {
    console.WriteAndLog(" Generating list if viruses, detected by OxaMotor:", Colour::Grey, true);
    console.NewLine();
    console.NewLineAndLog();
    (void)engine.VirList(&console, &VirListCallBack);
}

std::string ResultStatus(int code, std::string_view virusName, int actionState) {
    const std::string name = DisplayText(virusName);
    std::string status;
    // Not scanned is never clean: the line says so, with the reason when there is one.
    if (code < 0) return name.empty() ? " - Error !" : Concat({" - Error ! ", name});
    switch (code) {
    case OXA_SCAN_CLEAN:
        status = " - Ok";
        break;
    case OXA_SCAN_SUSPICIOUS:
        status = Concat({" - Suspicious ", name});
        break;
    case OXA_SCAN_INFECTED:
        status = Concat({" - Infected ", name});
        break;
    default:
        return "";
    }
    status += ActionTag(actionState);
    return status;
}

Colour ResultColour(int code) {
    if (code < 0) return Colour::Magenta;
    switch (code) {
    case OXA_SCAN_CLEAN:
        return Colour::Green;
    case OXA_SCAN_SUSPICIOUS:
        return Colour::Yellow;
    case OXA_SCAN_INFECTED:
        return Colour::Red;
    default:
        return Colour::Grey;
    }
}

std::u32string ShortenToFit(std::u32string_view text, int width, std::size_t statusLength) {
    const auto room = [&](std::size_t less) {
        const long long left = static_cast<long long>(width) -
                               static_cast<long long>(statusLength) - static_cast<long long>(less);
        return static_cast<std::size_t>(std::max(0LL, left));
    };
    const std::size_t available = room(0);
    if (text.size() <= available) return std::u32string(text);

    std::size_t nameStart = 0;
    char32_t separator = U'/';
    for (std::size_t i = text.size(); i > 0; --i) {
        if (IsNameSeparator(text, i - 1)) {
            nameStart = i;
            separator = text[i - 1];
            break;
        }
    }
    const std::u32string_view name = text.substr(nameStart);
    std::u32string_view folder = text.substr(0, nameStart);
    const std::size_t marker = kShortenedFolder.size() + 2;
    for (;;) {
        const FolderSeparators found = FindSeparators(folder);
        // A separator within the first three characters is the root ("/", "C:\"): kept.
        const bool cut = found.last != std::u32string::npos && found.last >= 3;
        if (cut) folder = folder.substr(0, found.last);
        if (folder.size() + name.size() + marker <= available) {
            std::u32string shown(folder);
            shown += separator;
            shown += DisplayChars(kShortenedFolder);
            shown += separator;
            shown += name;
            return shown;
        }
        if (!cut || found.count <= 1 || folder.size() <= 10) break;
    }
    return CutMiddle(text, room(kCutMiddle.size()));
}

void PrintScanResult(Console& console, std::string_view text, int code, std::string_view virusName,
                     bool progress, int actionState) {
    std::string status = ResultStatus(code, virusName, actionState);
    if (console.log().enabled() && (code != OXA_SCAN_CLEAN || !progress)) {
        console.log().AppendLine(Concat({text, "\t", status}));
    }
    const bool transient = code == OXA_SCAN_CLEAN && progress;
    if (transient) {
        if (!console.terminal()) return; // no progress lines in redirected output
        status.clear();
    }
    const std::u32string chars = DisplayChars(text);
    // Saved or piped output has no line width, and its reader needs the whole name to act on.
    const std::u32string shown =
        console.terminal() ? ShortenToFit(chars, console.width(), DisplayChars(status).size())
                           : chars;
    if (progress) console.ClearLine();
    console.Write(ToUtf8(shown));
    if (status.empty()) return;
    console.Write(status, ResultColour(code), true);
    console.NewLine();
}

} // namespace oxa::console
