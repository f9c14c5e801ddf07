// Finding the first packed file of a Wise installer.
//
// EstimateDataStart looks at the head of the source: from 256 bytes past the installer
// header it scans back to the end of the header's zero padding (a zero pair with at least 4
// zeros among the 32 bytes before it), steps over 4-byte groups that end in zero and over a
// short text record, then decides the mode: a "PK" 03 04 just before the estimate means the
// files carry ZIP local headers, and the first such header is the data start.
//
// In normal mode the estimate is confirmed by trial decoding (FindFirstFile in the reader):
// the first position, trying the estimate, the 255 after it and then the 255 before it,
// whose stream decodes to bytes whose CRC-32 the next four bytes hold (a stored 0 never
// counts).
#pragma once

#include "oxa/bytes/byte_view.h"

#include <cstdint>
#include <optional>

namespace oxa::unp::wise {

struct DataStart {
    bool localHeaders = false;
    std::uint32_t offset = 0; // above 0
};

// `head` is the first min(source size, kHeadBytes) bytes; `headerOffset` is where the stub
// probe found the installer header (inside the source, possibly past the head). Nothing
// when the estimate comes to 0.
std::optional<DataStart> EstimateDataStart(bytes::ByteView head, std::uint64_t headerOffset);

} // namespace oxa::unp::wise
