/*
 * Enciphering and deciphering XOR with the same keystream and differ in where the plain byte comes
 * from. The constructor and both calls advance one shared key state, so an object serves one
 * stream, front to back, and a second call carries on where the first ended.
 */
#include "zip/traditional_cipher.h"

namespace oxa::unp::zip {
namespace {

// One step of the reflected CRC-32 (polynomial 0xEDB88320), without the usual inversions.
constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}();

constexpr std::uint32_t CrcStep(std::uint32_t crc, std::uint8_t byte) {
    return (crc >> 8) ^ kCrcTable[(crc ^ byte) & 0xFF];
}

} // namespace

TraditionalCipher::TraditionalCipher(std::string_view password) {
    for (char c : password)
        Update(static_cast<std::uint8_t>(c));
}

// The order matters: each key takes in the value just computed for the one before it.
void TraditionalCipher::Update(std::uint8_t plain) {
    keys_[0] = CrcStep(keys_[0], plain);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
    keys_[2] = CrcStep(keys_[2], static_cast<std::uint8_t>(keys_[1] >> 24));
}

std::uint8_t TraditionalCipher::StreamByte() const {
    // At most 0xFFFF, so the product fits 32 bits. A low half of 0x0100 gives t = 258, 258 * 259 =
    // 0x10506, and stream byte 0x05.
    const std::uint32_t t = (keys_[2] & 0xFFFF) | 2;
    return static_cast<std::uint8_t>((t * (t ^ 1)) >> 8);
}

void TraditionalCipher::Decrypt(std::span<std::byte> data) {
    for (std::byte& b : data) {
        const auto plain = static_cast<std::uint8_t>(static_cast<std::uint8_t>(b) ^ StreamByte());
        Update(plain);
        b = static_cast<std::byte>(plain);
    }
}

void TraditionalCipher::Encrypt(std::span<std::byte> data) {
    for (std::byte& b : data) {
        // Saved before b is overwritten, because the keys are stirred with the plain byte.
        const auto plain = static_cast<std::uint8_t>(b);
        b = static_cast<std::byte>(plain ^ StreamByte());
        Update(plain);
    }
}

} // namespace oxa::unp::zip
