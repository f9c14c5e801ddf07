#include "base_tables.h"

#include <algorithm>

namespace oxa::engine::bases {

std::int32_t StringPool::Intern(std::string_view text) {
    const auto [at, added] =
        first_.try_emplace(std::string(text), static_cast<std::int32_t>(strings_.size()));
    if (added) strings_.emplace_back(text);
    return at->second;
}

std::int32_t BaseTables::AddName(std::string_view name) {
    DetectionName field{};
    const std::size_t length = std::min(name.size(), kMaxNameBytes);
    std::copy_n(name.data(), length, field.data());
    names_.push_back(field);
    return static_cast<std::int32_t>(names_.size() - 1);
}

std::int32_t BaseTables::AddPattern(std::span<const std::uint8_t> pattern) {
    if (pattern.size() <= 16) {
        // Short patterns are never shared: each gets its own slot without a search.
        std::array<std::uint8_t, 16> slot{};
        std::copy(pattern.begin(), pattern.end(), slot.begin());
        patterns16_.push_back(slot);
        return static_cast<std::int32_t>(patterns16_.size() - 1);
    }
    if (pattern.size() <= 32) return patterns32_.FindOrAdd(pattern);
    return patterns64_.FindOrAdd(pattern);
}

void BaseTables::ReservePatterns(std::size_t short16, std::size_t mid32, std::size_t long64) {
    patterns16_.reserve(patterns16_.size() + short16);
    patterns32_.Reserve(mid32);
    patterns64_.Reserve(long64);
}

Bin1Mark BaseTables::MarkBin1() const {
    return {names_.size(),
            patterns16_.size(),
            patterns32_.slots().size(),
            patterns64_.slots().size(),
            segments_.size(),
            cureItems_.size(),
            dosRecords_.size(),
            win32Records_.size()};
}

void BaseTables::TruncateBin1(const Bin1Mark& mark) {
    const auto cut = [](auto& table, std::size_t size) {
        if (size < table.size()) table.resize(size);
    };
    cut(names_, mark.names);
    cut(patterns16_, mark.patterns16);
    patterns32_.TruncateTo(mark.patterns32);
    patterns64_.TruncateTo(mark.patterns64);
    cut(segments_, mark.segments);
    cut(cureItems_, mark.cureItems);
    cut(dosRecords_, mark.dosRecords);
    cut(win32Records_, mark.win32Records);
}

const std::uint8_t* BaseTables::PatternOf(const SegmentRec& segment) const {
    const auto index = static_cast<std::size_t>(segment.patternIndex);
    if (segment.patternLength == 0) return nullptr;
    if (segment.patternLength <= 16)
        return index < patterns16_.size() ? patterns16_[index].data() : nullptr;
    if (segment.patternLength <= 32)
        return index < Patterns32().size() ? Patterns32()[index].data() : nullptr;
    return index < Patterns64().size() ? Patterns64()[index].data() : nullptr;
}

namespace {
BaseTables& Instance() {
    static BaseTables tables; // the engine's tables; loaded once, read-only afterwards
    return tables;
}
} // namespace

const BaseTables& EngineTables() {
    return Instance();
}
BaseTables& MutableEngineTables() {
    return Instance();
}

} // namespace oxa::engine::bases
