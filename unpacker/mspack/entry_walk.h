// What the cabinet and help-file readers share: one entry extracted by libmspack into the
// kit's item sink, and the answers that end or refuse a walk.
#pragma once

#include "core/container.h"
#include "shims/mspack_system.h"

#include <cstdint>
#include <functional>
#include <string>

namespace oxa::unp::mspack {

// The running state of one walk: the budget, and whether its refusal was already answered.
class EntryWalk {
  public:
    EntryWalk(const SinkSettings& sink, const BudgetLimits& limits, std::uint64_t inputSize)
        : sink_(sink), budget_(limits, inputSize) {}

    Budget& budget() { return budget_; }

    // Extracts an entry of `length` bytes: `extract` receives the opaque target name for
    // libmspack and answers libmspack's error code. Too large (size tested before any buffer
    // is asked for) or refused by the budget: nothing is decoded. A failed extraction answers
    // skipped (-3) with libmspack's error in the diagnostic; a partial file is removed.
    ItemResult Extract(std::int32_t index, std::uint64_t length, std::u16string name,
                       const std::function<int(const char* target)>& extract);

    // Before each entry: false when the budget has refused (the walk answers Refused()).
    [[nodiscard]] bool Continue() { return budget_.ok() && budget_.Poll(); }
    // The budget's refusal, answered once as a skipped item; the end after that.
    ItemResult Refused(std::u16string name = {});
    static ItemResult End(std::string why = {});

  private:
    const SinkSettings& sink_;
    Budget budget_;
    bool refusalReported_ = false;
};

// libmspack's error code as a word, for diagnostics.
std::string MspackErrorName(int error);

} // namespace oxa::unp::mspack
