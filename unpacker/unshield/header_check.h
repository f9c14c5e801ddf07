// libunshield trusts every offset and count in a cabinet header: it adds them to its buffer
// pointer and reads, follows lists without an end, asserts on indexes, and aborts on one count
// and on a wide name that does not fit its conversion buffer. A damaged or crafted header would
// crash the engine inside it. So every header is checked here first, doing each read
// libunshield does (at open, and later for every file descriptor, name and directory) against
// the header's bytes; libunshield only ever sees a header that passed. The check is
// conservative: a header libunshield might survive but that breaks one of its reads is refused
// whole.
#pragma once

#include "oxa/bytes/byte_view.h"

#include <cstdint>
#include <optional>
#include <string>

namespace oxa::unp::unshield {

struct CheckedHeader {
    int majorVersion = 0;
    std::uint32_t files = 0;
};

// The header's facts when every read libunshield makes of it stays inside `header`; nothing,
// with the failed check in `why`, otherwise.
std::optional<CheckedHeader> CheckHeader(bytes::ByteView header, std::string* why);

} // namespace oxa::unp::unshield
