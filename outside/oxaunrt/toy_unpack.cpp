#include "toy_unpack.h"

#include "standin_support.h"
#include "toy_format.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace oxa::toy {
namespace {

namespace rec = oxa::records;

std::span<const std::uint8_t> Head(const TScanObject& object) {
    const auto length = std::clamp<std::int32_t>(rec::GetHeadLength(object), 0, OXA_WINDOW_SIZE);
    return {object.ObjectWindow1, static_cast<std::size_t>(length)};
}

std::optional<ToyHeader> HeaderOf(const TScanObject& object) {
    const std::int64_t size = rec::GetFileSize(object);
    if (size <= 0) return std::nullopt;
    return ParseHeader(Head(object), static_cast<std::uint64_t>(size));
}

bool ReadInner(const TScanObject& object, std::uint8_t* out, std::uint32_t size) {
    return standin::ReadObject(object, kHeaderSize, out, size) == static_cast<std::int32_t>(size);
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void SetName(TScanObject& object, const char16_t* name) {
    auto* field = reinterpret_cast<unsigned char*>(&object) + offsetof(TScanObject, FileName);
    std::size_t length = 0;
    while (length < OXA_NAME_CHARS - 1 && name[length] != 0)
        ++length;
    std::memcpy(field, name, length * sizeof(char16_t));
    std::memset(field + length * sizeof(char16_t), 0, (OXA_NAME_CHARS - length) * sizeof(char16_t));
}

bool DeliverInMemory(const TEngineFunctions& table, std::int32_t handle, TScanObject& object,
                     std::uint32_t size) {
    if (!table.AllocateMemory || !table.FreeMemory) return false;
    void* block = nullptr;
    if (table.AllocateMemory(handle, &block, size) != 0 || block == nullptr) return false;
    auto* bytes = static_cast<std::uint8_t*>(block);
    if (!ReadInner(object, bytes, size)) {
        table.FreeMemory(handle, block);
        return false;
    }
    Transform({bytes, size});
    object.InMemory = 1;
    rec::SetFileHandle(object, block);
    rec::SetFileSize(object, size);
    object.Opened = 1;
    return true;
}

bool DeliverInFile(TScanObject& object, std::uint32_t size, bool failAfterCreating,
                   const char16_t* tempName) {
    if (!tempName || tempName[0] == 0) return false;
    std::vector<std::uint8_t> inner(size);
    if (!ReadInner(object, inner.data(), size)) return false;
    Transform(inner);
    const std::string path = standin::Utf8(tempName);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // From here on the descriptor is the engine's to close, whatever the answer.
    object.InMemory = 0;
    rec::SetFileHandle(object, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
    object.Opened = 1;
    if (failAfterCreating) {
        (void)WriteAll(fd, inner.data(), inner.size() / 2);
        return false;
    }
    if (!WriteAll(fd, inner.data(), inner.size())) return false;
    rec::SetFileSize(object, size);
    SetName(object, tempName);
    return true;
}

// What the engine's open routine does after opening, for the new object.
bool Classify(const TEngineFunctions& table, std::int32_t handle, TScanObject& object,
              TScanWork& work) {
    if (!table.CollectGLOBALSegs || !table.CollectGLOBALSegs(handle, &object, &work)) return false;
    object.IsDOS = (object.IsOLE2 == 0 && object.NoDOSScan == 0) ? 1 : 0;
    if (object.IsDOS != 0 && table.CollectDOSSegs) table.CollectDOSSegs(&object, &work);
    if (object.IsPE != 0 && table.CollectPESegs) table.CollectPESegs(handle, &object, &work);
    if (table.IsAnyArchive) table.IsAnyArchive(&object, &work);
    return true;
}

} // namespace

bool IsToyPacked(const TScanObject& object, std::uint8_t code) {
    const auto header = HeaderOf(object);
    return header && header->code == code;
}

bool UnpackToy(std::int32_t handle, TScanObject& object, TScanWork& work, std::uint8_t code,
               const char16_t* tempName) {
    const TEngineFunctions* table = standin::gTable.load(std::memory_order_acquire);
    const auto header = HeaderOf(object);
    if (!table || !header || header->code != code) return false;
    const bool toFile = (header->flags & (kFlagToFile | kFlagFailAfterFile)) != 0;
    const bool delivered = toFile
                               ? DeliverInFile(object, header->innerSize,
                                               (header->flags & kFlagFailAfterFile) != 0, tempName)
                               : DeliverInMemory(*table, handle, object, header->innerSize);
    return delivered && Classify(*table, handle, object, work);
}

} // namespace oxa::toy
