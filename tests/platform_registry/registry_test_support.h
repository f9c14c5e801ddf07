// Shared pieces of the registry tests: scratch folders and byte helpers.
#pragma once

#include "oxa/platform/registry.h"
#include "oxa/test/scratch_folder.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oxa::platform::test {

using ScratchFolder = oxa::test::ScratchFolder;

std::vector<std::byte> Bytes(std::initializer_list<unsigned> values);
std::vector<std::byte> Utf16Le(std::u16string_view text, bool terminator = true);
RegistryValue Sz(std::u16string_view text);
std::string ReadText(const std::string& path);
void WriteText(const std::string& path, std::string_view text);
// Runs a shell command; answers its exit status.
int Run(const std::string& command);
std::string RunOutput(const std::string& command);

} // namespace oxa::platform::test
