#include "var_params.h"

#include <array>

namespace oxa::console {
namespace {

using Apply = void (*)(CommandLine&);

// One row per switch: the case-sensitive short name, the long name (matched against the
// parameter in upper case) and what it sets. Every matching row applies, in this order.
struct SwitchRow {
    std::string_view shortName;
    std::string_view longName;
    Apply apply;
};

constexpr std::array kSwitchTable{
    SwitchRow{"r", "REGISTRY", [](CommandLine& c) { c.switches.scanRegistry = true; }},
    SwitchRow{"f", "FILES", [](CommandLine& c) { c.switches.allFiles = true; }},
    SwitchRow{"p", "PROG", [](CommandLine& c) { c.switches.allFiles = false; }},
    SwitchRow{"m", "MEMORY", [](CommandLine& c) { c.switches.scanMemory = true; }},
    SwitchRow{"a", "ARC", [](CommandLine& c) { c.switches.archives = true; }},
    SwitchRow{"q", "QUARANTINE", [](CommandLine& c) { c.switches.quarantine = true; }},
    SwitchRow{"R", "NORECURSE", [](CommandLine& c) { c.switches.noRecurse = true; }},
    SwitchRow{"c", "CURE", [](CommandLine& c) { c.switches.cure = true; }},
    SwitchRow{"d", "DEL", [](CommandLine& c) { c.switches.deleteFiles = true; }},
    SwitchRow{"F", "FASTDEL",
              [](CommandLine& c) { c.switches.deleteFiles = c.switches.fastDelete = true; }},
    SwitchRow{"L", "LOGTXT", [](CommandLine& c) { c.switches.logTxt = true; }},
    SwitchRow{"A", "RA", [](CommandLine& c) { c.switches.appendLog = true; }},
    SwitchRow{"o", "OK", [](CommandLine& c) { c.switches.printOk = true; }},
    SwitchRow{"C", "NOCOLOR", [](CommandLine& c) { c.switches.colourOutput = false; }},
    SwitchRow{"h", "HELP", [](CommandLine& c) { c.help = true; }},
    SwitchRow{"?", "", [](CommandLine& c) { c.help = true; }},
    SwitchRow{"v", "VIRLIST", [](CommandLine& c) { c.virList = true; }},
};

std::string AsciiUpper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool Matches(const SwitchRow& row, std::string_view name, std::string_view upperName) {
    return name == row.shortName || (!row.longName.empty() && upperName == row.longName);
}

// Applies every row that `name` matches; answers whether any did.
bool ApplySwitch(std::string_view name, CommandLine& line) {
    const std::string upper = AsciiUpper(name);
    bool matched = false;
    for (const SwitchRow& row : kSwitchTable) {
        if (!Matches(row, name, upper)) continue;
        row.apply(line);
        matched = true;
    }
    return matched;
}

} // namespace

bool IsSwitchName(std::string_view name) {
    const std::string upper = AsciiUpper(name);
    for (const SwitchRow& row : kSwitchTable) {
        if (Matches(row, name, upper)) return true;
    }
    return false;
}

CommandLine ParseCommandLine(std::span<const std::string_view> params) {
    CommandLine line;
    if (params.empty()) {
        line.help = true;
        return line;
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
        const std::string_view param = params[i];
        const bool dashSwitch = param.starts_with('-');
        const bool slashSwitch = param.starts_with('/') && IsSwitchName(param.substr(1));
        if (!dashSwitch && !slashSwitch) {
            if (i == 0) line.targetPath = std::string(param);
            continue;
        }
        ApplySwitch(param.substr(1), line);
    }
    return line;
}

std::string LogPath(std::string_view programFolder) {
    return std::string(programFolder) + "kvcmd.log";
}

} // namespace oxa::console
