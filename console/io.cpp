#include "io.h"

#include "concat.h"
#include "console_limits.h"
#include "display_text.h"

#include <array>

namespace oxa::console {
namespace {

constexpr int kIntensity = 8;
constexpr std::string_view kSgrReset = "\x1b[0m";

// Colour index -> console attribute: grey, red, green, blue, yellow, cyan, magenta.
constexpr std::array<int, 7> kAttributes{7, 4, 2, 1, 6, 3, 5};

} // namespace

int ConsoleAttribute(Colour colour, bool bright) {
    const auto index = static_cast<std::size_t>(colour);
    const int attribute = index < kAttributes.size() ? kAttributes[index] : kAttributes[0];
    return bright ? attribute | kIntensity : attribute;
}

std::string SgrForAttribute(int attribute) {
    // The console's colour bits are blue, green, red from bit 0; ANSI numbers its colours
    // red, green, blue from bit 0.
    const int ansi = ((attribute & 4) ? 1 : 0) | (attribute & 2) | ((attribute & 1) ? 4 : 0);
    const int base = (attribute & kIntensity) ? 90 : 30;
    return Concat({"\x1b[", std::to_string(base + ansi), "m"});
}

int ConsoleWidthFor(bool colourOutput, const TerminalInfo& terminal) {
    if (!colourOutput) return limits::kDefaultWidth;
    const int columns =
        terminal.isTerminal && terminal.columns > 0 ? terminal.columns : limits::kDefaultWidth + 1;
    return columns >= limits::kMinMeasuredWidth ? columns - 1 : limits::kDefaultWidth;
}

Console::Console(std::FILE* out, bool colourOutput, TerminalInfo terminal, const ReportLog& log)
    : out_(out), terminal_(terminal), colour_(colourOutput && terminal.isTerminal),
      width_(ConsoleWidthFor(colourOutput, terminal)), log_(log) {}

void Console::Emit(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), out_);
}

void Console::Write(std::string_view text, Colour colour, bool bright) {
    std::u32string chars = DisplayChars(text);
    // The cut keeps one absurd name from flooding a terminal; redirected output keeps it whole.
    if (terminal_.isTerminal && chars.size() > limits::kMaxWriteChars)
        chars.resize(limits::kMaxWriteChars);
    if (colour_) Emit(SgrForAttribute(ConsoleAttribute(colour, bright)));
    Emit(ToUtf8(chars));
    if (colour_) Emit(kSgrReset);
    std::fflush(out_);
}

void Console::NewLine() {
    Emit("\n");
    std::fflush(out_);
}

void Console::ClearLine() {
    if (!terminal_.isTerminal) return;
    std::string blanks = "\r";
    blanks.append(static_cast<std::size_t>(width_), ' ');
    blanks += '\r';
    Emit(blanks);
    std::fflush(out_);
}

void Console::WriteAndLog(std::string_view text, Colour colour, bool bright) {
    Write(text, colour, bright);
    log_.AppendLine(text);
}

void Console::NewLineAndLog() {
    NewLine();
    log_.AppendLine("");
}

} // namespace oxa::console
