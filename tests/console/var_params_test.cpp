#include "var_params.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

using oxa::console::CommandLine;
using oxa::console::ParseCommandLine;

CommandLine Parse(std::vector<std::string_view> params) {
    return ParseCommandLine(params);
}

TEST(ParseCommandLine, NoParametersAskForHelp) {
    const CommandLine line = Parse({});
    EXPECT_TRUE(line.help);
    EXPECT_FALSE(line.virList);
    EXPECT_TRUE(line.targetPath.empty());
    EXPECT_TRUE(line.switches.colourOutput);
}

TEST(ParseCommandLine, OnlyTheFirstParameterIsThePath) {
    EXPECT_EQ(Parse({"data", "/a", "/c"}).targetPath, "data");
    const CommandLine late = Parse({"/a", "data"});
    EXPECT_TRUE(late.targetPath.empty());
    EXPECT_TRUE(late.switches.archives);
    EXPECT_EQ(Parse({"first", "second"}).targetPath, "first");
}

// A parameter starting with '/' is a switch only when the rest names one.
TEST(ParseCommandLine, SlashSwitchesAndAbsolutePaths) {
    EXPECT_EQ(Parse({"/usr/lib", "/r"}).targetPath, "/usr/lib");
    EXPECT_TRUE(Parse({"/usr/lib", "/r"}).switches.scanRegistry);
    EXPECT_EQ(Parse({"/"}).targetPath, "/");
    EXPECT_EQ(Parse({"/a/"}).targetPath, "/a/");
    EXPECT_TRUE(Parse({"/a"}).targetPath.empty());
    EXPECT_TRUE(Parse({"/x"}).targetPath == "/x"); // unknown after '/': a path
    EXPECT_TRUE(Parse({"-x"}).targetPath.empty()); // '-' always starts a switch
    EXPECT_TRUE(Parse({"data", "/usr"}).targetPath == "data");
}

TEST(ParseCommandLine, EachSwitchSetsItsVariable) {
    using oxa::console::Switches;
    struct Case {
        std::string_view param;
        bool Switches::*field;
        bool value;
    };
    const Case cases[] = {
        {"/r", &Switches::scanRegistry, true},  {"-REGISTRY", &Switches::scanRegistry, true},
        {"/f", &Switches::allFiles, true},      {"/files", &Switches::allFiles, true},
        {"/m", &Switches::scanMemory, true},    {"/Memory", &Switches::scanMemory, true},
        {"/a", &Switches::archives, true},      {"/arc", &Switches::archives, true},
        {"/q", &Switches::quarantine, true},    {"/quarantine", &Switches::quarantine, true},
        {"/R", &Switches::noRecurse, true},     {"/norecurse", &Switches::noRecurse, true},
        {"/c", &Switches::cure, true},          {"/cUrE", &Switches::cure, true},
        {"/d", &Switches::deleteFiles, true},   {"/del", &Switches::deleteFiles, true},
        {"/F", &Switches::fastDelete, true},    {"/fastdel", &Switches::deleteFiles, true},
        {"/L", &Switches::logTxt, true},        {"/logtxt", &Switches::logTxt, true},
        {"/A", &Switches::appendLog, true},     {"/ra", &Switches::appendLog, true},
        {"/o", &Switches::printOk, true},       {"/OK", &Switches::printOk, true},
        {"/C", &Switches::colourOutput, false}, {"/nocolor", &Switches::colourOutput, false},
    };
    for (const Case& c : cases) {
        const CommandLine line = Parse({c.param});
        EXPECT_EQ(line.switches.*(c.field), c.value) << c.param;
        EXPECT_TRUE(line.targetPath.empty()) << c.param;
        EXPECT_FALSE(line.help) << c.param;
    }
}

// Short names are case-sensitive: each pair is two different switches.
TEST(ParseCommandLine, ShortNamesDifferByCase) {
    EXPECT_FALSE(Parse({"/r"}).switches.noRecurse);
    EXPECT_FALSE(Parse({"/R"}).switches.scanRegistry);
    EXPECT_FALSE(Parse({"/f"}).switches.fastDelete);
    EXPECT_FALSE(Parse({"/F"}).switches.allFiles);
    EXPECT_FALSE(Parse({"/a"}).switches.appendLog);
    EXPECT_FALSE(Parse({"/A"}).switches.archives);
    EXPECT_TRUE(Parse({"/c"}).switches.colourOutput);
    EXPECT_FALSE(Parse({"/C"}).switches.cure);
    const CommandLine fast = Parse({"/F"});
    EXPECT_TRUE(fast.switches.deleteFiles && fast.switches.fastDelete);
    EXPECT_FALSE(Parse({"/d"}).switches.fastDelete);
}

TEST(ParseCommandLine, LaterSwitchesWin) {
    EXPECT_FALSE(Parse({"/f", "/p"}).switches.allFiles);
    EXPECT_TRUE(Parse({"/p", "/f"}).switches.allFiles);
    EXPECT_FALSE(Parse({"/PROG"}).switches.allFiles);
}

TEST(ParseCommandLine, HelpAndNameList) {
    for (const std::string_view help : {"/h", "/?", "-?", "/HELP", "/help"})
        EXPECT_TRUE(Parse({help}).help) << help;
    EXPECT_FALSE(Parse({"/H"}).help);
    const CommandLine list = Parse({"/v"});
    EXPECT_TRUE(list.virList);
    EXPECT_FALSE(list.help);
    EXPECT_TRUE(Parse({"/VirList"}).virList);
}

TEST(ParseCommandLine, UnknownSwitchesChangeNothing) {
    const CommandLine line = Parse({"data", "/x", "-zz", "/", "-"});
    EXPECT_EQ(line.targetPath, "data");
    const oxa::console::Switches defaults;
    EXPECT_EQ(std::memcmp(&line.switches, &defaults, sizeof defaults), 0);
    EXPECT_FALSE(line.help);
}

TEST(LogPath, BesideTheProgram) {
    EXPECT_EQ(oxa::console::LogPath("/opt/oxa/"), "/opt/oxa/kvcmd.log");
}

} // namespace
