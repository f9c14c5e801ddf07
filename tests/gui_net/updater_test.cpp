// The updater end to end against the update stand-in server on 127.0.0.1, with a copy of the
// product (real engine, default bases) as the program folder: unchanged files kept, changed
// ones replaced, a new base installed and loaded, obsolete bases removed, short files fetched
// again in ranges, failed checks, names that try to leave the program folder, a stop in the
// middle of a download, and a reload under a running scan.
#include "core/scan_session.h"
#include "net/updater.h"
#include "oxa/platform/careful_write.h"
#include "oxa/platform/process_run.h"
#include "oxa/platform/registry.h"
#include "stand_in_server.h"

#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace oxa::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the updater against a local HTTP server and a scratch copy of the product, then judges it
// by the files on disk, the log, the returned result and the engine behind the gate. SetUp copies
// the product, compiles a base with one extra signature and loads the engine into the gate. A test
// that serves an index gathers its lines with Offer and KeepInstalled, writes them out with
// PublishIndex, and runs an Updater built from Services; lines gathered after PublishIndex do not
// reach the server. The last test needs none of this and checks the progress arithmetic alone.
constexpr std::string_view kMarker = "OXA-UPDATE-MARKER-7F3A-NEW-BASE-SIGNATURE";

// Two upper-case digits per byte, high half first: 'O' is 0x4F and becomes "4F".
std::string Hex(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    // Read as unsigned char, because a negative char would shift to a negative index into kDigits.
    for (const unsigned char c : text) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

// Taken over size() bytes, so zero bytes inside a compiled base are counted too.
std::uint32_t Crc(const std::string& text) {
    return IndexCrc32(std::as_bytes(std::span(text.data(), text.size())));
}

// Keeps what the updater reports so that a test can compare it afterwards. Writers and readers
// take the same lock and the readers return copies, so a report may come from another thread while
// the test looks.
class RecordingUpdateView final : public UpdateView {
  public:
    void Log(const std::string& line) override {
        const std::lock_guard lock(mutex_);
        log_ += line + "\n";
    }
    void ShowAvailability(const std::string& text) override {
        const std::lock_guard lock(mutex_);
        // The newest text replaces the one before, so a test sees the last availability shown, not
        // the sequence.
        availability_ = text;
    }
    void ShowProgress(const UpdateProgress& progress) override {
        const std::lock_guard lock(mutex_);
        last_ = progress;
    }
    std::string log() const {
        const std::lock_guard lock(mutex_);
        return log_;
    }
    std::string availability() const {
        const std::lock_guard lock(mutex_);
        return availability_;
    }

  private:
    // Mutable, because the const readers have to lock it as well.
    mutable std::mutex mutex_;
    std::string log_;
    std::string availability_;
    UpdateProgress last_;
};

// Members are built from top to bottom and destroyed in reverse: program is derived from folder,
// and the gate with its engine goes before the folder the engine was loaded from.
class UpdaterTest : public ::testing::Test {
  protected:
    ScratchFolder folder{"gui-updater"};
    std::string program = folder / "program/";
    StandInServer server;
    RecordingUpdateView view;
    std::optional<EngineGate> gate;
    std::vector<std::string> cmp;
    std::string newBase; // the compiled base with the marker signature

    void SetUp() override {
        // The updater replaces and deletes files in its program folder, so it gets a full copy and
        // the build's own output stays as it was.
        fs::copy(OXA_DIST_DIR, program, fs::copy_options::recursive);
        // The registry lives inside the scratch folder. The variable that points to it belongs to
        // the whole process, which is why TearDown unsets it.
        fs::create_directories(folder / "registry");
        ::setenv("OXA_REGISTRY_ROOT", (folder / "registry").c_str(), 1);
        // The signature's pattern is kMarker in hex. The reload test writes files that begin with
        // the same text and expects this signature's name back.
        folder.File("marker.src",
                    "signature Test-Update-Marker dos 1/1/1/0/0:" + Hex(kMarker) + "\n");
        auto compiled = platform::RunProgram({OXA_OXABASE, "compile", folder / "marker.src", "-o",
                                              folder / "marker.avb", "--key", OXA_CONTAINER_KEY});
        ASSERT_TRUE(compiled.has_value());
        ASSERT_EQ(compiled->exitCode, 0);
        newBase = ReadText(folder / "marker.avb");
        ASSERT_FALSE(newBase.empty());
        // The compiled base still lies outside the program folder here, so this engine does not
        // know the marker. The tests rely on that when they count one record more after an update.
        auto engine = LoadClientEngine(program);
        ASSERT_TRUE(engine.has_value());
        gate.emplace(std::move(*engine));
    }
    void TearDown() override { ::unsetenv("OXA_REGISTRY_ROOT"); }

    // Serves `content` under "OxaMotor/<name>" (kinds 0 and 1) or "win32free1/<name>" and
    // lists it in the index with the size and CRC of `listed` (the content unless given).
    void Offer(int kind, const std::string& name, const std::string& content,
               std::optional<std::string> listed = std::nullopt) {
        std::string path = (kind == 2 ? "files/win32free1/" : "files/OxaMotor/") + name;
        // An index name has backslashes, the server's folder has slashes: "BASES\marker.avb" is
        // stored as files/OxaMotor/BASES/marker.avb, while List below still gets the name as
        // given.
        std::replace(path.begin(), path.end(), '\\', '/');
        fs::create_directories(fs::path(server.root() / path).parent_path());
        server.root().File(path, content);
        List(kind, name, listed.value_or(content));
    }
    // Adds one index line of four fields parted by spaces: kind, name, size and decimal CRC. The
    // 22 bytes of "new text of the readme" give "2 readme.txt 22 " and then the CRC. It puts no
    // file on the server.
    void List(int kind, const std::string& name, const std::string& content) {
        cmp.push_back(std::to_string(kind) + " " + name + " " + std::to_string(content.size()) +
                      " " + std::to_string(Crc(content)));
    }
    // The index as the server offers it, and each local base listed unchanged.
    void PublishIndex() {
        // The date in the [Ver] block is the one the first test expects back as result.basesDate.
        std::string index = "[Ver]\n2026:12:10:08:30\n[End]\n[Cmp]\n";
        for (const std::string& line : cmp)
            index += line + "\n";
        index += "[End]\n";
        server.root().File("files/updindex.dat", index);
    }
    // Every installed module container and base listed as it is: an index lists all of them,
    // and the updater removes the ones it does not list.
    void KeepInstalled() {
        for (const char* name :
             {"oxasrv.avl", "oxavm.avl", "oxarclr.avl", "oxaunrt.avl", "oxascr.avl", "oxawin.avl",
              "BASES\\eicar.avb", "BASES\\clamav-testfile.avb"})
            KeepLocal(name);
    }
    // Size and CRC come from the installed copy, so the updater finds the file unchanged. The file
    // is not put on the server, so a needless download of it would not succeed.
    void KeepLocal(const std::string& name) {
        std::string local = name;
        std::replace(local.begin(), local.end(), '\\', '/');
        List(1, name, ReadText(program + local));
    }
    // Builds a fresh set for each Updater, so a test can swap the view or the endpoint without
    // touching another run. It holds pointers to the fixture's view and gate, which must outlive
    // the updater.
    UpdaterServices Services() {
        UpdaterServices services;
        services.endpoint = server.Url("");
        services.programFolder = program;
        services.view = &view;
        services.gate = &*gate;
        // Loads from the program folder as it is at the moment of the call, so it picks up bases
        // just installed. A failed load becomes a null engine.
        services.loadEngine = [this]() -> std::unique_ptr<ScanEngine> {
            auto engine = LoadClientEngine(program);
            return engine ? std::move(*engine) : nullptr;
        };
        // Kept beside the program folder, not in it, so that downloads in progress do not show up
        // among the installed files.
        services.workFolder = folder / "work";
        services.retryWait = 0ms;
        services.readTimeout = 20s; // a limit only a hang reaches
        return services;
    }
    // Asks through the gate, so it counts the records of the engine in place at that moment, or 0
    // when there is none.
    std::uint32_t RecordCount() {
        return gate->WithEngine([](ScanEngine* engine) {
            return engine ? static_cast<std::uint32_t>(engine->Info().RecordCount) : 0u;
        });
    }
};

TEST_F(UpdaterTest, InstallsChangedAndNewFilesKeepsTheRestAndLoadsTheNewBase) {
    KeepInstalled();
    Offer(1, "BASES\\marker.avb", newBase);
    folder.File("program/readme.txt", "old text");
    Offer(2, "readme.txt", "new text of the readme");
    std::string big(3'000'000, 'x');
    // Puts a changing letter at each 4,096th byte, so that pieces joined in the wrong order show.
    // A range of 180,224 bytes spans 44 such steps, and 44 % 26 is 18: the first range starts with
    // 'a', the next with 's'. The whole file takes 17 ranges, the last of 116,416 bytes.
    for (std::size_t i = 0; i < big.size(); i += 4096)
        big[i] = static_cast<char>('a' + i / 4096 % 26);
    Offer(2, "big.dat", big);
    // Names big.dat as the file the server is to send short, which forces the fetch in ranges
    // checked below.
    server.root().File("short.txt", "win32free1/big.dat\n");
    // Written straight to disk without a List call, so the index lacks it and the run has to
    // delete it.
    folder.File("program/BASES/old.avb", "a base no longer listed");
    PublishIndex();
    // Taken before the run because equal bytes alone would not show whether the file was
    // rewritten. A new file put in its place would have another inode.
    const auto eicarBefore = platform::StateOf(program + "BASES/eicar.avb");
    ASSERT_TRUE(eicarBefore.has_value());
    const std::uint32_t recordsBefore = RecordCount();

    Updater updater(Services());
    const UpdateResult result = updater.Run();
    EXPECT_EQ(result.outcome, UpdateOutcome::Updated) << view.log();
    EXPECT_NE(view.log().find(" Update finished successful!"), std::string::npos);
    EXPECT_EQ(ReadText(program + "BASES/marker.avb"), newBase);
    EXPECT_EQ(ReadText(program + "readme.txt"), "new text of the readme");
    EXPECT_EQ(ReadText(program + "big.dat"), big);
    EXPECT_FALSE(fs::exists(program + "BASES/old.avb"));
    const auto eicarAfter = platform::StateOf(program + "BASES/eicar.avb");
    ASSERT_TRUE(eicarAfter.has_value());
    EXPECT_EQ(eicarAfter->identity.inode, eicarBefore->identity.inode); // left alone
    EXPECT_EQ(ReadText(program + "updindex.dat"), ReadText(server.root() / "files/updindex.dat"));
    EXPECT_EQ(DateToSettingText(result.basesDate), "2026:12:10:08:30");
    EXPECT_NE(SettingsFile(program).LoadLastUpdate(), "");
    EXPECT_TRUE(result.reloaded);
    // The marker base holds one signature, hence exactly one record more. The result and the
    // engine behind the gate are checked separately, since a right number in the result does not
    // prove that the engine was swapped.
    EXPECT_EQ(result.recordCount, recordsBefore + 1);
    EXPECT_EQ(RecordCount(), recordsBefore + 1);
    // The short file came again in ranges of 180,224 bytes.
    EXPECT_NE(server.Log().find("range=bytes=0-180223"), std::string::npos) << server.Log();
    EXPECT_EQ(view.availability().find("Kb (Bases, GUI)") != std::string::npos, true)
        << view.availability();

    // A second run finds everything in place.
    RecordingUpdateView again;
    UpdaterServices services = Services();
    services.view = &again;
    EXPECT_EQ(Updater(services).Run().outcome, UpdateOutcome::UpToDate);
    EXPECT_EQ(again.availability(), "installed last updates");
}

TEST_F(UpdaterTest, AFileFailingItsCheckIsNotInstalledAndTheRunSaysSo) {
    KeepInstalled();
    Offer(1, "BASES\\marker.avb", newBase);
    // The server sends 21 bytes while the index lists the size and CRC of another text of 23, so
    // both checks fail.
    Offer(2, "readme.txt", "what the server sends", std::string("what the index promised"));
    PublishIndex();
    // An older index, put there so that the test can tell whether a failed run overwrites it.
    folder.File("program/updindex.dat", "[Ver]\n2025:01:01:00:00\n[End]\n");
    const std::string oldIndex = ReadText(program + "updindex.dat");

    const UpdateResult result = Updater(Services()).Run();
    EXPECT_EQ(result.outcome, UpdateOutcome::Failed);
    EXPECT_NE(view.log().find(" ERROR: readme.txt failed its size or CRC check"), std::string::npos)
        << view.log();
    EXPECT_EQ(view.log().find("successful"), std::string::npos);
    EXPECT_FALSE(fs::exists(program + "readme.txt"));
    EXPECT_EQ(ReadText(program + "BASES/marker.avb"), newBase); // the verified one is installed
    // The old index and the empty last-update setting stay, so a partly failed run does not pass
    // for a finished one.
    EXPECT_EQ(ReadText(program + "updindex.dat"), oldIndex);
    EXPECT_EQ(SettingsFile(program).LoadLastUpdate(), "");
    EXPECT_EQ(result.lastUpdate, 0);
    // Reloaded in spite of the failed outcome, because the marker base did get installed.
    EXPECT_TRUE(result.reloaded);
}

TEST_F(UpdaterTest, NamesLeavingTheProgramFolderAreRefused) {
    folder.File("outside.txt", "keep me");
    fs::create_directories(server.root() / "files/outside");
    // From program/, the first and the last name both lead to the file outside.txt written above,
    // the last by way of BASES. The second climbs one level more, and the other two are absolute,
    // one in the Unix and one in the Windows manner.
    for (const char* name : {"..\\outside.txt", "..\\..\\escape.txt", "\\tmp\\abs.txt",
                             "C:\\Windows\\x.dll", "BASES\\..\\..\\outside.txt"})
        Offer(1, name, "server's bytes");
    KeepInstalled();
    PublishIndex();
    const UpdateResult result = Updater(Services()).Run();
    EXPECT_EQ(ReadText(folder / "outside.txt"), "keep me");
    EXPECT_FALSE(fs::exists(folder / "escape.txt"));
    // Two levels up from program/ is the parent of the scratch folder, so that place is checked as
    // well as the scratch folder itself.
    EXPECT_FALSE(fs::exists(fs::path(folder.path()).parent_path() / "escape.txt"));
    EXPECT_NE(view.log().find(" ERROR: refused file name from the index: ..\\outside.txt"),
              std::string::npos)
        << view.log();
    EXPECT_NE(result.outcome, UpdateOutcome::Updated);
    EXPECT_EQ(server.Log().find("outside"), std::string::npos); // never even asked for
}

TEST_F(UpdaterTest, NoEndpointAnswerOrNoIndex) {
    server.root().File("endpoint.txt", "NOTHING=useful\n");
    EXPECT_EQ(Updater(Services()).Run().outcome, UpdateOutcome::NotAvailable);
    EXPECT_EQ(view.availability(), "information is not available");

    // With this file gone the endpoint question gets a usable answer, so the second run comes as
    // far as the index. PublishIndex is not called in this test, so there is none to fetch.
    fs::remove(server.root() / "endpoint.txt");
    RecordingUpdateView second;
    UpdaterServices services = Services();
    services.view = &second;
    EXPECT_EQ(Updater(services).Run().outcome, UpdateOutcome::NoIndex); // no updindex.dat served
    EXPECT_NE(second.log().find(" ERROR: Can't receive information from update server"),
              std::string::npos);
}

TEST_F(UpdaterTest, StopInTheMiddleOfADownloadInstallsNothing) {
    // A second server, because the fixture's own is already running without this option. The index
    // and the base are prepared on the fixture's server and copied over.
    StandInServer slow({"--slow", "60"});
    KeepInstalled();
    Offer(1, "BASES\\marker.avb", newBase);
    PublishIndex();
    for (const char* name : {"files/updindex.dat", "files/OxaMotor/BASES/marker.avb"}) {
        fs::create_directories(fs::path(slow.root() / name).parent_path());
        fs::copy_file(server.root() / name, slow.root() / name);
    }
    slow.root().File("slow.txt", "OxaMotor/BASES/marker.avb\n");
    UpdaterServices services = Services();
    services.endpoint = slow.Url("");
    Updater updater(services);
    // Run blocks this thread, so Stop has to come from another. It waits until the server has
    // logged the request for the base, which puts the stop inside the download and not before it.
    // Stop is called even if that wait gives up.
    std::thread stopper([&] {
        oxa::test::WaitFor([&] { return slow.Log().find("marker.avb") != std::string::npos; });
        updater.Stop();
    });
    const UpdateResult result = updater.Run();
    // Joined before the checks, because the thread uses the updater and the slow server by
    // reference.
    stopper.join();
    EXPECT_EQ(result.outcome, UpdateOutcome::Stopped);
    EXPECT_FALSE(fs::exists(program + "BASES/marker.avb"));
    EXPECT_FALSE(result.reloaded);
}

// A scan held by the updater at its pause point goes on with the reloaded engine, whose new
// base finds the marker file the old bases did not know.
class QuietView final : public ScanView {
  public:
    void ShowResultRow(const ResultRow& row) override {
        const std::lock_guard lock(mutex_);
        rows.push_back(row);
    }
    // Skip leaves the fixture files as they are and lets the scan go on without a user.
    CureAnswer AskCure(const std::u16string&, const std::string&, bool) override {
        return CureAnswer::Skip;
    }
    void ShowProgress(const ScanProgress&) override {}
    void FinishScanDisplay(const ScanSummary&) override {}
    std::mutex mutex_;
    std::vector<ResultRow> rows;
};

TEST_F(UpdaterTest, ReloadDuringARunningScan) {
    KeepInstalled();
    Offer(1, "BASES\\marker.avb", newBase);
    PublishIndex();
    fs::create_directories(folder / "fixture");
    folder.File("fixture/a.txt", std::string(kMarker) + " first");
    folder.File("fixture/b.txt", std::string(kMarker) + " second");

    QuietView scanView;
    ScanServices scan;
    scan.gate = &*gate;
    scan.view = &scanView;
    scan.programFolder = program;
    // An empty process list and checkMemory off below keep the machine's own processes out, so the
    // rows come from the two fixture files alone.
    scan.processImages = [] { return std::vector<std::string>{}; };
    ScanRequest request;
    request.params = DefaultScanParams();
    request.params.checkMemory = false;
    request.params.actionForInfected = 0;
    request.targets = {folder / "fixture/"};
    request.filter = {true, "!"};
    ScanSession session(scan, request);
    session.SetUserPause(true); // parks before its first engine call
    // The pause is set before the start, so no file can slip through to the old engine. The hold
    // on the next line is dropped at its closing brace, which leaves only the user's pause in
    // force.
    session.Start();
    { const ScanSession::Hold parked = session.HoldForUpdate(); }

    UpdaterServices services = Services();
    // The hold lives as long as the updater keeps the shared pointer, so the scan stays parked
    // while the engine is exchanged.
    services.holdScan = [&] {
        return std::make_shared<ScanSession::Hold>(session.HoldForUpdate());
    };
    const UpdateResult result = Updater(services).Run();
    EXPECT_EQ(result.outcome, UpdateOutcome::Updated) << view.log();
    // Checked while the user's pause is still on. With zero objects here, both detections below
    // must come from the reloaded engine.
    EXPECT_EQ(session.counters().objects, 0u); // nothing was scanned with the old engine
    session.SetUserPause(false);
    // After the join no scanning thread adds rows, so they are read below without the lock.
    session.Join();
    std::vector<std::string> detections;
    for (const ResultRow& row : scanView.rows)
        detections.push_back(row.detection);
    EXPECT_EQ(detections, (std::vector<std::string>{"Test-Update-Marker", "Test-Update-Marker"}));
}

TEST(UpdaterProgress, LabelTexts) {
    // The file is 1,024 of 4,096 bytes, or 25%. The 10,240 bytes of the total do not yet include
    // the current file: 10,240 + 1,024 = 11,264 of 20,480 is 55%, shown as 11 Kb from 20 Kb.
    UpdateProgress progress{"BASES\\marker.avb", 4096, 1024, 10240, 20480};
    const auto english = ProgressTexts(progress, 0);
    ASSERT_TRUE(english.has_value());
    EXPECT_EQ(english->file, "Downloading file BASES\\marker.avb 25%");
    EXPECT_EQ(english->fileSizes, "(1 Kb from 4 Kb )");
    EXPECT_EQ(english->filePercent, 25);
    EXPECT_EQ(english->total, "Totally downloaded 55%");
    EXPECT_EQ(english->totalSizes, "(11 Kb from 20 Kb )");
    EXPECT_EQ(english->totalPercent, 55);
    // With a file size of zero there is no percentage to work out, so no texts come back at all.
    progress.currentSize = 0;
    EXPECT_FALSE(ProgressTexts(progress, 0).has_value());
    progress = {"x", 1, 5, 0, 0}; // more than promised reads as 100%, no total as 0%
    EXPECT_EQ(ProgressTexts(progress, 1)->filePercent, 100);
    EXPECT_EQ(ProgressTexts(progress, 1)->totalPercent, 0);
}

} // namespace
} // namespace oxa::gui
