// Helpers of the outside-library stand-ins: the kept service table, the clean-up journal and
// byte access to a scan object. Header only: each stand-in is one self-contained image.
#pragma once

#include "oxa/scan_records.h"
#include "oxa/services.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace oxa::standin {

// The table handed to SaveFunctions; later slots become visible as the engine fills them.
inline std::atomic<const TEngineFunctions*> gTable{nullptr};

// UTF-16 to UTF-8 for the journal; a lone U+DC80..U+DCFF becomes its byte again.
inline std::string Utf8(const char16_t* text) {
    std::string out;
    if (!text) return out;
    for (std::size_t i = 0; text[i] != 0; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            out.push_back(static_cast<char>(c - 0xDC00));
            continue;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Appends one line to the file named by OXA_TEST_JOURNAL (nothing when it is unset). One
// write per line with O_APPEND, so lines of concurrent callers do not interleave.
inline void Journal(std::string_view line) {
    const char* path = std::getenv("OXA_TEST_JOURNAL");
    if (!path || !*path) return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::string text(line);
    text.push_back('\n');
    [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
    ::close(fd);
}

// Reads up to `length` bytes at `offset` of an object: a memory block (FileHandle is its
// address, FileSize its size) or an open file (FileHandle holds the descriptor). The number
// of bytes read, -1 on failure.
inline int32_t ReadObject(const TScanObject& object, int64_t offset, void* buffer,
                          uint32_t length) {
    const int64_t size = records::GetFileSize(object);
    void* handle = records::GetFileHandle(object);
    if (offset < 0 || !buffer || length > INT32_MAX) return -1;
    if (object.InMemory) {
        if (!handle || offset >= size) return offset >= size && handle ? 0 : -1;
        const auto n = static_cast<uint32_t>(std::min<int64_t>(length, size - offset));
        std::memcpy(buffer, static_cast<const unsigned char*>(handle) + offset, n);
        return static_cast<int32_t>(n);
    }
    const auto fd = static_cast<int>(reinterpret_cast<intptr_t>(handle));
    uint32_t done = 0;
    while (done < length) {
        const ssize_t n =
            ::pread(fd, static_cast<unsigned char*>(buffer) + done, length - done, offset + done);
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    return static_cast<int32_t>(done);
}

// Copies at most bufferSize - 1 bytes of `name` and a zero into `buffer`.
inline void CopyName(std::string_view name, char* buffer, std::size_t bufferSize) {
    if (!buffer || bufferSize == 0) return;
    const std::size_t n = std::min(name.size(), bufferSize - 1);
    std::memcpy(buffer, name.data(), n);
    buffer[n] = 0;
}

} // namespace oxa::standin
