// Where a reader writes one item's decoded bytes. The sink owns every delivery decision:
// an item buffer when the declared size is known, at most maxMemoryItem (and the engine grants
// it), else the item's own temporary file, written as the item decodes (an item of unknown size
// that is expected to fit starts in a buffer and moves to its file should it outgrow it); the
// item-size cap (past it: too large) and the declared size (past it: damaged); the count of bytes
// written; and the removal of a partial file on every path, since an undecided or failed sink
// deletes its file when destroyed.
//
//   ItemSink sink(request.Sink(), index, declaredSize, &budget);
//   while (decoding) if (!sink.Write(chunk)) break;   // false: stop decoding this item
//   return sink.Finish(name, decoderResult);
#pragma once

#include "core/limits.h"
#include "core/memory_hooks.h"
#include "oxa/platform/tempdir.h"
#include "oxa/unpacker.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace oxa::unp {

class Budget;
struct ItemResult;

struct SinkSettings {
    int32_t ctx = 0;
    uint64_t maxItemSize = 0;
    // Larger items go to a temporary file, so that memory stays bounded by a few such items
    // whatever size an archive declares.
    uint64_t maxMemoryItem = kMaxMemoryItemBytes;
    // The temporary-file name of the item with this index.
    std::function<std::string(int32_t index)> tempName;
};

class ItemSink {
  public:
    // `settings` and `budget` (may be null) must outlive the sink.
    ItemSink(const SinkSettings& settings, int32_t index, std::optional<uint64_t> declaredSize,
             Budget* budget = nullptr);
    ItemSink(ItemSink&&) noexcept = default;
    ItemSink& operator=(ItemSink&&) noexcept = default;
    ItemSink(const ItemSink&) = delete;
    ItemSink& operator=(const ItemSink&) = delete;
    ~ItemSink() = default; // an unclaimed temporary file is removed by its owner

    // An item of unknown size that probably has `bytes` (a stream's own statement of its
    // length, which nothing checks): up to maxMemoryItem it starts in an item buffer of that
    // size, and what it writes past it sends the whole item to its temporary file. The item is
    // neither cut nor called damaged by it. Before Open.
    void ExpectAbout(uint64_t bytes) { expected_ = bytes; }
    // Chooses the buffer or the file. An item declared larger than the cap is too large at
    // once, an item whose file cannot be created is not delivered; false then.
    bool Open();
    // Appends decoded bytes; false once the item is decided: too large past the cap, damaged
    // past the declared size, not delivered when the file cannot be written or the budget
    // refuses.
    // Nothing more should be decoded for it then.
    bool Write(std::span<const std::byte> data);
    // Decides the item's code (damaged, CRC error, enciphered, skipped, ...); anything but
    // OXA_UNP_ITEM discards what was written. A decided code is not changed again.
    void Decide(int32_t code);
    // The result for the frame: the decided code, else OXA_UNP_ITEM with the buffer (cut to
    // the bytes written) or the kept file; an item with no bytes is skipped, or damaged when
    // it was declared with content. `code` is the reader's own verdict for an undecided sink.
    ItemResult Finish(std::u16string name, int32_t code = OXA_UNP_ITEM);

    [[nodiscard]] bool decided() const { return decided_; }
    [[nodiscard]] int32_t code() const { return code_; }
    [[nodiscard]] uint64_t written() const { return written_; }
    [[nodiscard]] bool opened() const { return buffer_ || file_; }
    // Written into an item buffer (rather than a temporary file).
    [[nodiscard]] bool buffered() const { return static_cast<bool>(buffer_); }

  private:
    void Discard();
    [[nodiscard]] bool CreateFile();
    // The bytes written so far go from the buffer to the item's file, which takes the rest.
    [[nodiscard]] bool MoveToFile();

    const SinkSettings* settings_;
    int32_t index_;
    std::optional<uint64_t> declaredSize_;
    std::optional<uint64_t> expected_; // of an item of unknown size
    Budget* budget_;
    ItemBuffer buffer_;
    std::optional<platform::TempFile> file_;
    uint64_t written_ = 0;
    int32_t code_ = OXA_UNP_ITEM;
    bool decided_ = false;
};

} // namespace oxa::unp
