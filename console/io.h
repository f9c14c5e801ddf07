// The console layer: every text the program shows goes through here, and with the log on,
// the lines meant for the log are mirrored into it.
//
// Colour is written as ANSI SGR sequences, only when colour output is on and standard output
// is a terminal; redirected output is plain text. A progress line (a clean object shown while
// the scan goes on, then overwritten) is a terminal feature too: when the output is not a
// terminal, clearing the line writes nothing and progress texts are left out. Width and
// shortening are terminal features as well: redirected output holds whole texts.
#pragma once

#include "log_strings.h"
#include "oxa/platform/file.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace oxa::console {

// The seven colour indexes the texts use.
enum class Colour { Grey = 0, Red, Green, Blue, Yellow, Cyan, Magenta };

// The console text attribute of a colour index (bit 0 blue, 1 green, 2 red, 3 intensity).
int ConsoleAttribute(Colour colour, bool bright);
// The SGR sequence that selects the attribute's foreground colour, such as "\x1b[91m".
std::string SgrForAttribute(int attribute);

using platform::ProbeTerminal;
using platform::TerminalInfo;

// The usable width: the terminal's columns less one when colour output is on and the
// terminal has at least 60 columns; 79 otherwise.
int ConsoleWidthFor(bool colourOutput, const TerminalInfo& terminal);

class Console {
  public:
    Console(std::FILE* out, bool colourOutput, TerminalInfo terminal, const ReportLog& log);

    int width() const { return width_; }
    bool terminal() const { return terminal_.isTerminal; }
    bool colour() const { return colour_; }

    // Writes `text` as display text (see display_text.h); on a terminal at most 254
    // characters of it.
    void Write(std::string_view text, Colour colour = Colour::Grey, bool bright = false);
    void NewLine();
    void ClearLine();
    // Write, then the same text as one line of the log.
    void WriteAndLog(std::string_view text, Colour colour = Colour::Grey, bool bright = false);
    // NewLine, then an empty line in the log.
    void NewLineAndLog();

    const ReportLog& log() const { return log_; }

  private:
    void Emit(std::string_view bytes);

    std::FILE* out_;
    TerminalInfo terminal_;
    bool colour_;
    int width_;
    const ReportLog& log_;
};

} // namespace oxa::console
