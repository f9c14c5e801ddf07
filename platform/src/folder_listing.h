// Reads a folder's entries in one go, keeping the folder open for fstatat on them.
#pragma once

#include "oxa/platform/error.h"
#include "oxa/platform/file.h"

#include <optional>
#include <string>
#include <vector>

namespace oxa::platform {

struct FolderEntry {
    std::string name;
    unsigned char type = 0; // DT_* from readdir; DT_UNKNOWN when the file system does not say
};

struct FolderListing {
    File folder;                      // O_DIRECTORY descriptor, for *at() calls on the entries
    std::vector<FolderEntry> entries; // without "." and ".."; unsorted
    std::optional<Error> readError;   // listing stopped early; `entries` holds what was read
};

// `noFollow` refuses a folder that is a symlink (ELOOP).
Result<FolderListing> ListFolder(const std::string& path, bool noFollow);

} // namespace oxa::platform
