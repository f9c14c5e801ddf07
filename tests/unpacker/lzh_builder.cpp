#include "lzh_builder.h"

#include <cstdint>

namespace oxa::unptest {
namespace {

// CRC-16 as LHA uses it (polynomial 0xA001, reflected, initial 0).
uint16_t Crc16(const std::string& data) {
    uint16_t crc = 0;
    for (unsigned char c : data) {
        crc ^= c;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

void Le(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

} // namespace

std::string BuildLzh(const std::vector<LzhMember>& members) {
    std::string archive;
    for (const auto& m : members) {
        std::string h;                             // from byte 2: the checksummed part
        h += "-lh0-";                              // method: stored
        Le(h, static_cast<uint32_t>(m.data.size()), 4); // packed size
        Le(h, static_cast<uint32_t>(m.data.size()), 4); // original size
        Le(h, 0x5A8C6000, 4);                      // MS-DOS time stamp
        h += '\x20';                               // attribute: archive
        h += '\x00';                               // header level 0
        h += static_cast<char>(m.name.size());     // name length
        h += m.name;
        Le(h, Crc16(m.data), 2);                   // CRC-16 of the data
        uint8_t sum = 0;
        for (unsigned char c : h) sum = static_cast<uint8_t>(sum + c);
        archive += static_cast<char>(h.size());   // header size, from byte 2
        archive += static_cast<char>(sum);         // header checksum
        archive += h;
        archive += m.data;
    }
    archive += '\0'; // end of archive
    return archive;
}

} // namespace oxa::unptest
