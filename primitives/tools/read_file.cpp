#include "read_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oxa::hal::tool {
namespace {

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

std::string Failure(const std::string& path, const char* what) {
    return path + ": " + what + ": " + std::strerror(errno);
}

} // namespace

std::expected<std::vector<std::uint8_t>, std::string> ReadWholeFile(const std::string& path,
                                                                    std::uint64_t maxBytes) {
    const Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) return std::unexpected(Failure(path, "cannot open"));
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return std::unexpected(Failure(path, "cannot stat"));
    if (!S_ISREG(st.st_mode)) return std::unexpected(path + ": not a regular file");
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > maxBytes) {
        return std::unexpected(path + ": " + std::to_string(size) + " bytes exceed the limit of " +
                               std::to_string(maxBytes));
    }
    std::vector<std::uint8_t> data(size);
    std::uint64_t done = 0;
    while (done < size) {
        const ssize_t got =
            pread(fd.get(), data.data() + done, size - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(Failure(path, "read failed"));
        if (got == 0) return std::unexpected(path + ": file shrank while being read");
        done += static_cast<std::uint64_t>(got);
    }
    return data;
}

} // namespace oxa::hal::tool
