#include "object_file.h"

#include "standin_support.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oxa::oxasrv {
namespace {

constexpr int64_t kMoveChunk = 1 << 20;

std::string PathOf(const TScanObject& object) {
    char16_t name[OXA_NAME_CHARS];
    std::memcpy(name, object.FileName, sizeof name);
    name[OXA_NAME_CHARS - 1] = 0;
    return standin::Utf8(name);
}

} // namespace

std::optional<ObjectFile> ObjectFile::Open(const TScanObject* object) {
    if (object == nullptr || object->InMemory != 0) return std::nullopt;
    const std::string path = PathOf(*object);
    if (path.empty()) return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    return ObjectFile(fd, status.st_size);
}

ObjectFile::~ObjectFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool ObjectFile::Read(int64_t offset, std::span<uint8_t> out) const {
    if (!Holds(offset, static_cast<int64_t>(out.size()))) return false;
    for (std::size_t done = 0; done < out.size();) {
        const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done,
                                  offset + static_cast<int64_t>(done));
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool ObjectFile::Write(int64_t offset, std::span<const uint8_t> data) {
    const auto length = static_cast<int64_t>(data.size());
    if (offset < 0 || offset > size_ || length > kMaxCuredFileBytes - offset) return false;
    for (std::size_t done = 0; done < data.size();) {
        const ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done,
                                   offset + static_cast<int64_t>(done));
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    size_ = std::max(size_, offset + length);
    return true;
}

bool ObjectFile::Move(int64_t source, int64_t destination, int64_t count) {
    if (!Holds(source, count) || destination < 0 || destination > size_ ||
        count > kMaxCuredFileBytes - destination)
        return false;
    std::vector<uint8_t> chunk(static_cast<std::size_t>(std::min(count, kMoveChunk)));
    // Forward when moving down, backward when moving up, so that no byte is overwritten
    // before it has been copied.
    const bool forward = destination <= source;
    for (int64_t done = 0; done < count;) {
        const int64_t n = std::min<int64_t>(count - done, static_cast<int64_t>(chunk.size()));
        const int64_t from = forward ? source + done : source + count - done - n;
        const int64_t to = forward ? destination + done : destination + count - done - n;
        const std::span<uint8_t> part(chunk.data(), static_cast<std::size_t>(n));
        if (!Read(from, part) || !Write(to, part)) return false;
        done += n;
    }
    return true;
}

bool ObjectFile::Resize(int64_t length) {
    if (length < 0 || length > kMaxCuredFileBytes || ::ftruncate(fd_, length) != 0) return false;
    size_ = length;
    return true;
}

bool ObjectFile::Sync() const {
    return ::fsync(fd_) == 0;
}

std::vector<uint8_t> ObjectFile::Head(int64_t limit) const {
    std::vector<uint8_t> head(static_cast<std::size_t>(std::min(limit, size_)));
    if (!Read(0, head)) head.clear();
    return head;
}

} // namespace oxa::oxasrv
