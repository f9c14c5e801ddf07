#include "sevenzip/callbacks.h"

#include <algorithm>
#include <cstring>

#include "oxa/unpacker.h"

namespace oxa::unp::sevenzip {

HRESULT PasswordSource::Answer(BSTR* out) const {
    if (out == nullptr) return E_INVALIDARG;
    *out = library_.AllocString(password_ ? password_->c_str() : L"");
    return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT OpenCallback::QueryInterface(const Guid& iid, void** out) {
    if (iid == kIUnknown || iid == kIArchiveOpenCallback) {
        *out = static_cast<IArchiveOpenCallback*>(this);
    } else if (iid == kICryptoGetTextPassword) {
        *out = static_cast<ICryptoGetTextPassword*>(this);
    } else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ++refs_;
    return S_OK;
}

HRESULT OutStream::QueryInterface(const Guid& iid, void** out) {
    if (iid == kIUnknown || iid == kISequentialOutStream) {
        *out = static_cast<ISequentialOutStream*>(this);
        ++refs_;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT OutStream::Write(const void* data, uint32_t size, uint32_t* processed) {
    if (processed != nullptr) *processed = 0;
    if (entry_.decided) return E_ABORT;
    const uint64_t limit = std::min(entry_.declaredSize.value_or(maxItemSize_), maxItemSize_);
    if (size > limit - std::min(limit, entry_.written)) {
        // Past the item-size limit the item is too large; past its own declared size it is
        // damaged. Either way nothing more is decoded for it, and the caller is told.
        const bool tooLarge = entry_.written + size > maxItemSize_;
        entry_.Decide(tooLarge ? OXA_UNP_TOO_LARGE : OXA_UNP_DATA_ERROR);
        return E_ABORT;
    }
    try {
        if (entry_.buffer) {
            std::memcpy(entry_.buffer.data() + entry_.written, data, size);
        } else if (entry_.file) {
            if (!entry_.file->file().WriteAt(entry_.written, {static_cast<const std::byte*>(data), size})) {
                entry_.Decide(OXA_UNP_SKIPPED);
                return E_FAIL;
            }
        }
    } catch (...) {
        entry_.Decide(OXA_UNP_SKIPPED);
        return E_OUTOFMEMORY;
    }
    entry_.written += size;
    if (processed != nullptr) *processed = size;
    return S_OK;
}

HRESULT ExtractCallback::QueryInterface(const Guid& iid, void** out) {
    if (iid == kIUnknown || iid == kIArchiveExtractCallback || iid == kIProgress) {
        *out = static_cast<IArchiveExtractCallback*>(this);
    } else if (iid == kICryptoGetTextPassword) {
        *out = static_cast<ICryptoGetTextPassword*>(this);
    } else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ++refs_;
    return S_OK;
}

Entry* ExtractCallback::Find(uint32_t index) {
    auto it = std::ranges::lower_bound(batch_, index, {}, &Entry::index);
    return it != batch_.end() && it->index == index ? &*it : nullptr;
}

void ExtractCallback::OpenSink(Entry& entry) {
    if (entry.declaredSize && *entry.declaredSize > 0) {
        entry.buffer = ItemBuffer::Allocate(settings_.ctx, *entry.declaredSize);
        if (entry.buffer) return;
    }
    auto file = platform::TempFile::Create(settings_.tempName(static_cast<int32_t>(entry.index)));
    if (!file) {
        entry.Decide(OXA_UNP_SKIPPED); // the file cannot be created; the walk goes on
        return;
    }
    entry.file.emplace(std::move(*file));
}

HRESULT ExtractCallback::GetStream(uint32_t index, ISequentialOutStream** stream, int32_t mode) {
    try {
        *stream = nullptr;
        current_ = nullptr;
        if (mode != kExtract) return S_OK;
        Entry* entry = Find(index);
        // An item we did not ask for (inside a solid block) is decoded but not kept.
        if (entry == nullptr || entry->state != Entry::State::Waiting) return S_OK;
        entry->state = Entry::State::Running;
        current_ = entry;
        OpenSink(*entry);
        if (entry->decided) return S_OK;
        auto& out = streams_.emplace_back(std::make_unique<OutStream>(*entry, settings_.maxItemSize));
        out->AddRef();
        *stream = out.get();
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT ExtractCallback::SetOperationResult(int32_t result) {
    Entry* entry = std::exchange(current_, nullptr);
    if (entry == nullptr || entry->decided) return S_OK;
    entry->Decide(MapOperationResult(result, entry->encrypted));
    return S_OK;
}

int32_t MapOperationResult(int32_t result, bool encrypted) {
    if (result == kOpOk) return OXA_UNP_ITEM;
    if (encrypted) return OXA_UNP_DATA_ERROR;
    switch (result) {
    case kOpUnsupportedMethod: return OXA_UNP_UNSUPPORTED;
    case kOpCrcError: return OXA_UNP_CRC_ERROR;
    default: return OXA_UNP_DATA_ERROR;
    }
}

} // namespace oxa::unp::sevenzip
