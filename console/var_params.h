// The console scanner's switches, their defaults and the command-line parser.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace oxa::console {

struct Switches {
    bool scanRegistry = false;
    bool allFiles = false; // false: program files only (and archives with `archives`)
    bool scanMemory = false;
    bool archives = false;
    bool quarantine = false;
    bool noRecurse = false;
    bool cure = false;
    bool deleteFiles = false;
    bool fastDelete = false; // the program deletes detected files itself
    bool logTxt = false;
    bool appendLog = false;
    bool printOk = false;
    bool colourOutput = true;
};

struct CommandLine {
    Switches switches;
    bool help = false;
    bool virList = false;
    std::string targetPath; // empty: no folder to scan
};

// `params` are the arguments after the program name. Never fails and prints nothing.
//
// A parameter starting with '-' is always a switch. One starting with '/' is a switch only
// when the rest is a switch name; otherwise it is a path (absolute paths start with '/'). Only
// the first parameter can be the target path; later ones that are no switch are ignored, as
// are unknown switches. Switches apply from left to right, so a later one wins.
CommandLine ParseCommandLine(std::span<const std::string_view> params);

// True when `name` (a parameter without its first character) names a switch.
bool IsSwitchName(std::string_view name);

// The log file beside the program; `programFolder` ends in '/'.
std::string LogPath(std::string_view programFolder);

} // namespace oxa::console
