#include "wise/script.h"

#include "wise/wise_format.h"

namespace oxa::unp::wise {
namespace {

// Steps between budget polls in the record scans (a crafted script can be megabytes long
// and scanned once per item).
constexpr std::size_t kPollStride = 1u << 16;

std::int32_t SignedAt(bytes::ByteView script, std::size_t at) {
    return static_cast<std::int32_t>(script.U32le(at).value_or(0));
}

} // namespace

void ScriptDetector::Feed(std::span<const std::byte> bytes) {
    for (std::byte b : bytes) {
        if (found_) return;
        const bool backslash = b == std::byte{'\\'};
        if (pendingPercent_) {
            const std::uint64_t percent = position_ - 1;
            if (backslash) {
                // "%\" at `percent`: a variable's opening '%' within reach before it?
                if (lastVariable_ != 0 && percent - (lastVariable_ - 1) <= kScriptVariableReach) {
                    found_ = true;
                    return;
                }
            } else {
                lastVariable_ = percent + 1;
            }
        }
        pendingPercent_ = b == std::byte{'%'};
        ++position_;
    }
}

std::optional<std::string> NameFromScript(bytes::ByteView script, std::int64_t start,
                                          std::int64_t end, Budget& budget) {
    const std::size_t n = script.size();
    if (n < 8) return std::nullopt;
    std::optional<std::int64_t> base;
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
