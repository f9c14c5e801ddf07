// The scanned object's file, opened for a cure operation: by its FileName, without following
// a symlink, regular files only. Every offset is checked against the file's size before it
// is used; a change is synced before the operation answers.
#pragma once

#include "oxa/scan_records.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace oxa::oxasrv {

// Largest length a cure operation may give a file: the operations rewrite executables, and
// a hostile base must not make them write gigabytes.
inline constexpr int64_t kMaxCuredFileBytes = INT32_MAX;

class ObjectFile {
  public:
    static std::optional<ObjectFile> Open(const TScanObject* object);
    ObjectFile(ObjectFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }
    ObjectFile(const ObjectFile&) = delete;
    ObjectFile& operator=(const ObjectFile&) = delete;
    ObjectFile& operator=(ObjectFile&&) = delete;
    ~ObjectFile();

    [[nodiscard]] int64_t size() const { return size_; }
    // [offset, offset + length) lies inside the file.
    [[nodiscard]] bool Holds(int64_t offset, int64_t length) const {
        return offset >= 0 && length >= 0 && offset <= size_ && size_ - offset >= length;
    }
    [[nodiscard]] bool Read(int64_t offset, std::span<uint8_t> out) const;
    [[nodiscard]] bool Write(int64_t offset, std::span<const uint8_t> data);
    // Copies count bytes from source to destination (the ranges may overlap); the
    // destination may reach past the end, which lengthens the file.
    [[nodiscard]] bool Move(int64_t source, int64_t destination, int64_t count);
    [[nodiscard]] bool Resize(int64_t length);
    [[nodiscard]] bool Sync() const;
    // The first `limit` bytes (fewer when the file is shorter).
    [[nodiscard]] std::vector<uint8_t> Head(int64_t limit) const;

  private:
    ObjectFile(int fd, int64_t size) : fd_(fd), size_(size) {}
    int fd_ = -1;
    int64_t size_ = 0;
};

} // namespace oxa::oxasrv
