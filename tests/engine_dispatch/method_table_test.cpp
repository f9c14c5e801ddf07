// The dispatcher over a table of its own: methods run in table order while their gates say so,
// a break ends the dispatch, and a method that throws ends it with Failed, nothing escaping.
#include "dispatcher.h"
#include "handle_table.h"
#include "in_process_engine.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace oxa::engine::test {
namespace {

// What the methods of one dispatch did, in order.
std::string gTrace;

bool Always(const ScanContext&, const TScanObject&, const TScanWork&) {
    return true;
}
bool Never(const ScanContext&, const TScanObject&, const TScanWork&) {
    return false;
}
// Reads the live record, so a detection written by an earlier method closes this gate for later
// ones.
bool WhileClean(const ScanContext&, const TScanObject& object, const TScanWork&) {
    return object.Detection == 0;
}
void First(const ScanContext&, TScanObject&, TScanWork&) {
    gTrace += "first;";
}
void Detects(const ScanContext&, TScanObject& object, TScanWork&) {
    gTrace += "detects;";
    object.Detection = 2;
}
void Last(const ScanContext&, TScanObject&, TScanWork&) {
    gTrace += "last;";
}
void Throws(const ScanContext&, TScanObject&, TScanWork&) {
    gTrace += "throws;";
    throw std::runtime_error("method failure");
}
// An int has no std::exception base, so a handler for that type alone would let it through.
void ThrowsInt(const ScanContext&, TScanObject&, TScanWork&) {
    gTrace += "throws-int;";
    throw 42;
}
void Breaks(const ScanContext& context, TScanObject&, TScanWork&) {
    gTrace += "breaks;";
    // Reaches the slot through the context's handle, the same slot that Dispatch resets.
    SetBreak(*SlotInUse(context.handle), true);
}

struct Dispatched {
    DispatchOutcome outcome;
    std::string trace;
    std::uint8_t detection;
};

// Runs one table against the handle's shared object and work record. Object, break flag and trace
// are all reset first, so the result depends only on the methods passed in, and the trace and
// detection are copied out before the next call overwrites them.
Dispatched Dispatch(std::span<const ScanMethod> methods) {
    TScanObject& object = PrepareFileObject("/nonexistent/object");
    HandleSlot& slot = EngineSlot();
    SetBreak(slot, false);
    gTrace.clear();
    const ScanContext context = RequestContext(EngineHandle(), nullptr, methods);
    DispatchOutcome outcome = DispatchOutcome::Scanned;
    // The assignment sits inside the macro because EXPECT_NO_THROW yields no value. An escaping
    // exception is recorded as a test failure and execution goes on, so the break is still cleared
    // below.
    EXPECT_NO_THROW(outcome = DispatchObject(context, object, *slot.work));
    // Breaks leaves the flag set, and later tests use the same handle.
    SetBreak(slot, false);
    return {outcome, gTrace, object.Detection};
}

TEST(MethodTable, RunsInOrderWhileTheGatesSaySo) {
    // Detection starts at 0, so "detects" runs and sets it to 2; the next WhileClean gate then
    // refuses, and "last;" comes once, from the ungated final entry. The skipped entry holds
    // Throws so that ignoring its gate would turn the outcome into Failed.
    const ScanMethod methods[] = {{"first", Always, First},
                                  {"skipped", Never, Throws},
                                  {"detects", WhileClean, Detects},
                                  {"after a detection", WhileClean, Last},
                                  {"always", Always, Last}};
    const Dispatched got = Dispatch(methods);
    EXPECT_EQ(got.outcome, DispatchOutcome::Scanned);
    EXPECT_EQ(got.trace, "first;detects;last;");
    EXPECT_EQ(got.detection, 2);
}

TEST(MethodTable, AThrowingMethodEndsTheDispatchAsFailed) {
    for (const auto thrower : {Throws, ThrowsInt}) {
        const ScanMethod methods[] = {
            {"first", Always, First}, {"throws", Always, thrower}, {"never reached", Always, Last}};
        const Dispatched got = Dispatch(methods);
        EXPECT_EQ(got.outcome, DispatchOutcome::Failed);
        EXPECT_EQ(got.trace.find("last;"), std::string::npos) << got.trace;
        // Position 0 shows that the method before the throwing one ran, and ran first.
        EXPECT_EQ(got.trace.find("first;"), 0u) << got.trace;
    }
}

TEST(MethodTable, ABreakEndsTheDispatchAfterTheMethodThatAskedForIt) {
    const ScanMethod methods[] = {{"breaks", Always, Breaks}, {"never reached", Always, Last}};
    const Dispatched got = Dispatch(methods);
    // A break is not a failure: the outcome stays Scanned although the second method did not run.
    EXPECT_EQ(got.outcome, DispatchOutcome::Scanned);
    EXPECT_EQ(got.trace, "breaks;");
}

TEST(MethodTable, EveryObjectDispatchedIsCounted) {
    // This is the record Dispatch clears and scans, so the count starts at zero whatever ran
    // earlier, and the reference still shows the result afterwards.
    TScanObject& top = *EngineSlot().object.load();
    const ScanMethod methods[] = {{"first", Always, First}};
    (void)Dispatch(methods);
    EXPECT_EQ(records::GetObjectsScanned(top), 1);
}

} // namespace
} // namespace oxa::engine::test
