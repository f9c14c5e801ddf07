// Shared pieces of the registry tests: scratch folders and byte helpers.
#pragma once

#include "oxa/platform/registry.h"
#include "oxa/test/command.h"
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
using oxa::test::ReadText;
using oxa::test::WriteText;

} // namespace oxa::platform::test
