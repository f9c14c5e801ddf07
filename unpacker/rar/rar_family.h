// The RAR family: the frame's container over libarchive's RAR and RAR5 readers.
#pragma once

#include "core/container.h"

#include <memory>
#include <span>

namespace oxa::unp {

// True when `head` starts with the RAR 2.9-4.x or the RAR5 marker block.
bool SniffRar(std::span<const std::byte> head);

// Opens the archive at the start of the request's input (the frame has applied the start
// offset). Without a marker there, libarchive looks for one behind an executable stub itself,
// as for a self-extractor opened from its first byte.
std::unique_ptr<Container> OpenRar(const OpenRequest& request);

} // namespace oxa::unp
