#include "file_io.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace oxa::oxabase {

std::expected<std::vector<std::uint8_t>, std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(path + ": cannot open");
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad()) return std::unexpected(path + ": read error");
    return bytes;
}

std::expected<void, std::string> WriteFile(const std::string& path,
                                           std::span<const std::uint8_t> bytes) {
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            return std::unexpected(path + ": cannot write");
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return std::unexpected(path + ": cannot rename into place");
    }
    return {};
}

} // namespace oxa::oxabase
