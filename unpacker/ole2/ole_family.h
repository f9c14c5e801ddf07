// The OLE family: compound documents (Word, Excel, PowerPoint, installer databases...).
// Its first item is the document's macro source text; the next items are the embedded
// executables and cabinets found in its streams, named by their storage paths.
#pragma once

#include "core/container.h"

#include <cstddef>
#include <memory>
#include <span>

namespace oxa::unp {

std::unique_ptr<Container> OpenOle(const OpenRequest& request);

// True when `head` starts like a compound file; OpenOle checks the whole header again.
bool SniffOle(std::span<const std::byte> head);

} // namespace oxa::unp
