// The private half of the container key, read from a PEM file (libcrypto parses it).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace oxa::oxabase {

struct PrivateKey {
    std::array<std::uint8_t, 1024> modulus{};  // little-endian
    std::vector<std::uint8_t> privateExponent; // little-endian
    std::uint32_t publicExponent = 0;
};

std::expected<PrivateKey, std::string> ReadPrivateKey(const std::string& pemPath);

// The private operation on one 1,024-byte little-endian block (GMP): block^d mod n.
// The block must be below the modulus.
std::expected<std::array<std::uint8_t, 1024>, std::string>
EncipherBlock(const PrivateKey& key, const std::array<std::uint8_t, 1024>& block);

} // namespace oxa::oxabase
