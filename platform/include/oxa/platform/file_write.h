// Whole-file replacement and line appends for the programs' own small files (settings,
// reports). Scanned files never come here: their changes take the careful path of the cure.
#pragma once

#include "oxa/platform/error.h"

#include <span>
#include <string>

namespace oxa::platform {

// Writes `contents` to a new file beside `path` (mode `mode`, umask ignored), syncs it and
// renames it over `path`, then syncs the folder: killed at any instant, `path` holds the old
// or the new contents. A symlink at `path` is replaced, never followed.
Status ReplaceFile(const std::string& path, std::span<const std::byte> contents,
                   unsigned mode = 0600);
// The same with the contents given in consecutive parts (a header and a large body need not be
// joined in memory first). Without `sync`, a crash may leave `path` empty or partly written
// (for caches, whose readers check what they read).
Status ReplaceFile(const std::string& path, std::span<const std::span<const std::byte>> parts,
                   unsigned mode = 0600, bool sync = true);

// Appends `data` with one write(2) on a descriptor opened O_APPEND (created with `mode`
// when missing), so lines appended by several writers never interleave. A short write is an
// error (the disk filled).
Status AppendToFile(const std::string& path, std::span<const std::byte> data, unsigned mode = 0644);

// Creates one folder level; an existing folder is success, an existing non-folder EEXIST.
Status CreateFolder(const std::string& path, unsigned mode = 0755);

} // namespace oxa::platform
