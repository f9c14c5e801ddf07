// Small helpers the window program's tests share: a file's whole text and the EICAR test file.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace oxa::gui::test {

inline constexpr const char* kEicar =
    R"(X5O!P%@AP[4\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*)";

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

} // namespace oxa::gui::test
