// The WISE family: the packed files of a Wise installer, opened at the installer header's
// offset that the stub probe reported (wise_probe.h).
//
// Items come out in order, each as a temporary file. The installation script is recognised
// by its content and named "script.bin"; files after it take their destination names from
// the script's records ("%MAINDIR%\readme.txt"), the others default names ("WhatIs.bin",
// "wise0132.dll", "file0004.bin" by index). An item is delivered only when its CRC-32 (normal
// mode) or the next local header (local-header mode) follows its deflate stream within 8
// bytes; otherwise the walk ends there, since the next item cannot be found.
#pragma once

#include "core/container.h"
#include "wise/data_start.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace oxa::unp {

std::unique_ptr<Container> OpenWise(const OpenRequest& request);

namespace wise {

// The first packed file of a normal-mode installer: trial decoding at the estimate, the 255
// positions after it, then the 255 before it (within [256, 48896] for the estimate). The
// first stream whose CRC-32 the 4 bytes after it hold, that CRC not 0, wins. Trials count
// their output against the budget; nothing when none succeeds or the budget refuses.
std::optional<std::uint64_t> FindFirstFile(const Input& source, std::uint64_t estimate,
                                           Budget& budget);

} // namespace wise
} // namespace oxa::unp
