// The family contract every export goes through: open, first item, next item, close.
// Every function here catches everything; nothing crosses the library boundary.
#pragma once

#include "core/handle_registry.h"
#include "oxa/unpacker.h"

#include <optional>
#include <string>

namespace oxa::unp {

// The request every reader is opened with, from the arguments of P_Open: the input built
// once (start offset applied to a file as to a memory image), the sink settings and the
// limits. Nothing when the input cannot be had (no file, offset at or past the end).
// `handle` keeps the temporary names of concurrent containers apart.
std::optional<OpenRequest> MakeRequest(const Family& family, std::uintptr_t handle, int32_t ctx,
                                       const void* source, int32_t sourceSize, const char* password,
                                       int32_t startOffset, int32_t maxItemSize);

// The file name an export is handed as `source` (zero-terminated UTF-16) in the system's
// bytes; a name longer than any path the system makes is cut, and its open then fails.
std::string SourcePath(const void* source);

OxaUnpHandle FamilyOpen(const Family& family, int32_t ctx, const void* source, int32_t sourceSize,
                        const char* password, int32_t startOffset, int32_t maxItemSize) noexcept;
int32_t FamilyGetItem(const Family& family, bool first, OxaUnpHandle handle, oxa_wchar* itemName,
                      oxa_wchar* tempPath, void** buffer, int32_t* size) noexcept;
int32_t FamilyClose(const Family& family, OxaUnpHandle handle) noexcept;

} // namespace oxa::unp
