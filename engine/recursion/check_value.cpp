#include "check_value.h"

#include "outside_call.h"
#include "oxa/platform/file.h"
#include "recursion_limits.h"

#include <algorithm>
#include <span>
#include <vector>

namespace oxa::engine::recursion {

namespace {

void Update(const TEngineFunctions& services, std::uint32_t& state,
            std::span<const std::uint8_t> bytes) {
    const TCRC32Update update = services.CRC32Update;
    // The primitive takes 32-bit lengths.
    for (std::size_t done = 0; done < bytes.size();) {
        const auto length =
            static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        CallOutsideVoid(update, &state, bytes.data() + done, length);
        done += length;
    }
}

} // namespace

std::uint32_t CheckValueOf(const TEngineFunctions& services, std::span<const std::uint8_t> bytes) {
    std::uint32_t state = 0;
    Update(services, state, bytes);
    return state;
}

std::optional<std::uint32_t> CheckValueOf(const TEngineFunctions& services,
                                          const TScanObject& object) {
    const std::int64_t size = records::GetFileSize(object);
    void* handle = records::GetFileHandle(object);
    if (size < 0) return std::nullopt;
    if (object.InMemory != 0) {
        if (handle == nullptr) return std::nullopt;
        return CheckValueOf(
            services, {static_cast<const std::uint8_t*>(handle), static_cast<std::size_t>(size)});
    }
    if (object.Opened == 0) return std::nullopt;
    const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
    std::vector<std::uint8_t> chunk(kChecksumChunkBytes);
    std::uint32_t state = 0;
    for (std::int64_t done = 0; done < size;) {
        const auto want =
            static_cast<std::size_t>(std::min<std::int64_t>(size - done, kChecksumChunkBytes));
        const auto got =
            platform::ReadAtDescriptor(fd, static_cast<std::uint64_t>(done),
                                       std::as_writable_bytes(std::span(chunk).first(want)));
        if (!got || *got == 0) return std::nullopt;
        Update(services, state, {chunk.data(), *got});
        done += static_cast<std::int64_t>(*got);
    }
    return state;
}

} // namespace oxa::engine::recursion
