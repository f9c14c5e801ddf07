// The step every walker takes for one extracted item: the child step of the core
// (child_object.h: open, dispatch, close, the temporary file removed) with the request's
// bounds, the loop guards and the item callback around it.
#pragma once

#include "child_object.h"
#include "loop_guard.h"
#include "oxa/engine.h"
#include "request_budget.h"
#include "scan_context.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace oxa::engine::recursion {

// One container being walked.
struct Walk {
    const ScanContext& context; // the container's; its items are dispatched at depth 1
    TScanObject& container;
    ChildObject& item; // the records every item of the walk uses in turn
    RequestBudget& budget;
    std::u16string parentName;
    RepeatGuard* repeatGuard = nullptr; // archives only
};

// An item as its source delivered it: in memory (size > 0) or as a temporary file.
struct DeliveredItem {
    void* buffer = nullptr;
    std::int64_t size = 0;
    std::u16string_view fileName;   // the file of a size-0 item
    std::u16string_view decoration; // empty unless the client wants decorations
    std::u16string_view name;       // the item's own name, after the decoration
};

enum class Next { Go, Stop };

// Counts one answer of the item source (an item, a skipped or a refused item) against the
// request's item bound; past it the item is reported as not scanned and the walk stops.
Next CountItem(Walk& walk, const DeliveredItem& item);

// Scans the item and reports it through the handle's item callback. Stop: a break was asked
// for (callback answer -1 or AVEBreak) or the request's byte bound was reached.
Next TakeItem(Walk& walk, const DeliveredItem& item);

// Reports an item that was not scanned (OXA_ITEM_NOT_SCANNED, the reason in place of a
// detection name) and deletes its temporary file when it has one.
Next ReportNotScanned(Walk& walk, const DeliveredItem& item, const char* reason);

// Reasons handed to the item callback for items that were not scanned.
inline constexpr char kNotScannedRefused[] = "not scanned: refused by the unpacker";
inline constexpr char kNotScannedEnciphered[] = "not scanned: enciphered";
inline constexpr char kNotScannedUnsupported[] = "not scanned: unsupported method";
inline constexpr char kNotScannedDamaged[] = "not scanned: damaged or enciphered";
inline constexpr char kNotScannedCrc[] = "not scanned: damaged (check value)";
inline constexpr char kNotScannedTooLarge[] = "not scanned: over the item size limit";
inline constexpr char kNotScannedNotDelivered[] =
    "not scanned: could not be unpacked (temporary file or limit)";
inline constexpr char kNotScannedDamagedContainer[] = "not scanned: damaged container";
inline constexpr char kNotScannedItems[] = "not scanned: item limit";
inline constexpr char kNotScannedBytes[] = "not scanned: byte limit";
inline constexpr char kNotScannedNesting[] = "not scanned: nesting limit";
inline constexpr char kNotScannedDecodedBytes[] = "not scanned: decoded byte limit";
inline constexpr char kNotScannedTime[] = "not scanned: time limit";
inline constexpr char kNotScannedFailed[] = "not scanned: the scan failed";
inline constexpr char kRestNotScannedItems[] = "not scanned: items past the item limit";
inline constexpr char kRestNotScannedBytes[] = "not scanned: items past the byte limit";
inline constexpr char kRestNotScannedDecodedBytes[] =
    "not scanned: items past the decoded byte limit";
inline constexpr char kRestNotScannedTime[] = "not scanned: items past the time limit";

// Reasons for a damaged item whose decoded bytes were delivered and scanned first (the
// unpacker answers the failure right after them, under the same name).
inline constexpr char kDamagedScannedCrc[] = "damaged (check value): scanned as far as it decoded";
inline constexpr char kDamagedScanned[] = "damaged: scanned as far as it decoded";

// The reason for an item the unpacker answered `code` for instead of delivering it.
const char* RefusedReason(std::int32_t code);
// The reason for the failure `code` answered right after the item's decoded bytes.
const char* DamagedAfterDeliveryReason(std::int32_t code);

// The reason for an item that was not delivered because the request's decoding bound or time
// ran out (`refusal`: OXA_UNP_REQUEST_BYTES or _TIME).
const char* DecodingRefusedReason(std::int32_t refusal);

// After a request's item, byte, decoding or time bound ended the walk: reports the container
// itself, so that every container the limit cut short has its own line.
void ReportRestNotScanned(Walk& walk);

// Deletes a temporary item file; nothing for an empty name.
void DeleteItemFile(std::u16string_view fileName);

// Reports a container whose walk the nesting bound refused.
void ReportNestingRefused(const ScanContext& context, const TScanObject& container);

// Calls the handle's item callback; an answer of -1 sets the break flag.
void CallItemCallback(Walk& walk, const char16_t* displayName, std::int32_t result,
                      const char* virusName);

} // namespace oxa::engine::recursion
