// Base containers for loading tests: payloads packed with the test key into a folder of
// their own, loaded with the engine's compiled-in public key.
#pragma once

#include "base_loader.h"
#include "container_writer.h"
#include "oxa/test/scratch_folder.h"
#include "primitives_binding.h"
#include "private_key.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace oxa::engine::bases::testing {

inline const oxabase::PrivateKey& TestKey() {
    static const oxabase::PrivateKey key = [] {
        auto read = oxabase::ReadPrivateKey(OXA_SOURCE_DIR "/tests/keys/container-test.key.pem");
        if (!read) throw std::runtime_error(read.error());
        return *read;
    }();
    return key;
}

inline std::vector<std::uint8_t> Pack(std::span<const std::uint8_t> payload,
                                      oxabase::Kind kind = oxabase::Kind::Base) {
    oxabase::PackOptions options;
    options.kindWord = oxabase::KindWord(kind);
    auto container =
        oxabase::BuildContainer(payload, TestKey(), options, oxabase::HalPrimitives().crc32Update);
    if (!container) throw std::runtime_error(container.error());
    return *container;
}

using TempFolder = oxa::test::ScratchFolder;

inline std::int32_t TestAllocate(std::int32_t, void** block, std::uint32_t size) {
    *block = std::calloc(size == 0 ? 1 : size, 1);
    return *block ? 0 : 1;
}
inline void TestRelease(std::int32_t, void* block) {
    std::free(block);
}

inline LoadEnvironment TestEnvironment(Zip7Family zip7 = {}) {
    return LoadEnvironment{oxabase::HalPrimitives(), module_file::EnginePublicKey(), &TestAllocate,
                           &TestRelease, zip7};
}

} // namespace oxa::engine::bases::testing
