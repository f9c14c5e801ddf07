#include "core/item_sink.h"

#include "core/budget.h"
#include "core/container.h"

#include <algorithm>
#include <cstring>

namespace oxa::unp {

ItemSink::ItemSink(const SinkSettings& settings, int32_t index,
                   std::optional<uint64_t> declaredSize, Budget* budget)
    : settings_(&settings), index_(index), declaredSize_(declaredSize), budget_(budget) {}

void ItemSink::Discard() {
    buffer_.reset();
    file_.reset();
}

void ItemSink::Decide(int32_t code) {
    if (decided_) return;
    code_ = code;
    decided_ = true;
    if (code != OXA_UNP_ITEM) Discard();
}

bool ItemSink::Open() {
    if (decided_) return false;
    if (opened()) return true;
    if (declaredSize_ && *declaredSize_ > settings_->maxItemSize) {
        Decide(OXA_UNP_TOO_LARGE);
        return false;
    }
    const uint64_t inMemory = declaredSize_ ? *declaredSize_ : expected_.value_or(0);
    if (inMemory > 0 && inMemory <= settings_->maxMemoryItem) {
        buffer_ = ItemBuffer::Allocate(settings_->ctx, static_cast<std::size_t>(inMemory));
        if (buffer_) return true;
    }
    if (!CreateFile()) {
        Decide(OXA_UNP_NOT_DELIVERED); // the file cannot be created; the walk goes on
        return false;
    }
    return true;
}

bool ItemSink::CreateFile() {
    auto file = platform::TempFile::Create(settings_->tempName(index_));
    if (!file) return false;
    file_.emplace(std::move(*file));
    return true;
}

bool ItemSink::MoveToFile() {
    if (!CreateFile()) return false;
    if (written_ > 0 && !file_->file().WriteAt(0, {buffer_.data(), written_})) return false;
    buffer_.reset();
    return true;
}

bool ItemSink::Write(std::span<const std::byte> data) {
    if (decided_ || (!opened() && !Open())) return false;
    const uint64_t cap = settings_->maxItemSize;
    const uint64_t limit = std::min(declaredSize_.value_or(cap), cap);
    if (data.size() > limit - std::min(limit, written_)) {
        // Past the cap the item is too large; past its own declared size it is damaged.
        // Either way nothing more is decoded for it, and the caller is told.
        const bool tooLarge = data.size() > cap - std::min(cap, written_);
        Decide(tooLarge ? OXA_UNP_TOO_LARGE : OXA_UNP_DATA_ERROR);
        return false;
    }
    if (budget_ != nullptr && !budget_->Produce(data.size())) {
        Decide(OXA_UNP_NOT_DELIVERED);
        return false;
    }
    // Only an item of unknown size outgrows its buffer (a declared one was stopped above).
    if (buffer_ && data.size() > buffer_.size() - written_ && !MoveToFile()) {
        Decide(OXA_UNP_NOT_DELIVERED);
        return false;
    }
    if (buffer_) {
        if (!data.empty()) std::memcpy(buffer_.data() + written_, data.data(), data.size());
    } else if (!file_->file().WriteAt(written_, data)) {
        Decide(OXA_UNP_NOT_DELIVERED);
        return false;
    }
    written_ += data.size();
    return true;
}

ItemResult ItemSink::Finish(std::u16string name, int32_t code) {
    Decide(code);
    ItemResult result = ItemResult::Code(code_, std::move(name));
    if (code_ != OXA_UNP_ITEM) return result;
    if (written_ == 0) {
        Discard();
        // Nothing to scan; but an item declared with content that produced none is damaged.
        const bool promised = declaredSize_ && *declaredSize_ > 0;
        result.code = promised ? OXA_UNP_DATA_ERROR : OXA_UNP_SKIPPED;
        return result;
    }
    if (buffer_) {
        buffer_.Truncate(static_cast<std::size_t>(written_));
        result.buffer = std::move(buffer_);
        return result;
    }
    result.filePath = file_->path();
    file_->Keep(); // the caller deletes it
    file_.reset();
    return result;
}

} // namespace oxa::unp
