#include "sevenzip/callbacks.h"

#include "oxa/unpacker.h"

#include <algorithm>
#include <cstring>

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

bool DecodedBytes::Progress(uint64_t completed) {
    completed_ = std::max(completed_, completed);
    return Charge();
}

bool DecodedBytes::Written(uint64_t bytes) {
    written_ += bytes;
    return Charge();
}

bool DecodedBytes::Charge() {
    const uint64_t decoded = std::max(completed_, written_);
    const uint64_t delta = decoded - charged_;
    charged_ = decoded;
    return budget_.Produce(delta) && budget_.Poll();
}

HRESULT OutStream::Write(const void* data, uint32_t size, uint32_t* processed) {
    if (processed != nullptr) *processed = 0;
    try {
        // Past the item-size limit the item is too large, past its declared size it is damaged,
        // and a write that fails leaves it not delivered: either way nothing more is decoded
        // for it.
        if (feed_.Stopping() || !entry_.sink ||
            !entry_.sink->Write({static_cast<const std::byte*>(data), size}))
            return E_ABORT;
    } catch (...) {
        entry_.Decide(OXA_UNP_NOT_DELIVERED);
        return E_OUTOFMEMORY;
    }
    if (processed != nullptr) *processed = size;
    // The bytes are the item's; a budget spent stops the decoder after them.
    return decoded_.Written(size) ? S_OK : E_ABORT;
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

void ExtractCallback::OpenSink(Entry& entry) {
    entry.sink.emplace(settings_, static_cast<int32_t>(entry.index), entry.declaredSize);
    if (entry.expectedSize) entry.sink->ExpectAbout(*entry.expectedSize);
    // Too large, or no file for it: decided, and the walk goes on.
    if (!entry.sink->Open()) entry.state = Entry::State::Done;
}

HRESULT ExtractCallback::SetCompleted(const uint64_t* completed) {
    if (feed_.Stopping()) return E_ABORT;
    if (completed == nullptr) return budget_.Poll() ? S_OK : E_ABORT;
    return decoded_.Progress(*completed) ? S_OK : E_ABORT;
}

HRESULT ExtractCallback::GetStream(uint32_t index, ISequentialOutStream** stream, int32_t mode) {
    try {
        *stream = nullptr;
        current_ = nullptr;
        // An item we did not ask for (inside a solid block) is decoded but not kept.
        Entry* entry = feed_.Begin(index);
        if (entry == nullptr) return feed_.Stopping() ? E_ABORT : S_OK;
        entry->state = Entry::State::Running;
        current_ = entry;
        // The library asks for no output when it cannot decode the item (an unsupported
        // method switches it to testing); its result still belongs to the item.
        if (mode != kExtract) return S_OK;
        OpenSink(*entry);
        if (entry->decided()) {
            // Too large, or no file for it: its answer is known now. The library may pass the
            // item over without reporting on it, so it is handed back here, and nothing of it
            // is touched again.
            current_ = nullptr;
            feed_.Finish(*entry);
            return S_OK;
        }
        std::erase_if(streams_, [](const auto& old) { return old->Idle(); });
        auto& out = streams_.emplace_back(std::make_unique<OutStream>(*entry, feed_, decoded_));
        out->AddRef();
        *stream = out.get();
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT ExtractCallback::SetOperationResult(int32_t result) {
    Entry* entry = std::exchange(current_, nullptr);
    if (entry == nullptr) return S_OK;
    if (!entry->decided()) {
        const int32_t code = MapOperationResult(result, entry->encrypted);
        // No stream was handed out, yet the library calls the item good: nothing of it came
        // out, so it was not scanned unless it has no content.
        const bool empty = entry->declaredSize && *entry->declaredSize == 0;
        if (code == OXA_UNP_ITEM && !entry->sink) {
            entry->Fail(empty ? OXA_UNP_SKIPPED : OXA_UNP_NOT_DELIVERED);
        } else {
            entry->Fail(code);
        }
    }
    entry->state = Entry::State::Done;
    feed_.Finish(*entry);
    return S_OK;
}

int32_t MapOperationResult(int32_t result, bool encrypted) {
    switch (result) {
    case kOpOk:
    case kOpDataAfterEnd: // the stream decoded completely; what follows it is not the item's
        return OXA_UNP_ITEM;
    case kOpUnsupportedMethod:
        return OXA_UNP_UNSUPPORTED;
    case kOpCrcError:
        return encrypted ? OXA_UNP_ENCIPHERED : OXA_UNP_CRC_ERROR;
    default:
        return encrypted ? OXA_UNP_ENCIPHERED : OXA_UNP_DATA_ERROR;
    }
}

} // namespace oxa::unp::sevenzip
