// Helpers of the dump tests: content of given length and a peer's hash of a file.
#pragma once

#include "oxa/test/command.h"
#include "oxa/test/scratch_folder.h"

#include <string>

namespace oxa::engine::dump::test {

// Deterministic, non-repeating-looking content.
inline std::string Pattern(std::size_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    unsigned state = seed;
    for (auto& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<char>(state >> 16);
    }
    return bytes;
}

inline std::string Sha256(const std::string& path) {
    return oxa::test::RunTool({"sha256sum", path}).output.substr(0, 64);
}

} // namespace oxa::engine::dump::test
