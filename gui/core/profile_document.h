// A Windows profile file ("[Section]" lines and "Key=Value" lines) held as its lines and
// edited the way the Windows profile functions edit one, so that a settings file a user or
// another tool touched keeps everything we do not own:
//   - sections and keys compare without regard to ASCII case; the first match wins;
//   - a key that exists is rewritten in place, keeping its stored spelling; a new key goes
//     after the last key of its section, a new section at the end of the file;
//   - comments, blank lines, keys before the first section and lines we cannot parse stay
//     as they were, byte for byte;
//   - LF and CR LF are read, CR LF is written.
// Reading trims blanks around keys and values and removes one pair of matching quotes
// around a value. Set() therefore quotes a value that reading would otherwise change, and
// turns line breaks into blanks, so that no value can add lines to the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oxa::gui {

class ProfileDocument {
  public:
    static ProfileDocument Parse(std::string_view text);

    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    void Set(std::string_view section, std::string_view key, std::string_view value);

    std::string Text() const; // every line ends in CR LF

  private:
    struct Span {
        std::size_t header = 0; // index of the "[...]" line
        std::size_t end = 0;    // one past the section's last line
    };
    std::optional<Span> FindSection(std::string_view section) const;
    std::optional<std::size_t> FindKey(const Span& span, std::string_view key) const;

    std::string byteOrderMark_;
    std::vector<std::string> lines_; // without their line ends
};

// Names compared as the profile functions compare them: ASCII letters without case.
bool ProfileNamesEqual(std::string_view a, std::string_view b);

} // namespace oxa::gui
