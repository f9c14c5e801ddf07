// The worked example of unpacker/README.md, compiled and tested: a reader of the made-up
// format TOY built on the kit. Magic "TOY1", a 32-bit little-endian item count, then per item
// a 16-byte zero-padded name, a 32-bit size and the stored bytes.
#pragma once

#include "core/container.h"

#include <memory>

namespace oxa::unp {

std::unique_ptr<Container> OpenToy(const OpenRequest& request);

} // namespace oxa::unp
