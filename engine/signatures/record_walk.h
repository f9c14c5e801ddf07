// The walk over a record table: the first record in table order whose segments all pass.
#pragma once

#include "segment_interpreter.h"
#include "signature_index.h"

#include <cstdint>
#include <optional>
#include <span>

namespace oxa::engine::signatures {

struct WalkOptions {
    // Run only the prefilter's candidates (same answer, fewer records run).
    const SignatureIndex* index = nullptr;
    // Pause 1 ms once when the walk passes this record index (the DOS walk's old pause).
    std::optional<std::size_t> pauseAt;
};

// Index of the first matching record, or nothing.
[[nodiscard]] std::optional<std::size_t> FirstMatch(const SegmentContext& context,
                                                    std::span<const bases::BinRecord> records,
                                                    const WalkOptions& options);

} // namespace oxa::engine::signatures
