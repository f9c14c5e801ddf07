// Fuzzes the base payload parsers: each input is one payload, parsed into fresh tables, then
// the tables are sorted and every name is listed. The input is placed against a guard page,
// so a read one byte past the payload faults.
#include "../common/guarded_copy.h"
#include "detection_names.h"
#include "payload_parsers.h"
#include "text_sort.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace {

constexpr std::size_t kMaxInput = 1 << 20;

using oxa::fuzz::GuardedCopy;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    namespace b = oxa::engine::bases;
    const GuardedCopy copy({data, size});
    if (!copy.ok()) return 0;
    b::BaseTables tables;
    (void)b::ParsePayload(copy.bytes(), tables);
    b::SortTextTables(tables);
    std::size_t total = 0;
    b::ForEachName(tables, [&](std::string_view name) {
        total += name.size();
        return true;
    });
    return 0;
}
