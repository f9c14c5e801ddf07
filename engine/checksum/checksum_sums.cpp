#include "checksum_sums.h"

#include "oxa/classify/object_class.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

namespace oxa::engine::checksum {
namespace {

using records::Load;

constexpr std::uint32_t kMaxSections = 180;
constexpr std::uint64_t kSectionWindowLimit = 0xE000; // section bytes end within 57,344
constexpr std::uint32_t kMinEntryBytes = 16;
constexpr std::uint32_t kSpanDivisor = 32;
constexpr std::size_t kNumberOfSectionsAt = 6; // in PEHeaders: signature, Machine, then it
constexpr std::size_t kSizeOfRawDataAt = 16;   // in a section header

const std::uint8_t* HeadRegion(const TScanObject& object) {
    return reinterpret_cast<const std::uint8_t*>(&object) + offsetof(TScanObject, ObjectWindow1);
}

// A length read from a record, kept within [0, limit].
std::uint32_t Within(std::int64_t length, std::uint32_t limit) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(length, 0, limit));
}

std::uint32_t SectionBytes(TScanObject& object, TScanWork& work, const ChecksumServices& services,
                           std::uint32_t& sum1) {
    const auto sections = Load<std::uint16_t>(work.PEHeaders + kNumberOfSectionsAt);
    std::uint32_t taken = 0;
    if (sections < 1 || sections > kMaxSections || services.rangeSegZ == nullptr) return taken;
    for (std::uint32_t s = 1; s <= sections; ++s) {
        const auto raw = Load<std::uint32_t>(work.SectionTable + (s - 1) * OXA_SECTION_HEADER_SIZE +
                                             kSizeOfRawDataAt);
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        if (raw == 0 ||
            !services.rangeSegZ(&object, &work, static_cast<std::int32_t>(s), &offset, &length))
            continue;
        if (length == 0 || std::uint64_t{offset} + length > kSectionWindowLimit) continue;
        services.crc32Update(&sum1, work.WorkWindow3 + offset, length);
        taken += length;
    }
    return taken;
}

} // namespace

CheckValues ComputeChecksums(TScanObject& object, TScanWork& work,
                             const ChecksumServices& services) {
    CheckValues sums;
    const std::int32_t headLength = records::GetHeadLength(object);
    const std::uint8_t* head = HeadRegion(object);
    if (object.IsPE) {
        const std::uint32_t taken = SectionBytes(object, work, services, sums.sum1);
        const std::uint32_t skip = records::GetHeadSkip(work);
        const std::uint32_t usableHead = Within(headLength, kObjectHeadBytes);
        if (records::GetChecksumSpan(work) / kSpanDivisor > taken || sums.sum1 == 0) {
            if (skip > 0 && skip < usableHead)
                services.crc32Update(&sums.sum1, head + skip, usableHead - skip);
        }
        const std::uint32_t entry = services.rangeSegE ? services.rangeSegE(&work) : 0;
        const std::uint32_t window1 = records::GetWindow1Length(work);
        if (window1 > 0) {
            if (entry >= kMinEntryBytes && entry <= OXA_WINDOW_SIZE)
                services.crc32Update(&sums.sum2, work.WorkWindow1, entry);
            else if (window1 <= OXA_WINDOW_SIZE)
                services.crc32Update(&sums.sum2, work.WorkWindow1, window1);
        }
    }
    if (!object.IsPE || sums.sum1 == 0 || sums.sum2 == 0) {
        services.crc32Update(&sums.sum1, head, Within(headLength, kObjectHeadBytes));
        if (headLength <= static_cast<std::int32_t>(OXA_WINDOW_SIZE))
            sums.sum2 = sums.sum1;
        else
            services.crc32Update(&sums.sum2, object.ObjectWindow2,
                                 Within(records::GetWindow2Length(object), OXA_WINDOW_SIZE));
    }
    return sums;
}

CheckValues ChecksumsOfPlainFile(std::span<const std::uint8_t> file, TCRC32Update crc32Update) {
    auto object = std::make_unique<TScanObject>();
    auto work = std::make_unique<TScanWork>();
    std::memset(object.get(), 0, sizeof(TScanObject));
    std::memset(work.get(), 0, sizeof(TScanWork));
    const classify::WindowPlan plan = classify::PlanWindows(file.size());
    if (plan.head_length > 0) std::memcpy(object->ObjectWindow1, file.data(), plan.head_length);
    if (plan.tail_length > 0)
        std::memcpy(object->ObjectWindow2 + plan.tail_position, file.data() + plan.tail_offset,
                    plan.tail_length);
    records::SetHeadLength(*object, static_cast<std::int32_t>(plan.head_length));
    records::SetWindow2Length(*object, static_cast<std::int32_t>(plan.window2_length));
    return ComputeChecksums(*object, *work, ChecksumServices{crc32Update, nullptr, nullptr});
}

} // namespace oxa::engine::checksum
