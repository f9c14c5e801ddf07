/*
 * Carries out a macro removal plan on a memory image or on a file. Both entry points get their
 * plan from PlanFor, which turns each early end into a ready ClearResult that the callers pass on.
 * In memory the patches are copied straight into the image. For a file, WriteCopy patches the
 * transaction's work copy and plans again from the result, and ClearMacrosInFile commits only on
 * kCleared.
 */
#include "ole2/macro_removal_write.h"

#include "core/input.h"
#include "ole2/compound_file.h"
#include "ole2/macro_removal.h"
#include "oxa/platform/file.h"

#include <algorithm>
#include <fcntl.h>

namespace oxa::unp::ole2 {
namespace {

ClearResult Failed(std::int32_t answer, std::string why) {
    return {answer, std::move(why), {}};
}

// The plan for the document in `input`, or the answer that ends the clear.
std::expected<RemovalPlan, ClearResult> PlanFor(const std::optional<Input>& input,
                                                const std::string& pattern) {
    if (!input) return std::unexpected(Failed(kClearCannotWrite, "the document cannot be read"));
    auto file = cfb::CompoundFile::Open(*input);
    if (!file) return std::unexpected(Failed(kClearCannotWrite, file.error()));
    auto plan = PlanMacroRemoval(*file, pattern);
    if (!plan) return std::unexpected(Failed(kClearRefused, plan.error()));
    // An empty plan travels as an error too, so a caller holding a plan has at least one patch to
    // write. WriteCopy's second call relies on this answer to recognise a finished clear.
    if (plan->patches.empty())
        return std::unexpected(Failed(kNothingToClear, "no macros to remove"));
    return std::move(*plan);
}

ClearResult Done(RemovalPlan& plan) {
    return {kCleared, {}, std::move(plan.actions)};
}

ClearResult WriteCopy(platform::CureTransaction& cure, std::uint64_t startOffset,
                      const ClearSettings& settings) {
    // The patches own their bytes, so the plan outlives the temporary input it was made from.
    auto plan = PlanFor(Input::FromFile(cure.workPath(), startOffset), settings.pattern);
    if (!plan) return plan.error();
    auto copy = platform::OpenFile(cure.workPath(), O_RDWR | O_NOFOLLOW);
    if (!copy) return Failed(kClearCannotWrite, copy.error().message);
    for (std::size_t n = 0; n < plan->patches.size(); ++n) {
        const Patch& patch = plan->patches[n];
        // Failing at n = 2 leaves runs 0 and 1 written, but only in the work copy.
        if (settings.failWrite && settings.failWrite(n))
            return Failed(kClearCannotWrite, "write " + std::to_string(n) + " failed (test)");
        // Patch offsets count from the document: with startOffset 512, a patch at 1024 lands at
        // byte 1536 of the copy.
        if (auto written = copy->WriteAt(startOffset + patch.offset, patch.bytes); !written)
            return Failed(kClearCannotWrite, written.error().message);
        if (settings.careful.onStep) settings.careful.onStep("clear-write");
    }
    copy->Close();
    // The cleared copy must plan nothing more: a plan that does not reach its own end is
    // never committed.
    auto again = PlanFor(Input::FromFile(cure.workPath(), startOffset), settings.pattern);
    // A refused or unreadable second plan fails here as well, not only one with patches left.
    if (again || again.error().answer != kNothingToClear)
        return Failed(kClearCannotWrite, "the cleared copy still plans writes: not committed");
    return Done(*plan);
}

} // namespace

ClearResult ClearMacrosInMemory(std::span<std::byte> image, std::uint64_t startOffset,
                                const ClearSettings& settings) {
    // Equality is refused too, which covers an empty image and keeps the cast and subspan below in
    // range.
    if (startOffset >= image.size())
        return Failed(kClearCannotWrite, "the start offset lies past the image");
    auto plan = PlanFor(Input::FromMemory(image, startOffset), settings.pattern);
    if (!plan) return plan.error();
    const std::span<std::byte> document = image.subspan(static_cast<std::size_t>(startOffset));
    // No bounds are checked here; the plan must keep each run inside the document.
    for (const Patch& patch : plan->patches)
        std::ranges::copy(patch.bytes,
                          document.begin() + static_cast<std::ptrdiff_t>(patch.offset));
    return Done(*plan);
}

ClearResult ClearMacrosInFile(const std::string& path, std::uint64_t startOffset,
                              const ClearSettings& settings) {
    auto state = platform::StateOf(path);
    if (!state) return Failed(kClearCannotWrite, state.error().message);
    auto locked = platform::LockedFile::Open(path, *state, settings.careful.lockWait);
    if (!locked) return Failed(kClearCannotWrite, locked.error().message);
    // One write bit of any class is enough: 0644 passes, 0444 is refused.
    if ((locked->state().mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return Failed(kClearCannotWrite, "the file is read-only");
    auto cure = platform::CureTransaction::Begin(*locked, settings.careful);
    if (!cure) return Failed(kClearCannotWrite, cure.error().message);
    ClearResult result = WriteCopy(*cure, startOffset, settings);
    if (result.answer != kCleared) return result; // the copy goes, the file stays as it was
    // A failed commit returns a fresh result, so the actions of an uncommitted copy are not
    // reported.
    if (auto committed = cure->Commit(); !committed)
        return Failed(kClearCannotWrite, committed.error().message);
    return result;
}

} // namespace oxa::unp::ole2
