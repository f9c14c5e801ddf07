#include "shims/mspack_system.h"

#include "core/memory_hooks.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace oxa::unp::shims {
namespace {

// What libmspack's opaque mspack_file stands for: the endpoint and, for an input, a position.
struct Handle {
    const MspackEndpoint* endpoint = nullptr;
    std::uint64_t position = 0;
};

Handle* Of(mspack_file* file) {
    return reinterpret_cast<Handle*>(file);
}

mspack_file* Open(mspack_system* /*self*/, const char* name, int mode) {
    if (name == nullptr) return nullptr;
    const auto* endpoint = reinterpret_cast<const MspackEndpoint*>(name);
    // An input is only read and a sink only written; libmspack asks nothing else of ours.
    const bool reading = mode == MSPACK_SYS_OPEN_READ && endpoint->input() != nullptr;
    const bool writing = mode == MSPACK_SYS_OPEN_WRITE && endpoint->sink() != nullptr;
    if (!reading && !writing) return nullptr;
    // The handle crosses into C and comes back through Close, which deletes it.
    auto* handle = new (std::nothrow) Handle{endpoint, 0};
    return reinterpret_cast<mspack_file*>(handle);
}

void Close(mspack_file* file) {
    std::unique_ptr<Handle> owned(Of(file));
}

int Read(mspack_file* opaque, void* buffer, int bytes) {
    Handle* file = Of(opaque);
    const Input* input = file != nullptr ? file->endpoint->input() : nullptr;
    if (input == nullptr || bytes < 0) return -1;
    if (Budget* budget = file->endpoint->budget(); budget != nullptr && !budget->Poll()) return -1;
    // libmspack takes a short count for the end of the file, so a short read of the input
    // (a file, the stingy form) is repeated until the count is full or the end is reached.
    const std::span out(static_cast<std::byte*>(buffer), static_cast<std::size_t>(bytes));
    std::size_t filled = 0;
    while (filled < out.size() && file->position < input->size()) {
        const auto got = input->ReadAt(file->position, out.subspan(filled));
        if (!got) return -1;
        if (*got == 0) break;
        file->position += *got;
        filled += *got;
    }
    return static_cast<int>(filled);
}

int Write(mspack_file* opaque, void* buffer, int bytes) {
    Handle* file = Of(opaque);
    ItemSink* sink = file != nullptr ? file->endpoint->sink() : nullptr;
    if (sink == nullptr || bytes < 0) return -1;
    const std::span data(static_cast<const std::byte*>(buffer), static_cast<std::size_t>(bytes));
    return sink->Write(data) ? bytes : -1;
}

int Seek(mspack_file* opaque, off_t offset, int mode) {
    Handle* file = Of(opaque);
    const Input* input = file != nullptr ? file->endpoint->input() : nullptr;
    if (input == nullptr) return -1;
    const auto size = static_cast<std::int64_t>(input->size());
    std::int64_t base = 0;
    switch (mode) {
    case MSPACK_SYS_SEEK_START:
        base = 0;
        break;
    case MSPACK_SYS_SEEK_CUR:
        base = static_cast<std::int64_t>(file->position);
        break;
    case MSPACK_SYS_SEEK_END:
        base = size;
        break;
    default:
        return -1;
    }
    // Before the first byte is refused (a read from there would start before the container);
    // past the end is allowed, and later reads there find nothing.
    if (offset < 0 ? base < -static_cast<std::int64_t>(offset)
                   : base > std::numeric_limits<std::int64_t>::max() - offset) {
        return -1;
    }
    file->position = static_cast<std::uint64_t>(base + offset);
    return 0;
}

off_t Tell(mspack_file* opaque) {
    Handle* file = Of(opaque);
    if (file == nullptr) return -1;
    if (file->endpoint->input() != nullptr) return static_cast<off_t>(file->position);
    return static_cast<off_t>(file->endpoint->sink()->written());
}

// libmspack's warnings name the damage it works around; nobody reads them here.
void Message(mspack_file* /*file*/, const char* /*format*/, ...) {}

void* Alloc(mspack_system* /*self*/, size_t bytes) {
    return HookedAlloc(bytes);
}
void Free(void* block) {
    HookedFree(block);
}
void Copy(void* source, void* destination, size_t bytes) {
    if (bytes != 0) std::memmove(destination, source, bytes);
}

} // namespace

MspackSystem::MspackSystem() {
    table_.open = &Open;
    table_.close = &Close;
    table_.read = &Read;
    table_.write = &Write;
    table_.seek = &Seek;
    table_.tell = &Tell;
    table_.message = &Message;
    table_.alloc = &Alloc;
    table_.free = &Free;
    table_.copy = &Copy;
    table_.null_ptr = nullptr;
}

} // namespace oxa::unp::shims
