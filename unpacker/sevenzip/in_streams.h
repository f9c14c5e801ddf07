// The input stream the handlers read: a thin wrapper over the container's Input (memory or
// file, start offset applied). It is owned by the container and outlives the handler's
// references to it, so AddRef and Release only count.
#pragma once

#include "core/input.h"
#include "sevenzip/abi.h"

#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace oxa::unp::sevenzip {

// One piece of what the handler sees: `length` bytes of the input from `from`, or, when
// `bytes` is not empty, those bytes instead (a rewritten header field).
struct StreamPiece {
    uint64_t from = 0;
    uint64_t length = 0;
    std::string bytes;
};

class InStream final : public IInStream, public IStreamGetSize {
  public:
    explicit InStream(Input input) : input_(std::move(input)) {}
    virtual ~InStream() = default;
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override { return --refs_; }
    HRESULT Read(void* data, uint32_t size, uint32_t* processed) override;
    HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) override;
    HRESULT GetSize(uint64_t* size) override;

    // From now on the handler sees the input without bytes [at, at + length): positions,
    // reads and the size are those of the shortened input.
    void LeaveOut(uint64_t at, uint64_t length);
    // From now on the handler sees these pieces one after the other instead of the input
    // (pieces reaching past the input's end are refused, and the view stays as it was).
    void Show(std::vector<StreamPiece> pieces);

  private:
    uint64_t size() const;
    // A read of the input as it is, served from the read-ahead window when it lies there.
    std::optional<std::size_t> ReadInput(std::span<std::byte> out);

    std::atomic<uint32_t> refs_{0};
    Input input_;
    uint64_t position_ = 0;
    // The decoder asks for each small item's packed bytes on its own (a 7z of thousands of
    // small files: one read each): small reads of a file come from one larger read of what
    // follows.
    static constexpr std::size_t kReadAhead = 64 << 10;
    std::unique_ptr<std::byte[]> ahead_;
    std::size_t aheadSize_ = 0;
    uint64_t aheadAt_ = 0;
    // Empty: the input as it is. Else the pieces and where each starts in the view.
    std::vector<StreamPiece> pieces_;
    std::vector<uint64_t> starts_;
};

} // namespace oxa::unp::sevenzip
