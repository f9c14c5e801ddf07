#include "archive_families.h"

#include <array>

namespace oxa::engine::recursion {

namespace {

struct Entry {
    std::int32_t code;
    ArchiveFamily family;
};

constexpr std::array kFamilies{
    Entry{1, {"ZIP", u"ZIP"}},         Entry{2, {"RAR", u"RAR"}},
    Entry{3, {"ZIP7", u"7Zip"}},       Entry{4, {"ACE", u"ACE"}},
    Entry{5, {"ARJ", u"ARJ"}},         Entry{6, {"CABMS", u"MS_CAB"}},
    Entry{7, {"CABIS", u"IS_CAB"}},    Entry{8, {"ZIP7", u"GZ"}},
    Entry{9, {"ZIP7", u"BZ2"}},        Entry{10, {"ZIP7", u"RPM"}},
    Entry{11, {"ZIP7", u"DEB"}},       Entry{12, {"ZIP7", u"LZH"}},
    Entry{13, {"ZIP7", u"TAR"}},       Entry{14, {"ZIP7", u"CPIO"}},
    Entry{15, {"ISO", u"ISO"}},        Entry{16, {"ZIP7", u"XZ"}},
    Entry{17, {"ZIP7", u"ZSTD"}},      Entry{18, {"ZIP7", u"Z"}},
    Entry{19, {"ZIP7", u"LZMA"}},      Entry{102, {"CHM", u"CHM"}},
    Entry{201, {"ZIP7", u"Nullsoft"}}, Entry{202, {"WISE", u"WISE Installer"}},
};

} // namespace

std::optional<ArchiveFamily> FamilyOf(std::int32_t archType) {
    for (const Entry& entry : kFamilies)
        if (entry.code == archType) return entry.family;
    return std::nullopt;
}

} // namespace oxa::engine::recursion
