#include "ustar_writer.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace oxa::oxabase {
namespace {

constexpr std::size_t kBlock = 512;
constexpr std::size_t kNameBytes = 100;
constexpr std::uint64_t kMaxMemberBytes = 077777777777ull; // eleven octal digits

// An octal field of `width` bytes: width - 1 digits and a terminating zero.
void Octal(std::uint8_t* field, std::size_t width, std::uint64_t value) {
    std::snprintf(reinterpret_cast<char*>(field), width, "%0*llo", static_cast<int>(width - 1),
                  static_cast<unsigned long long>(value));
}

std::array<std::uint8_t, kBlock> Header(const TarMember& member) {
    std::array<std::uint8_t, kBlock> h{};
    std::memcpy(h.data(), member.name.data(), member.name.size()); // name
    Octal(h.data() + 100, 8, 0644);                                // mode
    Octal(h.data() + 108, 8, 0);                                   // uid
    Octal(h.data() + 116, 8, 0);                                   // gid
    Octal(h.data() + 124, 12, member.bytes.size());                // size
    Octal(h.data() + 136, 12, 0);                                  // mtime: reproducible
    h[156] = '0';                                                  // typeflag: regular file
    std::memcpy(h.data() + 257, "ustar", 6);                       // magic with its zero
    std::memcpy(h.data() + 263, "00", 2);                          // version
    std::memset(h.data() + 148, ' ', 8); // the checksum counts its own field as blanks
    unsigned sum = 0;
    for (const std::uint8_t byte : h)
        sum += byte;
    std::snprintf(reinterpret_cast<char*>(h.data() + 148), 8, "%06o", sum);
    h[155] = ' ';
    return h;
}

} // namespace

std::expected<std::vector<std::uint8_t>, std::string>
WriteUstar(std::span<const TarMember> members) {
    std::vector<std::uint8_t> out;
    for (const TarMember& member : members) {
        if (member.name.empty() || member.name.size() > kNameBytes)
            return std::unexpected("member name \"" + member.name + "\" must have 1..100 bytes");
        if (member.bytes.size() > kMaxMemberBytes)
            return std::unexpected("member \"" + member.name + "\" is too large for ustar");
        const auto header = Header(member);
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), member.bytes.begin(), member.bytes.end());
        out.resize(out.size() + (kBlock - member.bytes.size() % kBlock) % kBlock, 0);
    }
    out.resize(out.size() + 2 * kBlock, 0); // end of archive
    return out;
}

} // namespace oxa::oxabase
