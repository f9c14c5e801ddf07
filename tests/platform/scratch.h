// Scratch folders and file helpers for the platform tests.
#pragma once

#include "oxa/test/scratch_folder.h"

#include <string>
#include <string_view>

namespace oxa::platform::test {

// Removed with everything in it, also trees deeper than PATH_MAX and unreadable folders.
using ScratchFolder = oxa::test::ScratchFolder;

void WriteBytes(const std::string& path, std::string_view bytes);
std::string ReadBytes(const std::string& path);
void MakeFolder(const std::string& path);
void MakeFifo(const std::string& path);
void MakeSocket(const std::string& path); // a bound AF_UNIX socket, left in place
void MakeSymlink(const std::string& target, const std::string& path);
bool RunningAsRoot();

} // namespace oxa::platform::test
