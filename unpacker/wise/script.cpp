/*
 * Recognises an installation script while its bytes stream by, and later reads file names out of a
 * kept copy of it. Feed looks for '%' and passes its position and the byte after it to Follow,
 * which decides; the state kept between calls lets a match span pieces, so pieces must arrive in
 * stream order. NameFromScript needs the whole script instead: a backward scan settles the base,
 * then a forward scan finds the record and its name.
 */
#include "wise/script.h"

#include "wise/wise_format.h"

#include <cstring>

namespace oxa::unp::wise {
namespace {

// Steps between budget polls in the record scans (a crafted script can be megabytes long
// and scanned once per item).
constexpr std::size_t kPollStride = 1u << 16;

std::int32_t SignedAt(bytes::ByteView script, std::size_t at) {
    return static_cast<std::int32_t>(script.U32le(at).value_or(0));
}

} // namespace

// For "%MAINDIR%\" with its first '%' at 100, lastVariable_ becomes 101; the closing '%' at 108
// then gives 108 - 100 = 8, which is within reach.
void ScriptDetector::Follow(std::uint64_t percent, std::byte follower) {
    if (follower != std::byte{'\\'}) {
        lastVariable_ = percent + 1;
        return;
    }
    // "%\" at `percent`: a variable's opening '%' within reach before it?
    if (lastVariable_ != 0 && percent - (lastVariable_ - 1) <= kScriptVariableReach) found_ = true;
}

void ScriptDetector::Feed(std::span<const std::byte> bytes) {
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n && !found_;) {
        if (pendingPercent_) { // the last byte of the previous piece was '%'
            pendingPercent_ = false;
            Follow(position_ - 1, bytes[0]);
            continue; // bytes[0] itself is looked at below
        }
        const void* hit = std::memchr(bytes.data() + i, '%', n - i);
        if (hit == nullptr) break;
        const auto k = static_cast<std::size_t>(static_cast<const std::byte*>(hit) - bytes.data());
        if (k + 1 == n) {
            pendingPercent_ = true;
            break;
        }
        Follow(position_ + k, bytes[k + 1]);
        i = k + 1;
    }
    position_ += n;
}

std::optional<std::string> NameFromScript(bytes::ByteView script, std::int64_t start,
                                          std::int64_t end, Budget& budget) {
    const std::size_t n = script.size();
    if (n < 8) return std::nullopt;
    std::optional<std::int64_t> base;
    // A pair fits when it spans the same length as the file: for a file from 5000 to 6200, the
    // pair 1000 and 2200 gives base 4000.
    for (std::size_t j = n - 8 + 1; j-- > 0;) {
        if (j % kPollStride == 0 && !budget.Poll()) return std::nullopt;
        const std::int64_t x = SignedAt(script, j);
        const std::int64_t y = SignedAt(script, j + 4);
        if (x < y && y < end && x < start && y - x == end - start) {
            base = start - x;
            break;
        }
    }
    if (!base) return std::nullopt;
    // The bound keeps both offsets fully inside the script and leaves at least one byte where the
    // name starts.
    for (std::size_t j = 0; j + kScriptNameOffset < n; ++j) {
        if (j % kPollStride == 0 && !budget.Poll()) return std::nullopt;
        if (SignedAt(script, j) + *base != start || SignedAt(script, j + 4) + *base != end)
            continue;
        const std::string_view rest = script.From(j + kScriptNameOffset).text();
        std::string_view name = rest.substr(0, rest.find('\0'));
        if (name.empty() || name.front() != '%') return std::nullopt;
        return std::string(name.substr(0, kMaxNameChars));
    }
    return std::nullopt;
}

} // namespace oxa::unp::wise
