// Test-time fixtures made with real tools: a private temporary folder, a shell runner and
// file reading.
#pragma once

#include "oxa/test/command.h"
#include "oxa/test/scratch_folder.h"

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace oxa::classify::test {

using TempDir = oxa::test::ScratchFolder;

// Runs a shell command inside `dir`; true when it exits with 0.
inline bool RunIn(const TempDir& dir, const std::string& command) {
    return oxa::test::RunShell(command, dir.path()).status == 0;
}

using oxa::test::HaveTool;

inline std::vector<std::byte> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> chars((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes(chars.size());
    for (std::size_t i = 0; i < chars.size(); ++i)
        bytes[i] = static_cast<std::byte>(chars[i]);
    return bytes;
}

inline const std::filesystem::path kClamavSamples = "/usr/share/clamav-testfiles";

} // namespace oxa::classify::test
