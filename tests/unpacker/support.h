// Helpers for the unpacker tests: scratch folders, shell commands for the real tools that
// make fixtures, the unpwalk tool, peer hashes, and the library bound through dlopen.
#pragma once

#include "oxa/test/command.h"
#include "oxa/test/required.h"
#include "oxa/test/scratch_folder.h"
#include "oxa/unpacker.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace oxa::unptest {

using ScratchDir = oxa::test::ScratchFolder;
using CommandResult = oxa::test::CommandRun;
using oxa::test::HaveTool;
// A shell command; stdout (and stderr with 2>&1 in the command) is captured.
inline CommandResult Shell(const std::string& command) {
    return oxa::test::RunShell(command);
}
inline std::string Quote(const std::string& text) {
    return oxa::test::ShellQuote(text);
}

struct WalkLine {
    int code = 0;
    std::string size;
    std::string hash;
    std::string delivery; // "mem" (an item buffer), "file" (a temporary file) or "-"
    std::string name;
};
struct WalkResult {
    int opened = 1; // 0 when the open failed
    std::vector<WalkLine> lines;
    int end = 99;
    int status = -1; // unpwalk's exit status
};
// The four ways unpwalk reads a container and delivers its items (from a file or memory, into
// buffers or files), as its extra arguments.
struct WalkMode {
    const char* name;
    const char* args;
};
inline constexpr WalkMode kWalkModes[] = {{"file_mem", ""},
                                          {"file_file", "--deliver file"},
                                          {"mem_mem", "--mem"},
                                          {"mem_file", "--mem --deliver file"}};

// Runs unpwalk with the given arguments; its temporary files go under tmpBase. A run that
// crashes, cannot start or stops without its closing line fails the calling test. `setup` runs
// in the same shell first (limits for the run, such as `ulimit -v N;`).
WalkResult Walk(const std::string& args, const std::string& tmpBase, const std::string& setup = "");

// SHA-256 of every regular file below `folder`, by path relative to it.
std::map<std::string, std::string> HashTree(const std::string& folder);
std::string HashFile(const std::string& path);
std::string HashBytes(const void* data, std::size_t size);

// Number of regular files below `folder` (0 when it does not exist).
std::size_t CountFiles(const std::string& folder);

// The family exports of the built oxaunp1.so.
struct Unpacker {
    Unpacker();
    ~Unpacker();
    void* module = nullptr;
    decltype(&MemInit) memInit = nullptr;
    decltype(&Init) init = nullptr;
    decltype(&::isTar) probeTar = nullptr;
    decltype(&::isWise) probeWise = nullptr;
    OxaUnpOpen open(const std::string& prefix) const;
    OxaUnpGetItem first(const std::string& prefix) const;
    OxaUnpGetItem next(const std::string& prefix) const;
    OxaUnpClose close(const std::string& prefix) const;
};

std::vector<std::byte> ReadAll(const std::string& path);

} // namespace oxa::unptest
