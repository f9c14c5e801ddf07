#include "sevenzip/in_streams.h"

#include <algorithm>
#include <cstring>

namespace oxa::unp::sevenzip {

HRESULT InStream::QueryInterface(const Guid& iid, void** out) {
    if (iid == kIUnknown || iid == kISequentialInStream || iid == kIInStream) {
        *out = static_cast<IInStream*>(this);
    } else if (iid == kIStreamGetSize) {
        *out = static_cast<IStreamGetSize*>(this);
    } else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ++refs_;
    return S_OK;
}

void InStream::LeaveOut(uint64_t at, uint64_t length) {
    if (at > input_.size() || length > input_.size() - at) return;
    leftOutAt_ = at;
    leftOutLength_ = length;
}

HRESULT InStream::Read(void* data, uint32_t size, uint32_t* processed) {
    if (processed != nullptr) *processed = 0;
    // A read never crosses the left-out range: it ends where the range starts.
    uint64_t want = size;
    if (position_ < leftOutAt_) want = std::min<uint64_t>(want, leftOutAt_ - position_);
    const auto got = input_.ReadAt(Real(position_),
                                   {static_cast<std::byte*>(data), static_cast<std::size_t>(want)});
    if (!got) return E_FAIL;
    position_ += *got;
    if (processed != nullptr) *processed = static_cast<uint32_t>(*got);
    return S_OK;
}

HRESULT InStream::Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) {
    uint64_t base = 0;
    switch (origin) {
    case kSeekSet:
        base = 0;
        break;
    case kSeekCur:
        base = position_;
        break;
    case kSeekEnd:
        base = size();
        break;
    default:
        return E_INVALIDARG;
    }
    if (offset < 0 && static_cast<uint64_t>(-(offset + 1)) + 1 > base) return E_SEEK;
    if (offset > 0 && static_cast<uint64_t>(offset) > UINT64_MAX - base) return E_SEEK;
    position_ = offset < 0 ? base - (static_cast<uint64_t>(-(offset + 1)) + 1)
                           : base + static_cast<uint64_t>(offset);
    if (newPosition != nullptr) *newPosition = position_;
    return S_OK;
}

HRESULT InStream::GetSize(uint64_t* size) {
    *size = this->size();
    return S_OK;
}

} // namespace oxa::unp::sevenzip
