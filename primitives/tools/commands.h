// The subcommands of oxahal-tool. Each gets the arguments after its name and answers the
// process exit code: 0 done, 1 failed, 2 bad usage.
#pragma once

#include <span>
#include <string_view>

namespace oxa::hal::tool {

int RunCrc(std::span<const std::string_view> args);

} // namespace oxa::hal::tool
