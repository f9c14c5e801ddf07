// The byte view, cursor and random-access source the ZIP reader parses through.
#pragma once

#include "oxa/classify/byte_view.h"

namespace oxa::unp::zip {
using classify::ByteSource;
using classify::ByteView;
using classify::Cursor;
using classify::SpanSource;
} // namespace oxa::unp::zip
