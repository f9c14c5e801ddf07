// cpio member names too long for the library. Its cpio handler takes a member whose name
// field (terminator included) is longer than kLongestCpioNameField as the end of a damaged
// archive: the first member makes the whole archive unreadable, a later one hides every
// member after it. Such names are cut in what the handler sees: the member's header is
// rewritten with the shorter name size and the rest of the name left out, so that its content
// and every later member still come out; the member is shown with kCutNameMark.
#pragma once

#include "core/input.h"
#include "sevenzip/in_streams.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace oxa::unp::sevenzip {

struct CpioNameCut {
    std::vector<StreamPiece> pieces; // the view for the handler
    std::vector<uint32_t> members;   // ordinals of the members whose names were cut
};

// Nothing when `input` is not a cpio archive (newc, crc, odc or binary, from its first byte)
// or none of its names is too long. Members are followed up to the trailer, the end of the
// input, a header that does not parse or `maxMembers`.
std::optional<CpioNameCut> CutOverlongCpioNames(const Input& input, uint32_t maxMembers);

} // namespace oxa::unp::sevenzip
