// The engine's primitives as the loader and the writer take them: the same check-value and
// cipher code as oxahal.so, linked in from its core library.
#pragma once

#include "module_file/module_file_loader.h"

namespace oxa::oxabase {

engine::module_file::Primitives HalPrimitives();

} // namespace oxa::oxabase
