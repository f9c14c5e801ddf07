// What one scan request has spent on container recursion: the nesting of the walks now open,
// the items and bytes extracted so far, and the containers that enclose the current item.
//
// Kept per handle (a handle runs one request at a time, under its lock). The budget starts
// afresh when a request's outermost walk begins.
#pragma once

#include "oxa/scan_records.h"
#include "oxa/unpacker.h"
#include "recursion_limits.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace oxa::engine::recursion {

struct EnclosingContainer {
    const TScanObject* object = nullptr;
    std::int64_t size = 0;
    std::optional<std::uint32_t> checkValue; // computed when an item of the same size turns up
};

struct RequestBudget {
    Limits limits;
    std::uint32_t nesting = 0;
    std::uint64_t items = 0;
    std::uint64_t bytes = 0;
    // The item or byte bound was reached: every walk of the request ends.
    bool exhausted = false;
    std::vector<EnclosingContainer> enclosing;
    // Shared with the unpacker's decoders while the request walks: every byte they produce
    // and the deadline (OXA_UNP_REQUEST_* in `refusal` once one of them is met).
    OxaUnpRequestBudget decoding{};
};

// The decoding bound or the deadline was met, by a decoder or now: the budget is exhausted and
// the answer says which (OXA_UNP_REQUEST_BYTES or _TIME); OXA_UNP_REQUEST_OPEN otherwise.
std::int32_t DecodingRefusal(RequestBudget& budget);

// The budget of handle 1..64 (the scan context's Budget()).
RequestBudget& BudgetOf(std::int32_t handle);

// Starts the budget of a request afresh: the current limits, nothing spent, the deadline
// from now.
void StartRequestBudget(RequestBudget& budget);

} // namespace oxa::engine::recursion
