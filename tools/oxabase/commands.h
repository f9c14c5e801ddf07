// The subcommands of oxabase. Each takes its arguments after the subcommand name and answers
// the process exit code.
#pragma once

#include <span>
#include <string_view>

namespace oxa::oxabase {

int RunPack(std::span<const std::string_view> args);
int RunVerify(std::span<const std::string_view> args);
int RunCompile(std::span<const std::string_view> args);
int RunUpdate(std::span<const std::string_view> args);

} // namespace oxa::oxabase
