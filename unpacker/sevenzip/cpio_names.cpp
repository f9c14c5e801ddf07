/*
 * Walks the headers of a cpio archive in place and describes a shorter view of it in which
 * overlong member names are cut, without copying member data. The first bytes pick one row of a
 * table of header layouts, and that row then drives reading, rewriting and padding for every
 * member. The result is a list of pieces, either ranges of the input or literal bytes, plus the
 * ascending indices of the members cut, which the opener uses to mark their names.
 */
#include "sevenzip/cpio_names.h"

#include "oxa/bytes/byte_view.h"
#include "sevenzip/limits.h"

#include <array>
#include <string_view>

namespace oxa::unp::sevenzip {
namespace {

enum class Number { Hex, Octal, U16le, U16be };

// Where one cpio header form keeps what the walk needs.
struct Form {
    std::string_view magic;
    uint64_t headerSize;
    uint64_t nameSizeAt, nameSizeWidth;
    uint64_t fileSizeAt, fileSizeWidth;
    Number number;
    uint64_t align; // the name's end and the data's end are padded to this, from the start
};

// Both ASCII forms with 110-byte headers share one layout. An alignment of 1 means no padding.
constexpr Form kForms[] = {
    {"070701", 110, 94, 8, 54, 8, Number::Hex, 4},
    {"070702", 110, 94, 8, 54, 8, Number::Hex, 4},
    {"070707", 76, 59, 6, 65, 11, Number::Octal, 1},
    {"\xC7\x71", 26, 20, 2, 22, 4, Number::U16le, 2},
    {"\x71\xC7", 26, 20, 2, 22, 4, Number::U16be, 2},
};
// Must be no less than the largest headerSize above, since the walk reads each header into a
// buffer of this size.
constexpr std::size_t kLongestHeader = 110;
// The length of 11 takes in the terminating NUL, which the name size field counts too.
constexpr std::string_view kTrailer{"TRAILER!!!\0", 11};

std::string_view Text(bytes::ByteView view, uint64_t at, uint64_t length) {
    return view.Clamp(at, length).text();
}

// A header number; nothing when a digit is not one.
std::optional<uint64_t> ReadNumber(bytes::ByteView header, uint64_t at, uint64_t width,
                                   Number number) {
    if (number == Number::U16le || number == Number::U16be) {
        // The binary form: one 16-bit word, or two (the high one first) for the file size.
        uint64_t value = 0;
        for (uint64_t i = 0; i < width; i += 2) {
            const auto word = number == Number::U16le ? header.U16le(at + i) : header.U16be(at + i);
            if (!word) return std::nullopt;
            // Words 0x0001 and 0x0002 give 65538, in either byte order.
            value = value << 16 | *word;
        }
        return value;
    }
    const unsigned base = number == Number::Hex ? 16 : 8;
    uint64_t value = 0;
    for (const char c : Text(header, at, width)) {
        // Starting at the base makes an unmatched character fail the check below, as an 8 does in
        // octal.
        unsigned digit = base;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        if (digit >= base) return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

// The name size field holding `value`, in the form's own notation.
std::string WriteNameSize(const Form& form, uint64_t value) {
    std::string field(form.nameSizeWidth, '0');
    switch (form.number) {
    case Number::U16le:
        field[0] = static_cast<char>(value & 0xFF);
        field[1] = static_cast<char>(value >> 8);
        break;
    case Number::U16be:
        field[0] = static_cast<char>(value >> 8);
        field[1] = static_cast<char>(value & 0xFF);
        break;
    default: {
        const unsigned base = form.number == Number::Hex ? 16 : 8;
        // Digits fill from the right over the zeros: 257 in eight hex digits becomes 00000101.
        for (auto at = field.rbegin(); at != field.rend() && value != 0; ++at, value /= base)
            *at = "0123456789ABCDEF"[value % base];
    }
    }
    return field;
}

// Rounds up to a multiple of `to`: 113 to 4 gives 116, and 116 stays 116.
uint64_t Align(uint64_t at, uint64_t to) {
    return (at + to - 1) / to * to;
}

const Form* FormOf(const Input& input) {
    std::array<std::byte, 6> head{};
    if (!input.ReadExact(0, head)) return nullptr;
    const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
    for (const Form& form : kForms) {
        if (text.starts_with(form.magic)) return &form;
    }
    return nullptr;
}

} // namespace

// Any break below ends the walk, not the result: cuts found before a malformed or truncated member
// still count.
std::optional<CpioNameCut> CutOverlongCpioNames(const Input& input, uint32_t maxMembers) {
    const Form* form = FormOf(input);
    if (form == nullptr) return std::nullopt;
    CpioNameCut cut;
    uint64_t copied = 0; // the input before this is already in the pieces
    uint64_t shift = 0;  // input offset less view offset, from `copied` on
    uint64_t at = 0;
    std::array<std::byte, kLongestHeader> buffer{};
    for (uint32_t member = 0; member < maxMembers && at < input.size(); ++member) {
        const auto bytes = std::span(buffer).first(form->headerSize);
        if (!input.ReadExact(at, bytes)) break;
        const bytes::ByteView header(bytes);
        if (Text(header, 0, form->magic.size()) != form->magic) break;
        const auto nameSize =
            ReadNumber(header, form->nameSizeAt, form->nameSizeWidth, form->number);
        const auto fileSize =
            ReadNumber(header, form->fileSizeAt, form->fileSizeWidth, form->number);
        if (!nameSize || !fileSize || *nameSize == 0) break;
        const uint64_t nameAt = at + form->headerSize;
        if (*nameSize > input.size() - std::min(input.size(), nameAt)) break;
        const uint64_t dataAt = Align(nameAt + *nameSize, form->align);
        // Keeps `copied` within the input, so the length of the last piece cannot wrap.
        if (dataAt > input.size()) break;
        if (*nameSize == kTrailer.size()) {
            std::array<std::byte, kTrailer.size()> name{};
            if (input.ReadExact(nameAt, name) &&
                std::string_view(reinterpret_cast<const char*>(name.data()), name.size()) ==
                    kTrailer)
                break;
        }
        if (*nameSize > kLongestCpioNameField) {
            const uint64_t fieldAt = at + form->nameSizeAt;
            cut.pieces.push_back({copied, fieldAt - copied, {}});
            // The new field is as wide as the old one, so offsets shift only after the name.
            cut.pieces.push_back({0, 0, WriteNameSize(*form, kCutNameBytes + 1)});
            const uint64_t fieldEnd = fieldAt + form->nameSizeWidth;
            cut.pieces.push_back({fieldEnd, nameAt + kCutNameBytes - fieldEnd, {}});
            // The terminator, then padding to where the data starts in the view.
            const uint64_t viewNameEnd = nameAt - shift + kCutNameBytes + 1;
            // Padding is worked out on view offsets. With a header at 0, a name at 110 and a cut
            // to 100 bytes, the name ends at 211 and data starts at 212, so two NULs follow the
            // name.
            const uint64_t viewDataAt = Align(viewNameEnd, form->align);
            cut.pieces.push_back({0, 0, std::string(1 + viewDataAt - viewNameEnd, '\0')});
            copied = dataAt;
            // Replaces the old shift, as viewDataAt already includes it. Being a multiple of the
            // alignment, it leaves later members' own padding right.
            shift = dataAt - viewDataAt;
            cut.members.push_back(member);
        }
        if (*fileSize > UINT64_MAX - dataAt - form->align) break;
        at = Align(dataAt + *fileSize, form->align);
    }
    if (cut.members.empty()) return std::nullopt;
    cut.pieces.push_back({copied, input.size() - copied, {}});
    return cut;
}

} // namespace oxa::unp::sevenzip
