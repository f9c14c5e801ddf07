// unpwalk FAMILY FILE [--mem] [--start N] [--deliver mem|file] [--max-item N]
//         [--password P] [--ctx N] [--library DIR] [--first] [--show-delivery]
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace oxa::unpwalk {

struct Options {
    std::string family;
    std::string file;
    bool fromMemory = false;
    int32_t startOffset = 0;
    bool deliverToFiles = false;
    int32_t maxItemSize = 0x0FFFFFFF; // what the engine passes
    std::optional<std::string> password;
    int32_t ctx = 1;
    std::string libraryFolder; // empty: the build's dist folder
    bool firstOnly = false;    // the first item alone, its mark and its bytes
    bool showDelivery = false; // each line names how the item came: "mem", "file" or "-"
};

std::expected<Options, std::string> ParseOptions(std::span<char* const> args);
const char* Usage();

} // namespace oxa::unpwalk
