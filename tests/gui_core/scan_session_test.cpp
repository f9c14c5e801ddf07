// The scan session against three engines: an in-process engine whose calls the test releases
// one at a time (pause, hold, stop and reload races, released by signals, never by sleeping),
// the console's stand-in engine library (verdicts from markers in a file: the action map,
// the cure decision, freeing a running file, deletion at the next boot, not-scanned rows),
// and no engine at all.
#include "../client/test_support.h"
#include "core/scan_session.h"
#include "oxa/platform/registry.h"
#include "oxa/platform/text.h"
#include "oxa/test/scratch_folder.h"
#include "test_files.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>

namespace oxa::gui {
namespace {

using namespace std::chrono_literals;
using oxa::test::ScratchFolder;
using test::ReadText;

// A limit only a hang reaches; nothing is asserted about time.
constexpr auto kHang = 120s;

// Takes the place of the window: it stores what the session reports and answers cure questions
// with a preset value. The session calls it while the test's own thread may be reading, so the
// getters return copies made under the lock.
class RecordingView final : public ScanView {
  public:
    struct Asked {
        std::u16string object;
        std::string detection;
        bool curable;
    };

    void ShowResultRow(const ResultRow& row) override {
        const std::lock_guard lock(mutex_);
        rows_.push_back(row);
    }
    CureAnswer AskCure(const std::u16string& object, const std::string& detection,
                       bool curable) override {
        // Nothing waits for a user here; the question is noted and the preset answer goes back at
        // once.
        const std::lock_guard lock(mutex_);
        asked_.push_back({object, detection, curable});
        return answer_;
    }
    void ShowProgress(const ScanProgress& progress) override {
        const std::lock_guard lock(mutex_);
        ++progressCalls_;
        last_ = progress;
    }
    void FinishScanDisplay(const ScanSummary& summary) override {
        const std::lock_guard lock(mutex_);
        summary_ = summary;
    }

    // To be called before the session starts, since AskCure reads the value during the scan.
    void Answer(CureAnswer answer) { answer_ = answer; }
    std::vector<ResultRow> rows() const {
        const std::lock_guard lock(mutex_);
        return rows_;
    }
    std::vector<Asked> asked() const {
        const std::lock_guard lock(mutex_);
        return asked_;
    }
    // Empty until the session has announced its end, so a test can tell an unfinished scan from
    // one that finished without findings.
    std::optional<ScanSummary> summary() const {
        const std::lock_guard lock(mutex_);
        return summary_;
    }
    ScanProgress last() const {
        const std::lock_guard lock(mutex_);
        return last_;
    }

  private:
    mutable std::mutex mutex_;
    CureAnswer answer_ = CureAnswer::Skip;
    std::vector<ResultRow> rows_;
    std::vector<Asked> asked_;
    int progressCalls_ = 0;
    ScanProgress last_;
    std::optional<ScanSummary> summary_;
};

// What an in-process engine saw, outliving the engine so that calls after its unload show.
struct EngineLog {
    // Guards the fields below while an engine runs. The tests set the two mode flags before they
    // start a session, and read fields directly only after Join or while the session is parked.
    std::mutex mutex;
    std::condition_variable changed;
    bool blocking = true;      // each call waits for its release
    bool waitForBreak = false; // each call waits for the engine's break instead
    int calls = 0;
    // Neither this nor calls ever goes down. Call number n may go on once released has reached n,
    // so a release given before its call arrives is not lost.
    int released = 0;
    int inFlight = 0;
    int breaks = 0;
    bool unloaded = false;
    int callsAfterUnload = 0;
    std::vector<std::int32_t> itemAnswers;

    // Returns true once that many calls have entered the engine, which does not mean that they
    // have left it. False means that kHang ran out.
    bool WaitCalls(int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kHang, [&] { return calls >= count; });
    }
    void Release(int count = 1) {
        {
            const std::lock_guard lock(mutex);
            released += count;
        }
        // The count was raised under the lock, so a waiting call cannot miss it. Notifying after
        // the lock is dropped lets the woken thread take the mutex straight away.
        changed.notify_all();
    }
    int Calls() {
        const std::lock_guard lock(mutex);
        return calls;
    }
};

// Each call reports one clean inner item through the item callback (as a container would),
// then answers clean.
class ReleasedEngine final : public ScanEngine {
  public:
    explicit ReleasedEngine(EngineLog& log) : log_(log) {}
    ~ReleasedEngine() override {
        const std::lock_guard lock(log_.mutex);
        log_.unloaded = true;
    }
    std::int32_t ScanFile(const std::u16string& name, std::int32_t, std::uint32_t,
                          const TScanOptions&, std::span<char, OXA_VIRUS_NAME_SIZE>,
                          TScanResult& result) override {
        int call = 0;
        {
            std::unique_lock lock(log_.mutex);
            if (log_.unloaded) ++log_.callsAfterUnload;
            call = ++log_.calls;
            ++log_.inFlight;
            // Wakes WaitCalls: from here on the test knows that the session is inside the engine.
            log_.changed.notify_all();
            if (log_.waitForBreak) {
                // The wait gives up the mutex, so Break can take it and raise the count while this
                // call is still in flight.
                log_.changed.wait(lock, [&] { return log_.breaks > 0; });
            } else if (log_.blocking) {
                log_.changed.wait(lock, [&] { return log_.released >= call; });
            }
        }
        // The log's mutex is free again at this point, because the callback runs session code that
        // must not depend on the log's lock.
        const std::u16string item = name + u" <ZIP> inner.txt";
        const std::int32_t answer = ScanSessionItemCallback(1, item.c_str(), OXA_SCAN_CLEAN, "");
        std::memset(&result, 0, sizeof result);
        // The file itself and its one inner item.
        result.ObjectsScanned = 2;
        const std::lock_guard lock(log_.mutex);
        // Kept so that a test can see whether the session told the engine to go on or to break
        // off.
        log_.itemAnswers.push_back(answer);
        --log_.inFlight;
        return OXA_SCAN_CLEAN;
    }
    void Break() override {
        {
            const std::lock_guard lock(log_.mutex);
            ++log_.breaks;
        }
        log_.changed.notify_all();
    }
    TEngineInfo Info() const override { return {OXA_ENGINE_VERSION, 1}; }

  private:
    EngineLog& log_;
};

// Gives each test a scratch folder with its own program folder and a registry kept in text files,
// so reports and stored settings stay away from the real ones. The services hold pointers to the
// view, statistics and registry here; the sessions are locals of the test bodies, so they are gone
// before these members are.
class SessionTest : public ::testing::Test {
  protected:
    ScratchFolder folder{"gui-session"};
    RecordingView view;
    VirStatList statistics;
    std::vector<VirStat> sent;
    std::optional<platform::Registry> registry;

    void SetUp() override {
        ASSERT_TRUE(platform::FolderExists(folder.path()));
        std::filesystem::create_directories(folder / "program");
        std::filesystem::create_directories(folder / "registry");
        auto store = platform::Registry::OpenTextStore(folder / "registry");
        ASSERT_TRUE(store.has_value());
        registry.emplace(std::move(*store));
    }

    // Creates the files and returns the folder with its closing slash, so a test gets a file's
    // full path by adding its name.
    std::string Target(const std::vector<std::pair<std::string, std::string>>& files) {
        std::filesystem::create_directories(folder / "target");
        for (const auto& [name, content] : files)
            folder.File("target/" + name, content);
        return folder / "target/";
    }

    ScanServices Services(EngineGate& gate) {
        ScanServices services;
        services.gate = &gate;
        services.view = &view;
        services.statistics = &statistics;
        services.programFolder = folder / "program/";
        services.engineVersionText = "0.1.0.16";
        services.recordCount = 3;
        services.registry = &*registry;
        // An empty process list keeps programs that happen to run on the test machine out of the
        // counts.
        services.processImages = [] { return std::vector<std::string>{}; };
        // Catches the list that would be sent, so the tests can compare it.
        services.sendStatistics = [this](std::vector<VirStat> list) { sent = std::move(list); };
        return services;
    }

    static ScanRequest Request(std::string target, ScanParams params = DefaultScanParams()) {
        ScanRequest request;
        request.kind = ScanKind::CommandLine;
        request.params = params;
        // Set after the caller's parameters are copied in, so no test can turn on a scan of this
        // computer's memory.
        request.params.checkMemory = false;
        request.targets = {std::move(target)};
        // Worked out from request.params, so the parameters must be in place first.
        request.filter = ScanFilter(ScanKind::CommandLine, request.params);
        request.createReport = true;
        request.storeLastScan = true;
        return request;
    }

    // When no scan has been stored, dateText stays empty, and the test for a stopped scan relies
    // on that.
    LastScan StoredLastScan() const {
        LastScan scan;
        LoadLastScan(*registry, scan);
        return scan;
    }
};

// ---- races against the released engine ----

TEST_F(SessionTest, UserPauseParksBeforeTheNextEngineCallAndContinueGoesOn) {
    EngineLog log;
    EngineGate gate(std::make_unique<ReleasedEngine>(log));
    ScanSession session(Services(gate),
                        Request(Target({{"a.exe", "1"}, {"b.exe", "2"}, {"c.exe", "3"}})));
    session.Start();
    // The pause must come while call 1 is in flight. A pause set earlier could park the session
    // before it reaches the engine, and the count of 1 below would not hold.
    ASSERT_TRUE(log.WaitCalls(1));
    session.SetUserPause(true);
    EXPECT_FALSE(session.parked()); // inside the engine, not at the pause point
    // Call 1 can now return. Taking a hold waits until the session is parked, so the short-lived
    // hold on the next line replaces a sleep.
    log.Release();
    { const ScanSession::Hold waitParked = session.HoldForUpdate(); }
    EXPECT_TRUE(session.parked());
    EXPECT_TRUE(session.parked()); // the hold is gone, the user's pause is not
    // The files b.exe and c.exe are still to come, so a session that did not park would have gone
    // on to call 2.
    EXPECT_EQ(log.Calls(), 1);
    session.SetUserPause(false);
    ASSERT_TRUE(log.WaitCalls(2));
    // Raises released from 1 to 3, which covers calls 2 and 3, even if call 3 has not arrived yet.
    log.Release(2);
    session.Join();
    EXPECT_EQ(log.Calls(), 3);
    EXPECT_EQ(session.counters().files, 3u);
    EXPECT_EQ(session.counters().objects, 6u); // three files, three inner items
    // Each file reported an inner item, so each counts as an archive as well as a file.
    EXPECT_EQ(session.counters().archives, 3u);
    ASSERT_TRUE(view.summary().has_value());
    EXPECT_FALSE(view.summary()->stopped);
}

TEST_F(SessionTest, TheUsersContinueDoesNotEndTheUpdatersHoldAndAReloadIsSafe) {
    EngineLog first;
    EngineLog second;
    // The replacement engine needs no stepping, so the remaining files run through as soon as the
    // hold ends.
    second.blocking = false;
    EngineGate gate(std::make_unique<ReleasedEngine>(first));
    ScanSession session(Services(gate),
                        Request(Target({{"a.exe", "1"}, {"b.exe", "2"}, {"c.exe", "3"}})));
    session.Start();
    ASSERT_TRUE(first.WaitCalls(1));
    session.SetUserPause(true);
    first.Release();
    // Kept in an optional so that reset() can end the hold at a chosen point below.
    std::optional<ScanSession::Hold> hold(session.HoldForUpdate());
    // The user's pause and the hold are separate reasons to stay parked. This withdraws the first,
    // and the second must be enough by itself.
    session.SetUserPause(false);
    EXPECT_TRUE(session.parked());
    // The new engine is built inside this call, where no scan call may be in flight on the old
    // one. The session stays parked until the hold ends, so it cannot start one meanwhile.
    gate.Replace([&] {
        EXPECT_EQ(first.inFlight, 0);
        return std::make_unique<ReleasedEngine>(second);
    });
    EXPECT_EQ(first.Calls(), 1);
    hold.reset();
    session.Join();
    // The first engine had a.exe and the second gets b.exe and c.exe, which makes the three files
    // counted below. No file is skipped or scanned twice because of the change.
    EXPECT_EQ(second.Calls(), 2);
    EXPECT_EQ(first.callsAfterUnload, 0);
    EXPECT_EQ(session.counters().files, 3u);
}

TEST_F(SessionTest, StopInsideAnEngineCallBreaksItAndEndsAfterThatObject) {
    EngineLog log;
    // Releases do not count for this engine and only Break ends its call, so Join can return only
    // if Stop has reached the engine.
    log.waitForBreak = true;
    EngineGate gate(std::make_unique<ReleasedEngine>(log));
    ScanSession session(Services(gate),
                        Request(Target({{"a.exe", "1"}, {"b.exe", "2"}, {"c.exe", "3"}})));
    session.Start();
    ASSERT_TRUE(log.WaitCalls(1));
    session.Stop();
    session.Join();
    EXPECT_EQ(log.Calls(), 1);
    EXPECT_EQ(log.breaks, 1);
    // The item callback runs after the break, and its answer must also tell the engine to give up
    // the rest of the container.
    EXPECT_EQ(log.itemAnswers, std::vector<std::int32_t>{OXA_ITEM_CALLBACK_BREAK});
    ASSERT_TRUE(view.summary().has_value());
    EXPECT_TRUE(view.summary()->stopped);
    const std::string report = ReadText(session.reportPath());
    EXPECT_NE(report.find("interrupted"), std::string::npos) << report;
    EXPECT_EQ(StoredLastScan().dateText, ""); // a stopped scan is not the last scan
}

TEST_F(SessionTest, StopWhilePausedMakesNoFurtherEngineCall) {
    EngineLog log;
    EngineGate gate(std::make_unique<ReleasedEngine>(log));
    ScanSession session(Services(gate), Request(Target({{"a.exe", "1"}, {"b.exe", "2"}})));
    session.Start();
    ASSERT_TRUE(log.WaitCalls(1));
    session.SetUserPause(true);
    log.Release();
    { const ScanSession::Hold waitParked = session.HoldForUpdate(); }
    // Stop has to wake a parked session. The user's pause is still set here, so a session that
    // waited only for the pause to end would never finish.
    session.Stop();
    EXPECT_TRUE(
        session.WaitScanEnded(std::chrono::duration_cast<std::chrono::milliseconds>(kHang)));
    session.Join();
    // The engine was never called for b.exe. Nothing releases a second call, so one would have
    // kept Join waiting as well.
    EXPECT_EQ(log.Calls(), 1);
    EXPECT_EQ(session.counters().files, 1u);
}

TEST_F(SessionTest, TheScanEndsOnlyAfterItsEngineCallAndHoldsAfterTheEndReturnAtOnce) {
    EngineLog log;
    EngineGate gate(std::make_unique<ReleasedEngine>(log));
    ScanSession session(Services(gate), Request(Target({{"a.exe", "1"}})));
    session.Start();
    ASSERT_TRUE(log.WaitCalls(1));
    // A zero wait makes this a plain question. Call 1 has not been released, so the scan cannot
    // have ended.
    EXPECT_FALSE(session.WaitScanEnded(0ms));
    log.Release();
    EXPECT_TRUE(
        session.WaitScanEnded(std::chrono::duration_cast<std::chrono::milliseconds>(kHang)));
    session.Join();
    { const ScanSession::Hold hold = session.HoldForUpdate(); } // the scan is over: no wait
    // A hold taken after the end pauses nothing, so it must not leave the session marked as
    // parked.
    EXPECT_FALSE(session.parked());
    EXPECT_EQ(StoredLastScan().result, 1); // clean, and stored
    EXPECT_NE(StoredLastScan().dateText, "");
    // The last progress report must reach the full 1000, not stop at the value shown before the
    // only file was done.
    EXPECT_EQ(view.last().Position(), 1000);
}

// ---- no engine ----

TEST_F(SessionTest, WithoutAnEngineEveryFileIsAnErrorNeverClean) {
    // A gate without an engine. The scan must still run to its end and list each file.
    EngineGate gate;
    ScanParams params = DefaultScanParams();
    // Clean files get rows too, so a file wrongly taken for clean would show among the rows.
    params.showOk = true;
    ScanSession session(Services(gate), Request(Target({{"a.exe", "1"}, {"b.exe", "2"}}), params));
    session.Start();
    session.Join();
    const auto rows = view.rows();
    ASSERT_EQ(rows.size(), 2u);
    for (const ResultRow& row : rows) {
        EXPECT_EQ(row.result, OXA_ITEM_NOT_SCANNED);
        EXPECT_EQ(row.detection, "not scanned: the engine is not loaded");
    }
    const ScanCounters counters = session.counters();
    // No file was read by an engine, so files stays at 0, while both still count as objects and as
    // not scanned.
    EXPECT_EQ(counters.files, 0u);
    EXPECT_EQ(counters.notScanned, 2u);
    EXPECT_EQ(counters.objects, 2u);
    const std::string report = ReadText(session.reportPath());
    EXPECT_NE(report.find("a.exe\t - Error ! not scanned: the engine is not loaded"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find(" - Ok"), std::string::npos) << report;
}

// ---- the stand-in engine library ----

class StandInTest : public SessionTest {
  protected:
    // Filled in SetUp, once the library is in place. As a member of the derived fixture it is
    // destroyed before the scratch folder that the library was loaded from.
    std::optional<EngineGate> gate;
    void SetUp() override {
        // Has to come first, because it creates the program folder that the library is copied
        // into.
        SessionTest::SetUp();
        std::filesystem::copy_file(TEST_ENGINE_PATH, folder / "program/oxamotor.so");
        auto engine = LoadClientEngine(folder / "program/");
        ASSERT_TRUE(engine.has_value());
        gate.emplace(std::move(*engine));
    }
};

TEST_F(StandInTest, RowsCountersReportAndStatisticsOfAFixtureFolder) {
    const std::string target = Target({
        {"clean.exe", "nothing here"},
        {"infected.exe", "OXA-TEST-INFECTED"},
        {"again.exe", "xx OXA-TEST-INFECTED"},
        {"suspicious.dll", "OXA-TEST-SUSPICIOUS"},
        {"locked.exe", "OXA-TEST-LOCKED"},
        {"empty.exe", ""},
        {"bundle.zip", "OXA-TEST-CONTAINER OXA-TEST-REFUSED"},
        {"notes.txt", "OXA-TEST-INFECTED"}, // not in the filter
    });
    ScanParams params = DefaultScanParams();
    // Type 1 with archives switched on gives the program and archive extensions, so bundle.zip is
    // scanned and notes.txt is not.
    params.fileTypes = 1;
    params.checkArchives = true;
    params.showOk = false;
    // Choice 0 only reports, so the rows carry action state 0 and no file is changed.
    params.actionForInfected = 0;
    ScanSession session(Services(*gate), Request(target, params));
    session.Start();
    session.Join();

    const std::u16string base = platform::Utf8ToUtf16(target);
    // Files come in name order whatever order they were created in, and a container's inner rows
    // come before its own. The files clean.exe and empty.exe have no row, because showOk is off.
    std::vector<ResultRow> expected = {
        {base + u"again.exe", OXA_SCAN_INFECTED, "Test.Infected", 0},
        {base + u"bundle.zip <ZIP> dropper.exe", OXA_SCAN_INFECTED, "Test.Inner", 0},
        {base + u"bundle.zip <ZIP> secret.exe", OXA_ITEM_NOT_SCANNED, "not scanned: enciphered", 0},
        {base + u"bundle.zip", OXA_ITEM_NOT_SCANNED, "not scanned: some of its items", 0},
        {base + u"infected.exe", OXA_SCAN_INFECTED, "Test.Infected", 0},
        {base + u"locked.exe", OXA_ITEM_NOT_SCANNED, "not scanned: cannot open", 0},
        {base + u"suspicious.dll", OXA_SCAN_SUSPICIOUS, "Test.Suspicious", 0},
    };
    EXPECT_EQ(view.rows(), expected);

    const ScanCounters counters = session.counters();
    // An empty file and one that cannot be opened are objects but not scanned files, which leaves
    // five of the seven.
    EXPECT_EQ(counters.files, 5u); // clean, again, infected, suspicious, bundle
    // The files again.exe and infected.exe, and dropper.exe inside the bundle.
    EXPECT_EQ(counters.infected, 3u);
    EXPECT_EQ(counters.suspicious, 1u);
    EXPECT_EQ(counters.notScanned, 3u);
    EXPECT_EQ(counters.objects, 10u); // seven files and three inner items
    EXPECT_EQ(counters.archives, 1u);

    // Detections are grouped by name, so two infected files make one entry with the count 2. The
    // suspicious file and the objects that were not scanned are left out.
    EXPECT_EQ(sent, (std::vector<VirStat>{{"Test.Infected", 2}, {"Test.Inner", 1}}));
    EXPECT_TRUE(statistics.Snapshot().empty()); // handed over

    const std::string report = ReadText(session.reportPath());
    // Each text runs up to its CR LF, so an action note after the detection name would make the
    // search fail.
    for (const std::string line : {
             "infected.exe\t - Infected Test.Infected\r\n",
             "suspicious.dll\t - Suspicious Test.Suspicious\r\n",
             "locked.exe\t - Error ! not scanned: cannot open\r\n",
             "bundle.zip <ZIP> secret.exe\t - Error ! not scanned: enciphered\r\n",
             "bundle.zip\t - Error ! not scanned: some of its items\r\n",
         })
        EXPECT_NE(report.find(line), std::string::npos) << line << report;
    EXPECT_EQ(report.find("clean.exe"), std::string::npos);
    EXPECT_EQ(report.find("notes.txt"), std::string::npos);
    EXPECT_EQ(StoredLastScan().result, 3);
}

TEST_F(StandInTest, ActionMapAndCureDecision) {
    // For the rows where nobody may be asked; the asked column checks that this value is not used.
    constexpr auto kNoAnswer = CureAnswer::Skip;
    struct Case {
        const char* name;
        std::int32_t choice;
        bool curable;
        CureAnswer answer;
        std::int32_t actionState; // of the row
        bool present;             // the file after the scan
        bool cleaned;             // its marker overwritten by the cure
        bool asked;
        bool stopped;
    };
    // The view is asked only with choice 1. With choice 3 and an incurable file the cure fails,
    // nobody is asked, the file is deleted and the row says 2; choice 2 leaves the same file in
    // place with 0.
    const Case cases[] = {
        {"skip", 0, true, kNoAnswer, 0, true, false, false, false},
        {"ask, cure", 1, true, CureAnswer::Cure, 1, true, true, true, false},
        {"ask, delete", 1, false, CureAnswer::Delete, 2, false, false, true, false},
        {"ask, skip", 1, true, CureAnswer::Skip, 0, true, false, true, false},
        {"ask, abort", 1, true, CureAnswer::Abort, 0, true, false, true, true},
        {"cure, skip incurable: curable", 2, true, kNoAnswer, 1, true, true, false, false},
        {"cure, skip incurable: incurable", 2, false, kNoAnswer, 0, true, false, false, false},
        {"cure, delete incurable: curable", 3, true, kNoAnswer, 1, true, true, false, false},
        {"cure, delete incurable: incurable", 3, false, kNoAnswer, 2, false, false, false, false},
        {"delete", 4, true, kNoAnswer, 2, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have deleted or cured a.exe, so each case starts from new files.
        std::filesystem::remove_all(folder / "target");
        const std::string content =
            std::string("OXA-TEST-INFECTED") + (c.curable ? " OXA-TEST-CURABLE" : "");
        // b.exe comes after a.exe, so its row shows whether the scan went on: two rows as a rule,
        // one after Abort.
        const std::string target = Target({{"a.exe", content}, {"b.exe", "clean"}});
        ScanParams params = DefaultScanParams();
        params.fileTypes = 1;
        params.showOk = true;
        params.actionForInfected = c.choice;
        // Rows and questions pile up in a view, so each case needs its own.
        RecordingView caseView;
        caseView.Answer(c.answer);
        ScanServices services = Services(*gate);
        services.view = &caseView;
        ScanSession session(services, Request(target, params));
        session.Start();
        session.Join();

        const auto rows = caseView.rows();
        ASSERT_EQ(rows.size(), c.stopped ? 1u : 2u);
        EXPECT_EQ(rows[0].result, OXA_SCAN_INFECTED);
        EXPECT_EQ(rows[0].actionState, c.actionState);
        EXPECT_EQ(platform::FileExists(target + "a.exe"), c.present);
        // Only a file that is still there can be read; the check above has already compared its
        // presence.
        if (c.present) {
            EXPECT_EQ(ReadText(target + "a.exe").find("CLEANED") != std::string::npos, c.cleaned);
        }
        const auto asked = caseView.asked();
        ASSERT_EQ(asked.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(asked[0].curable, c.curable);
            EXPECT_EQ(asked[0].detection, "Test.Infected");
        }
        EXPECT_EQ(caseView.summary()->stopped, c.stopped);
        // An action state of 1 counts as cured and 2 as deleted. With 0 neither counter may move.
        EXPECT_EQ(session.counters().cured, c.actionState == 1 ? 1u : 0u);
        EXPECT_EQ(session.counters().deleted, c.actionState == 2 ? 1u : 0u);
    }
}

TEST_F(StandInTest, ARunningFileIsFreedAndDeletedOnTheRetry) {
    std::filesystem::create_directories(folder / "target");
    const std::string copy = folder / "target/sleeper.exe";
    std::filesystem::copy_file("/bin/sleep", copy);
    // The copy needs write permission for the bytes added below and execute permission to be
    // started.
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    {
        // The inner scope closes the file before the program starts, because Linux refuses to run
        // a file that is open for writing.
        std::ofstream append(copy, std::ios::binary | std::ios::app);
        append << "OXA-TEST-INFECTED"; // trailing bytes: the program still runs
    }
    // Sleeps far longer than the test takes, so an early end must come from the session.
    oxa::test::Child child({copy, "1000"});
    const auto image = platform::ImageIdentity(copy);
    ASSERT_TRUE(image.has_value());
    // Until the child is really running the copy, no process stands in the way of deletion and the
    // retry would not be tested.
    ASSERT_TRUE(oxa::test::WaitRunning(child.pid(), *image));

    ScanParams params = DefaultScanParams();
    params.fileTypes = 1;
    params.actionForInfected = 4;
    ScanSession session(Services(*gate), Request(folder / "target/", params));
    session.Start();
    session.Join();
    // Shows that the process was ended by a signal and did not run out by itself.
    EXPECT_TRUE(WIFSIGNALED(child.Reap()));
    EXPECT_FALSE(platform::FileExists(copy));
    const auto rows = view.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].actionState, OXA_ACTION_STATE_DELETED);
    EXPECT_EQ(session.counters().deleted, 1u);
}

TEST_F(StandInTest, AFileThatStaysIsDeletedAtRebootAndSaysSo) {
    const std::string target = Target({{"pinned.exe", "OXA-TEST-INFECTED OXA-TEST-PINNED"}});
    std::vector<std::string> recorded;
    ScanServices services = Services(*gate);
    // Reports that the file could not be freed, which leaves deletion at the next boot as the way
    // out.
    services.freeFile = [](const std::string&) { return false; };
    // Notes the request and reports success without arranging a real deletion on the test machine.
    services.deleteAtReboot = [&](const std::string& path, const platform::FileState* scanned) {
        // The request must come with the state of the file that was scanned, not with the path
        // alone.
        EXPECT_NE(scanned, nullptr);
        recorded.push_back(path);
        return true;
    };
    ScanParams params = DefaultScanParams();
    params.fileTypes = 1;
    params.actionForInfected = 4;
    ScanSession session(services, Request(target, params));
    session.Start();
    session.Join();
    EXPECT_EQ(recorded, std::vector<std::string>{target + "pinned.exe"});
    const auto rows = view.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].actionState, OXA_ACTION_STATE_DELETE_AT_REBOOT);
    // The file must still be there, because the deletion is only planned; the row and the report
    // have to say so.
    EXPECT_TRUE(platform::FileExists(target + "pinned.exe"));
    const std::string report = ReadText(session.reportPath());
    EXPECT_NE(report.find("pinned.exe\t - Infected Test.Infected [REBOOT FOR DELETE]"),
              std::string::npos)
        << report;
}

} // namespace
} // namespace oxa::gui
