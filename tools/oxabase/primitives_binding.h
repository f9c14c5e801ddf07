// The engine's primitives as the loader and the writer take them: the same check-value and
// cipher code as oxahal.so, linked in from its core library.
#pragma once

#include "container/container_loader.h"

namespace oxa::oxabase {

engine::container::Primitives HalPrimitives();

} // namespace oxa::oxabase
