// Builds containers for the loader tests with the same writer that oxabase uses, from the
// committed test key, and decodes them with the primitives' own forms.
#pragma once

#include "container_writer.h"
#include "lzma_encode.h"
#include "module_file/module_file_limits.h"
#include "module_file/module_file_loader.h"
#include "primitives_binding.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace oxa::test {

namespace ct = oxa::engine::module_file;
namespace ob = oxa::oxabase;

inline const ob::PrivateKey& TestKey() {
    static const ob::PrivateKey key = [] {
        auto read =
            ob::ReadPrivateKey(std::string(OXA_SOURCE_DIR) + "/tests/keys/container-test.key.pem");
        if (!read) throw std::runtime_error(read.error());
        return *read;
    }();
    return key;
}

inline std::vector<std::uint8_t> Pack(const std::vector<std::uint8_t>& payload,
                                      const ob::PackOptions& options = {}) {
    auto file = ob::BuildContainer(payload, TestKey(), options, ob::HalPrimitives().crc32Update);
    if (!file) throw std::runtime_error(file.error());
    return *file;
}

inline std::vector<std::uint8_t> Seal(const std::vector<std::uint8_t>& body,
                                      const std::string& kind = "Lib ") {
    auto file = ob::SealBody(body, TestKey(), kind, ob::HalPrimitives().crc32Update);
    if (!file) throw std::runtime_error(file.error());
    return *file;
}

inline std::uint32_t Check(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t state = 0;
    ob::HalPrimitives().crc32Update(&state, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return state;
}

inline void PutLe32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A body built field by field: 4 unread bytes, payload check, size field, then `stream`,
// padded to the 1,020 bytes the head carries.
inline std::vector<std::uint8_t> Body(std::uint32_t payloadCheck, std::uint32_t sizeField,
                                      const std::vector<std::uint8_t>& stream) {
    std::vector<std::uint8_t> body(std::max<std::size_t>(12 + stream.size(), 1020), 0);
    PutLe32(body, 4, payloadCheck);
    PutLe32(body, 8, sizeField);
    std::copy(stream.begin(), stream.end(), body.begin() + 12);
    return body;
}

inline std::expected<std::vector<std::uint8_t>, ct::LoadFailure>
Decode(const std::vector<std::uint8_t>& file) {
    return ct::DecodeContainer(file, ob::HalPrimitives(), ct::EnginePublicKey());
}

// Deterministic, moderately compressible bytes.
inline std::vector<std::uint8_t> SampleBytes(std::size_t size, std::uint32_t seed = 1) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<std::uint8_t>("oxa motor container payload "[x % 28] ^ (i % 7 == 0));
    }
    return bytes;
}

} // namespace oxa::test
