// The input streams the handlers read: a memory image or a file read with pread. Both are
// owned by the container and outlive the handler's references to them, so AddRef and
// Release only count.
#pragma once

#include <atomic>
#include <span>

#include "oxa/platform/file.h"
#include "sevenzip/abi.h"

namespace oxa::unp::sevenzip {

class InStream : public IInStream, public IStreamGetSize {
  public:
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override { return --refs_; }
    HRESULT Read(void* data, uint32_t size, uint32_t* processed) override;
    HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) override;
    HRESULT GetSize(uint64_t* size) override;

    virtual ~InStream() = default;

  protected:
    explicit InStream(uint64_t size) : size_(size) {}
    // Reads up to out.size() bytes at `offset` (< size); the count, or -1 on error.
    virtual int64_t ReadAt(uint64_t offset, std::span<std::byte> out) = 0;

  private:
    std::atomic<uint32_t> refs_{0};
    uint64_t size_;
    uint64_t position_ = 0;
};

class MemoryInStream final : public InStream {
  public:
    explicit MemoryInStream(std::span<const std::byte> bytes) : InStream(bytes.size()), bytes_(bytes) {}

  private:
    int64_t ReadAt(uint64_t offset, std::span<std::byte> out) override;
    std::span<const std::byte> bytes_;
};

class FileInStream final : public InStream {
  public:
    FileInStream(platform::File file, uint64_t size) : InStream(size), file_(std::move(file)) {}

  private:
    int64_t ReadAt(uint64_t offset, std::span<std::byte> out) override;
    platform::File file_;
};

} // namespace oxa::unp::sevenzip
