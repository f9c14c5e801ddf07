// The traditional PKWARE stream cipher of the ZIP application note. Three 32-bit keys start
// from fixed values and are stirred by every password byte; each data byte is deciphered
// with a keystream byte derived from the third key, and the plain byte is then stirred in.
// The 12 bytes in front of an entry's data are random plus one check byte, so a wrong
// password is caught with a probability of 255 in 256 before any data is produced.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace oxa::unp::zip {

class TraditionalCipher {
  public:
    explicit TraditionalCipher(std::string_view password);
    // Deciphers in place.
    void Decrypt(std::span<std::byte> data);
    // Enciphers in place (used to build fixtures and to test the round trip).
    void Encrypt(std::span<std::byte> data);

  private:
    void Update(std::uint8_t plain);
    std::uint8_t StreamByte() const;

    std::array<std::uint32_t, 3> keys_{0x12345678, 0x23456789, 0x34567890};
};

} // namespace oxa::unp::zip
