/*
 * Serves reads, seeks and size queries over either the plain input or a list of pieces laid end to
 * end, all through one position. Seek only moves that position; Read picks the source, copies at
 * most one piece's or window's worth and advances by what it got. LeaveOut is a two-piece case of
 * Show, which swaps the view but keeps the position, so a caller in mid-stream has to seek again.
 */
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
    // The length is compared with what remains after `at`, because at + length could wrap. Leaving
    // out 5 bytes at 10 of a 100-byte input gives pieces 0-9 and 15-99, 95 bytes in all.
    if (at > input_.size() || length > input_.size() - at) return;
    Show({{0, at, {}}, {at + length, input_.size() - at - length, {}}});
}

void InStream::Show(std::vector<StreamPiece> pieces) {
    std::vector<uint64_t> starts;
    uint64_t at = 0;
    for (StreamPiece& piece : pieces) {
        // A piece with its own bytes takes its length from them, whatever the caller stated;
        // size() and Read rely on that.
        if (!piece.bytes.empty()) {
            piece.length = piece.bytes.size();
        } else if (piece.from > input_.size() || piece.length > input_.size() - piece.from) {
            return;
        }
        starts.push_back(at);
        at += piece.length;
    }
    if (pieces.empty()) return;
    // Both lists change together and only after every piece passed, since Read uses one index for
    // both.
    pieces_ = std::move(pieces);
    starts_ = std::move(starts);
}

uint64_t InStream::size() const {
    if (pieces_.empty()) return input_.size();
    return starts_.back() + pieces_.back().length;
}

HRESULT InStream::Read(void* data, uint32_t size, uint32_t* processed) {
    if (processed != nullptr) *processed = 0;
    const std::span<std::byte> out(static_cast<std::byte*>(data), size);
    std::optional<std::size_t> got;
    if (pieces_.empty()) {
        got = ReadInput(out);
    } else {
        // A read never crosses from one piece into the next: it ends where its piece ends.
        const auto next = std::ranges::upper_bound(starts_, position_);
        // The last piece starting at or before the position. With starts 0 and 10 and the second
        // piece from 15, position 12 gives i = 1, into = 2 and input offset 17. An empty piece
        // shares its start with the next one and is passed over.
        const auto i = static_cast<std::size_t>(next - starts_.begin()) - 1; // starts_[0] is 0
        const StreamPiece& piece = pieces_[i];
        const uint64_t into = position_ - starts_[i];
        const uint64_t left = into < piece.length ? piece.length - into : 0;
        const auto want = static_cast<std::size_t>(std::min<uint64_t>(left, size));
        if (piece.bytes.empty()) {
            got = input_.ReadAt(piece.from + into, out.first(want));
        } else {
            std::memcpy(out.data(), piece.bytes.data() + into, want);
            got = want;
        }
    }
    if (!got) return E_FAIL;
    position_ += *got;
    if (processed != nullptr) *processed = static_cast<uint32_t>(*got);
    return S_OK;
}

std::optional<std::size_t> InStream::ReadInput(std::span<std::byte> out) {
    // Input in memory is copied from where it lies; a window over it would be a second copy.
    if (input_.memory()) return input_.ReadAt(position_, out);
    // An empty window matches no position, so the first read always fills it.
    const bool inWindow = position_ >= aheadAt_ && position_ - aheadAt_ < aheadSize_;
    if (!inWindow) {
        if (out.size() >= kReadAhead) return input_.ReadAt(position_, out);
        // Not cleared: only the bytes read are ever copied out.
        if (!ahead_) ahead_ = std::make_unique_for_overwrite<std::byte[]>(kReadAhead);
        const auto got = input_.ReadAt(position_, std::span(ahead_.get(), kReadAhead));
        // A failed read leaves the window empty, as the buffer may no longer hold what the old
        // bounds described.
        aheadSize_ = got.value_or(0);
        aheadAt_ = position_;
        if (!got) return std::nullopt;
        if (aheadSize_ == 0) return 0; // at or past the end
    }
    const auto from = static_cast<std::size_t>(position_ - aheadAt_);
    // A read that runs past the window ends short: with 6 bytes left in it, a request for 100 gets
    // 6.
    const std::size_t n = std::min(out.size(), aheadSize_ - from);
    std::memcpy(out.data(), ahead_.get() + from, n);
    return n;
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
    // Adding 1 before negating keeps INT64_MIN from overflowing: for -5 this is 4 + 1 = 5. A
    // target before byte 0 is refused, one past the end is accepted.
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
