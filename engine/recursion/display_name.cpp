#include "display_name.h"

#include "oxa/container_types.hpp"

#include <algorithm>
#include <cstring>

namespace oxa::engine::recursion {

namespace {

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
    return (records::GetFlags(*options) & OXA_FLAG_CONTAINER_KIND_IN_NAMES) != 0;
}

std::u16string ArchiveDecoration(const TScanObject& parent) {
    const std::int32_t type = records::GetArchType(parent);
    const ContainerTypeRow* row = ContainerTypeOf(type);
    if (row == nullptr) return {};
    // Only an archive can be a self-extractor: a stub executable before the archive.
    const bool sfx = IsArchiveCode(type) && records::GetArchOffset(parent) != 0 && parent.IsPE != 0;
    std::u16string text = u" <";
    if (sfx) text += u"SFX ";
    text += Ascii(row->shown);
    text += u"> ";
    return text;
}

std::u16string EmbeddedDecoration(std::int32_t itemNumber) {
    constexpr std::string_view kShown = ContainerTypeOf(Code(ContainerType::kEmbeddedExe))->shown;
    return u" < " + Ascii(kShown) + u" " + Ascii(std::to_string(itemNumber)) + u" > ";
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
