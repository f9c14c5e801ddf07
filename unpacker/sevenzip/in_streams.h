// The input stream the handlers read: a thin wrapper over the container's Input (memory or
// file, start offset applied). It is owned by the container and outlives the handler's
// references to it, so AddRef and Release only count.
#pragma once

#include "core/input.h"
#include "sevenzip/abi.h"

#include <atomic>
#include <span>

namespace oxa::unp::sevenzip {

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

  private:
    uint64_t size() const { return input_.size() - leftOutLength_; }
    // The input offset of a position in what the handler sees.
    uint64_t Real(uint64_t position) const {
        return position < leftOutAt_ ? position : position + leftOutLength_;
    }

    std::atomic<uint32_t> refs_{0};
    Input input_;
    uint64_t position_ = 0;
    uint64_t leftOutAt_ = 0;
    uint64_t leftOutLength_ = 0;
};

} // namespace oxa::unp::sevenzip
