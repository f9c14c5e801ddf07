// An encoder of the VBA source compression for the tests (the published MS-OVBA algorithm:
// greedy longest match within the chunk, a stored chunk whenever compression would not
// shrink it), and hand-made chunks for the damaged cases. Its output is checked against
// `sigtool --vba` in the macro tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace oxa::oletest {

using Bytes = std::vector<std::byte>;

// A whole compressed container: the signature byte and one chunk per 4,096 input bytes.
Bytes CompressOvba(std::string_view text);
// One compressed chunk of at most 4,096 input bytes, header included.
Bytes CompressedChunk(std::string_view part);
// One stored chunk: header 0x3FFF and `part` (4,096 bytes) as it is.
Bytes StoredChunk(std::string_view part);

} // namespace oxa::oletest
