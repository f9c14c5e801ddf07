#include "base_loader.h"
#include "oxa/platform/file.h"
#include "oxa/platform/path.h"
#include "payload_parsers.h"

#include <optional>

namespace oxa::engine::bases {
namespace {

// One base: a BIN1 payload is parsed while its container is still being decoded (decoding a
// large base takes longer than parsing it), anything else once the container has passed all
// its checks. Answers the records added; a base that does not load or parse adds nothing.
std::int64_t LoadOneBase(BaseTables& tables, const std::string& path,
                         const LoadEnvironment& environment) {
    const Bin1Mark mark = tables.MarkBin1();
    std::optional<ParseResult> parsedEarly;
    module_file::Expected<std::vector<std::uint8_t>, module_file::LoadFailure> payload;
    try {
        payload = module_file::DecodeContainerFileAlongside(
            path, environment.primitives, environment.key,
            [&](module_file::GrowingPayload& growing) {
                if (growing.size() < kMinPayloadBytes ||
                    KindOfPayload(growing.Await(kMinPayloadBytes)) != PayloadKind::Bin1)
                    return;
                const PayloadArrival arrive = [&](std::size_t count) {
                    return growing.Await(count);
                };
                parsedEarly = ParseBin1Arriving(growing.size(), arrive, tables);
            });
    } catch (...) { // out of memory: the base is skipped whole, as one that does not load
        tables.TruncateBin1(mark);
        return 0;
    }
    if (!payload) {
        tables.TruncateBin1(mark); // the records of a payload that then failed its checks
        return 0;
    }
    if (parsedEarly) return parsedEarly->value_or(0);
    if (payload->size() < kMinPayloadBytes) return 0;
    const auto added = ParsePayload(*payload, tables);
    return added ? *added : 0;
}

} // namespace

std::int64_t LoadSignatureBases(BaseTables& tables, const std::string& folder,
                                const LoadEnvironment& environment) {
    const auto names = platform::FindFiles(folder, "*.avb"); // sorted byte-wise by name
    if (!names) return 0;
    std::int64_t total = 0;
    for (const std::string& name : *names)
        total += LoadOneBase(tables, platform::JoinPath(folder, name), environment);
    return total;
}

} // namespace oxa::engine::bases
