#include "display_name.h"

#include <algorithm>
#include <cstring>

namespace oxa::engine::recursion {

namespace {

// Codes from 101 on are installers and other containers that are never self-extractors.
constexpr std::int32_t kFirstNonArchiveCode = 101;

std::u16string_view Field(const char16_t* field) {
    const std::u16string_view view(field, OXA_NAME_CHARS);
    return view.substr(0, view.find(u'\0'));
}

std::u16string Ascii(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

} // namespace

std::u16string_view ParentName(const TScanObject& parent) {
    const std::u16string_view display = Field(parent.DisplayName);
    return display.empty() ? Field(parent.FileName) : display;
}

bool DecorationsWanted(const TScanOptions* options) {
    if (options == nullptr) return false;
    std::int32_t flags = 0;
    std::memcpy(&flags,
                reinterpret_cast<const unsigned char*>(options) + offsetof(TScanOptions, Flags),
                sizeof flags);
    return (flags & OXA_FLAG_CONTAINER_KIND_IN_NAMES) != 0;
}

std::u16string ArchiveDecoration(const TScanObject& parent, std::u16string_view shown) {
    const bool sfx = records::GetArchType(parent) < kFirstNonArchiveCode &&
                     records::GetArchOffset(parent) != 0 && parent.IsPE != 0;
    std::u16string text = u" <";
    if (sfx) text += u"SFX ";
    text += shown;
    text += u"> ";
    return text;
}

std::u16string EmbeddedDecoration(std::int32_t itemNumber) {
    return u" < PE-file " + Ascii(std::to_string(itemNumber)) + u" > ";
}

void WriteDisplayName(TScanObject& item, std::u16string_view parentName,
                      std::u16string_view decoration, std::u16string_view itemName) {
    std::u16string name(parentName);
    name += decoration;
    name += itemName;
    const std::size_t length = std::min<std::size_t>(name.size(), OXA_NAME_CHARS - 1);
    std::memcpy(item.DisplayName, name.data(), length * sizeof(char16_t));
    item.DisplayName[length] = u'\0';
}

} // namespace oxa::engine::recursion
