// kvcmd as a user runs it, against the stand-in engine: whole outputs, the log, the actions
// on files, process images, the registry, terminals and odd file names.
#include "kvcmd_support.h"
#include "oxa/engine.h"
#include "oxa/platform/careful_write.h"
#include "oxa/platform/process.h"

#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using oxa::test::CommandRun;
using oxa::test::Product;
using oxa::test::ReadText;
using oxa::test::WithoutTimes;
using oxa::test::fs::exists;

// Whole-output tests compare this text byte for byte, so its spelling, spacing and indentation
// must match what the program prints. The names printed by the list test below are also three in
// number, like the records here.
const std::string kBanner = "  ---------------------------------------------\n"
                            "    Fendrel console scaner v1.0 (i386)\n"
                            "    OxaMotor version 0.1.0.16, 3 records\n"
                            "  ---------------------------------------------\n";

// The closing summary; the not-scanned count shows only when there is one.
std::string Summary(int folders, int files, int infected, int suspicious, int notScanned = 0) {
    // The text starts at the elapsed time already replaced by T, so the output compared with it
    // must first go through WithoutTimes. With notScanned left at 0 a comparison also proves that
    // the error line is absent, because the suspicious count must then be followed directly by the
    // closing blank line.
    return "          Elapsed time: T\n"
           "          Folders scaned:          " +
           std::to_string(folders) + "\n" +
           "          Files scaned:            " + std::to_string(files) + "\n" +
           "          Infected files found:    " + std::to_string(infected) + "\n" +
           "          Suspicious files found:  " + std::to_string(suspicious) + "\n" +
           (notScanned > 0
                ? "          Not scanned (errors):    " + std::to_string(notScanned) + "\n"
                : std::string()) +
           "\n";
}

// clean.exe, notes.txt (infected, but no program file), virus.com, sub/odd.dll,
// sub/pack.zip (a container), sub/deeper/x.exe.
void MakeTree(const Product& product) {
    // The expected counts in the tests follow from this tree. By default the four program files
    // count: clean.exe, virus.com, odd.dll and x.exe, in two folders, since the tree's own folder
    // is not counted. Scanning every file adds notes.txt and pack.zip for 6, and scanning archives
    // adds pack.zip and its two items to the default 4 for 7. A file added here changes the
    // numbers in each test that calls this.
    product.File("clean.exe", "nothing to see");
    product.File("notes.txt", "OXA-TEST-INFECTED");
    product.File("virus.com", "OXA-TEST-INFECTED");
    product.File("sub/odd.dll", "OXA-TEST-SUSPICIOUS");
    product.File("sub/pack.zip", "OXA-TEST-CONTAINER");
    product.File("sub/deeper/x.exe", "clean too");
}

// The program echoes its parameters as they were typed, joined by single spaces. Here args is
// appended as it stands, so it must begin with a space unless it is empty.
std::string Header(const Product& product, const std::string& args) {
    return kBanner + "\nCommand: " + product.program() + args + "\n\n";
}

// The expected text fixes the order too: the files of a folder come before those of its
// subfolders. Clean files are counted but get no line, which is why four files give only two
// lines. Findings alone leave the exit code at 0.
TEST(Kvcmd, DefaultScanWholeOutput) {
    Product product;
    MakeTree(product);
    const CommandRun run = product.Run({product.tree()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    const std::string t = product.tree();
    EXPECT_EQ(WithoutTimes(run.output), Header(product, " " + t) + t +
                                            "/virus.com - Infected Test.Infected\n" + t +
                                            "/sub/odd.dll - Suspicious Test.Suspicious\n"
                                            "\n\n" +
                                            Summary(2, 4, 1, 1));
    EXPECT_FALSE(exists(product.log())); // no log without /L
}

// Mixes the spellings a user may type: a slash or a dash before a switch, and a long name in
// capitals. The count of 8 is the tree's six files plus the two items of pack.zip. The infected
// count stays at 2, for notes.txt and virus.com, although dropper.exe is shown as infected.
TEST(Kvcmd, ShowAllArchivesAndAllFiles) {
    Product product;
    MakeTree(product);
    const std::string t = product.tree();
    const CommandRun run = product.Run({t, "/o", "-a", "/FILES"});
    EXPECT_EQ(run.status, 0);
    // /o: clean objects as finished lines and no progress line to clear at the end; /a:
    // the container's items through the item callback, counted as scanned but not as
    // infected files; /files: notes.txt too.
    EXPECT_EQ(WithoutTimes(run.output), Header(product, " " + t + " /o -a /FILES") + t +
                                            "/clean.exe - Ok\n" + t +
                                            "/notes.txt - Infected Test.Infected\n" + t +
                                            "/virus.com - Infected Test.Infected\n" + t +
                                            "/sub/odd.dll - Suspicious Test.Suspicious\n" + t +
                                            "/sub/pack.zip <ZIP> readme.txt - Ok\n" + t +
                                            "/sub/pack.zip <ZIP> dropper.exe - Infected "
                                            "Test.Inner\n" +
                                            t + "/sub/pack.zip - Ok\n" + t +
                                            "/sub/deeper/x.exe - Ok\n"
                                            "\n" +
                                            Summary(2, 8, 2, 1));
}

// One tree serves every case, because no case carries a switch that cures or deletes. A case that
// changed files would upset the counts of those after it.
TEST(Kvcmd, SwitchesSelectWhatIsScanned) {
    Product product;
    MakeTree(product);
    const std::string t = product.tree();
    struct Case {
        std::vector<std::string> args;
        std::string summary;
    };
    // The numbers are folders, files, infected and suspicious. With /R only clean.exe and
    // virus.com at the top are scanned, so 0 folders and 2 files; with /a the infected item inside
    // pack.zip leaves the infected count at 1. When the path comes second nothing is scanned, yet
    // the run still ends with code 0.
    const Case cases[] = {
        {{t, "/R"}, Summary(0, 2, 1, 0)},          // no subfolders
        {{t, "/f"}, Summary(2, 6, 2, 1)},          // every file
        {{t, "/f", "/p"}, Summary(2, 4, 1, 1)},    // a later /p wins
        {{t, "/p", "/f"}, Summary(2, 6, 2, 1)},    // a later /f wins
        {{t, "/a"}, Summary(2, 7, 1, 1)},          // archives: pack.zip and its two items
        {{"/a", t}, Summary(0, 0, 0, 0)},          // the path is not the first parameter
        {{t + "/virus.com"}, Summary(0, 1, 1, 0)}, // a file: that one file
        {{t + "/notes.txt"}, Summary(0, 1, 1, 0)}, // named, so whatever its extension
        {{t, "/x", "/recurse", "extra"}, Summary(2, 4, 1, 1)}, // ignored parameters
    };
    // Only the end of the output is compared, so the echoed command line and the findings may
    // differ from case to case.
    for (const Case& c : cases) {
        const CommandRun run = product.Run(c.args);
        EXPECT_EQ(run.status, 0);
        const std::string out = WithoutTimes(run.output);
        EXPECT_TRUE(out.ends_with(c.summary)) << c.args.back() << "\n" << out;
    }
}

// A target that cannot be scanned is never a clean run: one line on standard error and exit
// code 2, whatever else ran.
TEST(Kvcmd, MissingTargetFailsWithExitCodeTwo) {
    Product product;
    const std::string missing = product.tree() + "/missing";
    // The first element names its type so that the list's type can be deduced; the second is
    // converted to it. The second run adds a registry scan, which must not hide the missing
    // target.
    for (const auto& args : {std::vector<std::string>{missing}, {missing, "/r"}}) {
        const CommandRun run = product.Run(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.errors, "kvcmd: cannot scan " + missing + ": no such file or folder\n");
        // The summary is still printed after the error, with zeros throughout. Registry findings
        // do not enter the file counts, so the run with /r gives the same four zeros.
        EXPECT_TRUE(WithoutTimes(run.output).ends_with(Summary(0, 0, 0, 0))) << run.output;
    }
}

// Items the engine could not scan are shown with their reason and counted, and their
// container is not shown as clean.
TEST(Kvcmd, NotScannedItemsAreErrorsNeverOk) {
    Product product;
    const std::string t = product.tree();
    // The second marker adds an item, secret.exe, that the engine refuses. One such item yields
    // two errors, its own and that of the pack holding it, which is where the count of 2 below
    // comes from.
    const std::string pack = product.File("pack.zip", "OXA-TEST-CONTAINER OXA-TEST-REFUSED");
    // The /o run is the one that would print an Ok line for the pack if it were taken as clean;
    // the /p run, which is the default choice of files, proves that errors are shown without /o as
    // well. Each run replaces the log, so the log check reads the lines of its own pass.
    for (const char* shown : {"/o", "/p"}) {
        const CommandRun run = product.Run({t, "/a", shown, "/L"});
        EXPECT_EQ(run.status, 0);
        const std::string out = WithoutTimes(run.output);
        EXPECT_NE(out.find("\n" + pack + " <ZIP> secret.exe - Error ! not scanned: enciphered\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("\n" + pack + " - Error ! not scanned: some of its items\n"),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find(pack + " - Ok"), std::string::npos) << out;
        EXPECT_NE(out.find("Not scanned (errors):    2\n"), std::string::npos) << out;
        // In the log a tab stands between the name and the status, where the console has only a
        // space. The same holds for the other log checks in these tests.
        EXPECT_NE(ReadText(product.log())
                      .find(pack + " <ZIP> secret.exe\t - Error ! not scanned: enciphered\n"),
                  std::string::npos);
    }
}

// Run as an ordinary user: a folder and a file it cannot read each get an error line, the
// rest is scanned, and a target it cannot read fails the run.
TEST(Kvcmd, UnreadableEntriesGetErrorLines) {
    Product product;
    const std::string t = product.tree();
    product.File("virus.com", "OXA-TEST-INFECTED");
    const std::string secret = product.File("secret.exe", "OXA-TEST-INFECTED");
    product.File("closed/inner.exe", "OXA-TEST-INFECTED");
    namespace fs = std::filesystem;
    // The program may run under another user id below, so group and others need read and search
    // rights on the product folder to reach the program and the tree.
    fs::permissions(product.root(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
    // The rights are taken away only after inner.exe has been written, since nothing can be
    // created in a folder without them. Mode none shuts out the owner as well, so the test also
    // works when an ordinary user runs it.
    fs::permissions(secret, fs::perms::none);
    fs::permissions(t + "/closed", fs::perms::none);
    std::vector<std::string> asUser;
    // Root passes over file permissions, so a root test run would read both entries and see no
    // error. In that case setpriv starts the program with an unprivileged user and group id and no
    // supplementary groups; otherwise the prefix stays empty.
    if (geteuid() == 0)
        asUser = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    // Product::Run always puts the program first in the command, which leaves no room for the
    // prefix. This builds the command itself and therefore has to pass the product's environment
    // too.
    const auto run = [&](const std::string& target) {
        std::vector<std::string> argv = asUser;
        argv.push_back(product.program());
        argv.push_back(target);
        return oxa::test::Run({.argv = argv, .environment = product.Environment()});
    };
    const CommandRun tree = run(t);
    // The target itself could be read, so entries below it that could not be are reported and
    // counted without failing the run.
    EXPECT_EQ(tree.status, 0) << tree.errors;
    const std::string out = WithoutTimes(tree.output);
    EXPECT_NE(out.find(t + "/virus.com - Infected Test.Infected\n"), std::string::npos) << out;
    // The two reasons differ: the file gets the general words for a file that cannot be opened,
    // the folder gets the system's own message.
    EXPECT_NE(out.find(secret + " - Error ! not scanned: cannot open\n"), std::string::npos) << out;
    EXPECT_NE(out.find(t + "/closed - Error ! not scanned: Permission denied\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Not scanned (errors):    2\n"), std::string::npos) << out;

    // The same two entries, now named as targets, turn from error lines in the output into a
    // message on standard error and exit code 2.
    for (const std::string& target : {secret, t + "/closed"}) {
        const CommandRun bad = run(target);
        EXPECT_EQ(bad.status, 2) << target;
        EXPECT_EQ(bad.errors, "kvcmd: cannot scan " + target + ": Permission denied\n");
    }
    // Without its rights back, an ordinary user could not empty this folder, and the tree could
    // not be removed. The checks above are all EXPECT, so a failed one does not skip this line.
    fs::permissions(t + "/closed", fs::perms::owner_all);
}

TEST(Kvcmd, NoParametersShowHelpWithoutSummary) {
    Product product;
    const CommandRun run = product.Run({});
    EXPECT_EQ(run.status, 0);
    // The help run prints no elapsed time, so the output is compared as it is, without
    // WithoutTimes.
    const std::string expected =
        Header(product, "") +
        "KVCMD path [parameters]\n"
        "Parametres list:\n"
        " Objects for scanning:\n"
        "  /r,  /registry     - scan registry for malware keys\n"
        "  /m,  /memory       - scan processes in memory\n"
        "  /f,  /files        - scan all files\n"
        "  /p,  /prog         - scan only program files (default)\n"
        "  /a,  /arc          - scan inside archives\n"
        "  /q,  /quarantine   - quarantine potential rootkits\n"
        "  /R,  /norecurse    - do not recurse at folder\n"
        " Action for infected files (skip it's if you want only scan files):\n"
        "  /c,  /cure         - cure infected files\n"
        "  /d,  /del          - delete infected files\n"
        "  /F,  /fastdel      - fast delete infected files (without registry cleaning)\n"
        " Other interface and information options:\n"
        "  /L,  /logtxt       - create report file in TXT format\n"
        "  /A,  /ra           - append to report files\n"
        "  /o,  /ok           - show all files\n"
        "  /C,  /nocolor      - disable color output in console\n"
        "  /h,  /help         - this help screen\n"
        "  /v,  /virlist      - show names of all detected viruses\n"
        "\n\n";
    EXPECT_EQ(run.output, expected);
    // The switch /? is not in the help text but gives the same screen. The first header is cut off
    // by its length and replaced by one that echoes the switch.
    EXPECT_EQ(product.Run({"/?"}).output,
              Header(product, " /?") + expected.substr(Header(product, "").size()));
}

TEST(Kvcmd, DetectionNameList) {
    Product product;
    // Nothing is scanned when names are listed, so the output closes with the elapsed time alone
    // and none of the counts of Summary.
    const CommandRun run = product.Run({"-v", "/L"});
    EXPECT_EQ(run.status, 0);
    const std::string list = " Generating list if viruses, detected by OxaMotor:\n\n"
                             "Test.Infected\nTest.Suspicious\nTest.Inner\n";
    EXPECT_EQ(WithoutTimes(run.output),
              Header(product, " -v /L") + list + "\n\n          Elapsed time: T\n\n");
    const std::string log = WithoutTimes(ReadText(product.log()));
    EXPECT_NE(log.find(" Generating list if viruses, detected by OxaMotor:\n\nTest.Infected\n"
                       "Test.Suspicious\nTest.Inner\n"),
              std::string::npos)
        << log;
}

// A registry finding is shown as infected but leaves the infected files count at 0, as that count
// is for files only.
TEST(Kvcmd, RegistryScanUsesTheEngineHandle) {
    Product product;
    const CommandRun run = product.Run({"/registry"});
    EXPECT_EQ(run.status, 0);
    // The stand-in answers only its own handle (5), so this line shows the handle was used.
    // Redirected output holds the whole key.
    EXPECT_EQ(WithoutTimes(run.output),
              Header(product, " /registry") +
                  "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run, "
                  "\"oxatest\" - Infected Test.Registry\n"
                  "\n\n" +
                  Summary(0, 0, 0, 0));
    // On a terminal the key is shortened at its backslashes to fit 79 columns.
    const CommandRun terminal = product.RunOnTerminal({"/registry", "/C"});
    // The whole line would take 100 columns: 64 for the key, 11 for the value name and 25 for the
    // status. Dropping the three middle parts of the key brings it to 71. The run uses /C because
    // colour codes between the name and the status would break up the text searched for.
    EXPECT_NE(terminal.output.find(
                  "HKEY_LOCAL_MACHINE\\Software\\...\\Run, \"oxatest\" - Infected Test.Registry"),
              std::string::npos)
        << terminal.output;
}

TEST(Kvcmd, LogLinesAndAppending) {
    Product product;
    MakeTree(product);
    const std::string t = product.tree();
    // The log differs from the console output in three ways: it has a line with the starting time,
    // a tab before each status, and no blank line after the last count.
    const std::string logged = kBanner + "Started T\n\nCommand: " + product.program() + " " + t +
                               " /L\n\n" + t + "/virus.com\t - Infected Test.Infected\n" + t +
                               "/sub/odd.dll\t - Suspicious Test.Suspicious\n\n" +
                               "          Elapsed time: T\n"
                               "          Folders scaned:          2\n"
                               "          Files scaned:            4\n"
                               "          Infected files found:    1\n"
                               "          Suspicious files found:  1\n";
    ASSERT_EQ(product.Run({t, "/L"}).status, 0);
    EXPECT_EQ(WithoutTimes(ReadText(product.log())), logged);
    ASSERT_EQ(product.Run({t, "/L"}).status, 0); // a new log replaces the old one
    EXPECT_EQ(WithoutTimes(ReadText(product.log())), logged);

    ASSERT_EQ(product.Run({t, "/L", "/RA"}).status, 0);
    const std::string appended = WithoutTimes(ReadText(product.log()));
    EXPECT_TRUE(appended.starts_with(logged));
    // The second report equals the first except that its command line echoes the extra switch, so
    // the whole is twice the length plus the four characters of " /RA". This holds only because
    // WithoutTimes gives both reports times of equal length.
    EXPECT_EQ(appended.size(), 2 * logged.size() + std::string(" /RA").size());

    ASSERT_EQ(product.Run({t, "/L", "/o"}).status, 0); // /o logs clean objects too
    EXPECT_NE(ReadText(product.log()).find(t + "/clean.exe\t - Ok\n"), std::string::npos);
}

TEST(Kvcmd, CureDeleteAndFastDelete) {
    Product product;
    const std::string t = product.tree();
    const auto infectedLine = [&](const std::string& name, const std::string& tag) {
        return t + "/" + name + " - Infected Test.Infected" + tag + "\n";
    };
    {
        // The two files differ only in the curable marker, so one run shows both outcomes of a
        // cure.
        const std::string curable = product.File("cure.exe", "OXA-TEST-INFECTED OXA-TEST-CURABLE");
        const std::string incurable = product.File("keep.exe", "OXA-TEST-INFECTED");
        const CommandRun run = product.Run({t, "/c", "/d"}); // cure wins over delete
        EXPECT_NE(run.output.find(infectedLine("cure.exe", " [CURED]")), std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find(infectedLine("keep.exe", " [INCURABLE]")), std::string::npos)
            << run.output;
        // The cure overwrites the 17 characters of the infected marker with 17 others, so the file
        // keeps its length and the rest of its content.
        EXPECT_EQ(ReadText(curable), "OXA-TEST-CLEANED! OXA-TEST-CURABLE");
        // With both switches given, a failed cure must not fall back to deletion: the file stays,
        // and it is only tagged as incurable.
        EXPECT_TRUE(exists(incurable));
        // Cured files still count as infected, hence 2 of 2.
        EXPECT_TRUE(WithoutTimes(run.output).ends_with(Summary(0, 2, 2, 0)));
        // Both files are removed so that the deleting runs below find only the file they create
        // themselves.
        std::filesystem::remove(curable);
        std::filesystem::remove(incurable);
    }
    {
        const std::string doomed = product.File("doomed.exe", "OXA-TEST-INFECTED");
        const CommandRun run = product.Run({t, "/del"});
        EXPECT_NE(run.output.find(infectedLine("doomed.exe", " [DELETED]")), std::string::npos);
        EXPECT_FALSE(exists(doomed));
    }
    {
        // The engine cannot delete it: the program schedules it for the next boot.
        const std::string pinned = product.File("pinned.exe", "OXA-TEST-INFECTED OXA-TEST-PINNED");
        const CommandRun run = product.Run({t, "/d"});
        EXPECT_NE(run.output.find(infectedLine("pinned.exe", " [REBOOT FOR DELETE]")),
                  std::string::npos)
            << run.output;
        EXPECT_TRUE(exists(pinned));
        // Recorded by identity: boot, device, inode, size, time, SHA-256, path.
        const auto state = oxa::platform::StateOf(pinned);
        const auto file = oxa::platform::OpenForScan(pinned);
        ASSERT_TRUE(state && file);
        const std::string entry =
            "test-boot\t" + std::to_string(state->identity.device) + "\t" +
            std::to_string(state->identity.inode) + "\t" + std::to_string(state->size) + "\t" +
            std::to_string(state->modifiedNs) + "\t" +
            oxa::platform::HexOf(oxa::platform::Sha256Of(*file).value()) + "\t" + pinned + "\n";
        // Comparing the whole list, not searching in it, also proves that it holds exactly one
        // entry. The boot id at its start is the one set by Product::Environment.
        EXPECT_EQ(ReadText(product.pendingList()), entry);
        // /F passes "check" to the engine and deletes the file itself.
        const CommandRun fast = product.Run({t, "/F"});
        // The marker that made the engine's deletion fail has no effect here, since the program
        // removes the file without the engine. The same file therefore goes from scheduled to
        // deleted.
        EXPECT_NE(fast.output.find(infectedLine("pinned.exe", " [DELETED]")), std::string::npos)
            << fast.output;
        EXPECT_FALSE(exists(pinned));
    }
}

// Each switch asks the engine for its action on every scan of a file, the retry after freeing
// it included: /F checks and deletes by itself, so the engine never deletes what the program
// would not.
TEST(Kvcmd, EachSwitchAsksTheEngineForItsAction) {
    // The pairs fix which switch wins: /c over both /d and /F, and /F over /d. For /F the expected
    // action is a plain check, the same as with no switch.
    const struct {
        std::vector<std::string> switches;
        int action;
    } cases[] = {
        {{}, OXA_ACTION_CHECK},          {{"/c"}, OXA_ACTION_CURE},
        {{"/d"}, OXA_ACTION_DELETE},     {{"/F"}, OXA_ACTION_CHECK},
        {{"/c", "/d"}, OXA_ACTION_CURE}, {{"/d", "/F"}, OXA_ACTION_CHECK},
        {{"/c", "/F"}, OXA_ACTION_CURE},
    };
    for (const auto& c : cases) {
        const std::string label = ::testing::PrintToString(c.switches);
        SCOPED_TRACE(label);
        // Each case gets its own product, because /F deletes the file and the journal must hold
        // the requests of this case only.
        Product product;
        // Neither cure nor deletion takes effect in the engine, so each action asks it twice.
        const std::string file =
            product.File("pinned.exe", "OXA-TEST-INFECTED OXA-TEST-CURABLE OXA-TEST-PINNED");
        std::vector<std::string> args{product.tree()};
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        const CommandRun run = product.Run(args);
        EXPECT_EQ(run.status, 0) << run.errors;
        std::istringstream journal(ReadText(product.engineActions()));
        std::vector<std::string> asked;
        for (std::string line; std::getline(journal, line);)
            asked.push_back(line);
        // An empty journal would let the loop below pass without checking anything.
        EXPECT_FALSE(asked.empty());
        // Each line must match in both action and path, so a request for any other file fails as
        // well.
        for (const std::string& line : asked)
            EXPECT_EQ(line, std::to_string(c.action) + " " + file);
    }
}

// Without /q both locked files are errors. With /q only the one with a program extension becomes
// suspicious, while locked.txt stays an error, so the counts move from 0 suspicious and 2 not
// scanned to 1 and 1. Neither run counts a locked file as scanned.
TEST(Kvcmd, QuarantineShowsInaccessibleProgramsAsSuspicious) {
    Product product;
    const std::string t = product.tree();
    product.File("locked.exe", "OXA-TEST-LOCKED");
    product.File("locked.txt", "OXA-TEST-LOCKED");
    const CommandRun plain = product.Run({t, "/f"});
    for (const char* name : {"/locked.exe", "/locked.txt"})
        EXPECT_NE(plain.output.find("\n" + t + name + " - Error ! not scanned: cannot open\n"),
                  std::string::npos)
            << plain.output;
    EXPECT_TRUE(WithoutTimes(plain.output).ends_with(Summary(0, 0, 0, 0, 2))) << plain.output;
    const CommandRun run = product.Run({t, "/f", "/q"});
    EXPECT_NE(run.output.find("\n" + t + "/locked.exe - Suspicious Can't access file\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("\n" + t + "/locked.txt - Error ! not scanned: cannot open\n"),
              std::string::npos);
    EXPECT_TRUE(WithoutTimes(run.output).ends_with(Summary(0, 0, 0, 1, 1))) << run.output;
}

TEST(Kvcmd, OddNamesAreShownEscaped) {
    Product product;
    const std::string t = product.tree();
    // Linux allows any byte in a file name except the slash and the zero byte. The two names carry
    // a line break, a byte that is not valid UTF-8, a tab and a terminal colour sequence, any of
    // which could split or disguise an output line if printed raw.
    product.File("bad\nname\xff.exe", "OXA-TEST-INFECTED");
    product.File("tab\there\x1b[31m.exe", "OXA-TEST-SUSPICIOUS");
    const CommandRun run = product.Run({t, "/L"});
    EXPECT_NE(run.output.find(t + "/bad\\nname\\xFF.exe - Infected Test.Infected\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(t + "/tab\\there\\x1B[31m.exe - Suspicious Test.Suspicious\n"),
              std::string::npos)
        << run.output;
    // The output is redirected, so the program adds no colour codes of its own, and an escape
    // character found here could only come from the file name.
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos);
    EXPECT_NE(ReadText(product.log()).find(t + "/bad\\nname\\xFF.exe\t - Infected"),
              std::string::npos);
    // The engine was handed the name's real bytes: deleting it removes that very file.
    product.Run({t, "/d"});
    EXPECT_FALSE(exists(t + "/bad\nname\xff.exe"));
}

TEST(Kvcmd, WithoutEngineSaysSoAndFails) {
    Product bare(false);
    // The empty parameter list would show the help if the engine were there. Here it fails like a
    // scan does, with nothing on standard output, so the engine is needed even for the help.
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{bare.tree()}}) {
        const CommandRun run = bare.Run(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, "kvcmd: cannot load the engine " + bare.root() + "/oxamotor.so\n");
    }
    // Here the engine file is present but is told through the environment to fail at its start.
    // The wording of the error is left open; it only has to exist.
    Product failing;
    const CommandRun run = failing.Run({"/h"}, {{"OXA_TEST_ENGINE_INIT_FAIL", "1"}});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_NE(run.errors, "");
}

TEST(Kvcmd, ItemCallbackIsExported) {
    Product product;
    // The -D option reads the dynamic symbol table, where a symbol must stand for a library loaded
    // at run time to find it in the program. Matching the plain name up to the line end also
    // proves that it has C linkage, since a C++ function would appear under a mangled name.
    const CommandRun nm =
        oxa::test::Run({.argv = {"nm", "-D", "--defined-only", product.program()}});
    ASSERT_EQ(nm.status, 0);
    EXPECT_NE(nm.output.find(" T UnpackingInfoCallBack\n"), std::string::npos) << nm.output;
    EXPECT_EQ(nm.output.find("RegistryScanCallback"), std::string::npos);
}

// A running copy of sleep carrying the marker is listed, scanned and, with /d, ended and
// deleted (the stand-in, like Windows, refuses while the image runs).
TEST(Kvcmd, ProcessImages) {
    Product product;
    const std::string image = product.root() + "/holder";
    // The marker is appended after the end of the ELF image, which the loader ignores, so the copy
    // still runs. The inner block closes the stream before the start, because Linux refuses to
    // execute a file that is open for writing. The image lies outside the tree, and only /m is
    // used to find it.
    std::filesystem::copy_file("/bin/sleep", image);
    { std::ofstream(image, std::ios::app | std::ios::binary) << "OXA-TEST-INFECTED"; }
    std::filesystem::permissions(image, std::filesystem::perms::owner_all);
    const pid_t pid = oxa::test::Start({.argv = {image, "1000"}}, product.root() + "/holder.log");
    ASSERT_GT(pid, 0);
    const auto identity = oxa::platform::ImageIdentity(image);
    ASSERT_TRUE(identity.has_value());
    // Start may return before the new process has begun to run the image, so this waits until it
    // is listed, for at most 2000 times 10 ms, or 20 seconds.
    for (int i = 0; i < 2000 && oxa::platform::ProcessesRunning(*identity).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    // This run has no action switch, so it must leave the process and its image in place for the
    // next one.
    const CommandRun check = product.Run({"/m"});
    EXPECT_NE(check.output.find("\nMemory " + image + " - Infected Test.Infected\n"),
              std::string::npos)
        << check.output;
    EXPECT_NE(check.output.find("Infected files found:    1\n"), std::string::npos);

    const CommandRun removed = product.Run({"/m", "/d"});
    EXPECT_NE(removed.output.find("\nMemory " + image + " - Infected Test.Infected [DELETED]\n"),
              std::string::npos)
        << removed.output;
    int status = 0;
    // The process is a child of the test, so it must be reaped here. That it ended by a signal
    // shows that the program stopped it and that the 1000 seconds of sleep did not simply run out.
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_FALSE(exists(image));
}

TEST(Kvcmd, ColourOnlyOnATerminal) {
    Product product;
    const std::string t = product.tree();
    product.File("virus.com", "OXA-TEST-INFECTED");
    product.File("clean.exe", "clean");
    const CommandRun terminal = product.RunOnTerminal({t});
    // Code 91 is bright red and 0 resets the colour. The leading space and dash belong to the
    // coloured part, so the name before them is written separately.
    EXPECT_NE(terminal.output.find("\x1b[91m - Infected Test.Infected\x1b[0m"), std::string::npos)
        << terminal.output;
    EXPECT_NE(terminal.output.find("\x1b[96m    Fendrel console scaner v1.0 (i386)\x1b[0m"),
              std::string::npos);
    // On a terminal a clean file is shown on a progress line that is cleared afterwards.
    EXPECT_NE(terminal.output.find("\r" + std::string(99, ' ') + "\r\x1b[37m" + t + "/clean.exe"),
              std::string::npos)
        << terminal.output;

    const CommandRun plain = product.RunOnTerminal({t, "/C"});
    EXPECT_EQ(plain.output.find('\x1b'), std::string::npos) << plain.output;
    EXPECT_NE(plain.output.find(t + "/virus.com - Infected Test.Infected"), std::string::npos);

    // Redirected output must contain neither colour codes nor the carriage returns of the progress
    // line, and so the clean file leaves no trace in it.
    const CommandRun redirected = product.Run({t});
    EXPECT_EQ(redirected.output.find('\x1b'), std::string::npos);
    EXPECT_EQ(redirected.output.find('\r'), std::string::npos);
    EXPECT_EQ(redirected.output.find("clean.exe"), std::string::npos);
}

TEST(Kvcmd, WidthFollowsTheTerminal) {
    Product product;
    // The name has 64 characters and its two folders add 22, so the path is longer than 79 even
    // before the tree's own path is counted. At 200 columns there is room for the path and its
    // 25-character status.
    const std::string name = std::string(60, 'n') + ".exe";
    const std::string path = product.File("folder-one/folder-two/" + name, "OXA-TEST-INFECTED");
    const std::string status = " - Infected Test.Infected";
    const CommandRun wide = product.RunOnTerminal({product.tree()}, 200);
    // The colour is reset and set again between the path and the status, so the expected text must
    // include both codes.
    EXPECT_NE(wide.output.find(path + "\x1b[0m\x1b[91m" + status), std::string::npos)
        << wide.output;
    // A narrow terminal and /C on a wide one keep 79 columns.
    for (const CommandRun& narrow : {product.RunOnTerminal({product.tree()}, 50),
                                     product.RunOnTerminal({product.tree(), "/C"}, 200)}) {
        EXPECT_EQ(narrow.output.find(path), std::string::npos) << narrow.output;
        // The shortened path keeps its beginning and the end of the file name, and loses
        // folder-two from the middle.
        EXPECT_NE(narrow.output.find("folder-one ... nnn"), std::string::npos) << narrow.output;
    }
}

// Saved or piped output has no width: every line keeps the whole path and inner name, however
// long, as the log does.
TEST(Kvcmd, RedirectedOutputKeepsWholeNames) {
    Product product;
    std::string folder;
    // Each turn adds 41 characters, so the loop stops at 328 after eight turns. The length is
    // spread over folders of 40 characters because common Linux file systems limit a single name
    // to 255 bytes.
    while (folder.size() < 300)
        folder += std::string(40, 'd') + "/";
    const std::string file = product.File(folder + "virus.com", "OXA-TEST-INFECTED");
    const std::string pack = product.File(folder + "pack.zip", "OXA-TEST-CONTAINER");
    ASSERT_GT(file.size(), 300u);
    const CommandRun run = product.Run({product.tree(), "/a", "/L"});
    EXPECT_EQ(run.status, 0);
    // The line break put before each expected line proves that the path starts its line and that
    // nothing was cut from its front.
    for (const std::string& line : {file + " - Infected Test.Infected\n",
                                    pack + " <ZIP> dropper.exe - Infected Test.Inner\n"})
        EXPECT_NE(run.output.find("\n" + line), std::string::npos) << line << "\n" << run.output;
    // Dots are the mark of a shortened name, so none may appear anywhere in the output.
    EXPECT_EQ(run.output.find("..."), std::string::npos) << run.output;
    const std::string log = ReadText(product.log());
    EXPECT_NE(log.find(pack + " <ZIP> dropper.exe\t - Infected Test.Inner\n"), std::string::npos)
        << log;
}

} // namespace
