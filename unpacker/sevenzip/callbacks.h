// The objects the library calls back while it opens and extracts: silent, never asking
// anyone for a password (the caller's or the empty one is answered), and writing each item
// into its entry's sink, which stops an item at the smaller of its declared size and the
// item-size limit whatever the decoder believes.
#pragma once

#include "core/budget.h"
#include "core/item_sink.h"
#include "sevenzip/abi.h"
#include "sevenzip/batch.h"
#include "sevenzip/library.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oxa::unp::sevenzip {

class PasswordSource {
  public:
    PasswordSource(const Library& library, std::optional<std::wstring> password)
        : library_(library), password_(std::move(password)) {}
    HRESULT Answer(BSTR* out) const;

  private:
    const Library& library_;
    std::optional<std::wstring> password_;
};

class OpenCallback final : public IArchiveOpenCallback, public ICryptoGetTextPassword {
  public:
    explicit OpenCallback(const PasswordSource& password) : password_(password) {}
    virtual ~OpenCallback() = default;
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override { return --refs_; }
    HRESULT SetTotal(const uint64_t*, const uint64_t*) override { return S_OK; }
    HRESULT SetCompleted(const uint64_t*, const uint64_t*) override { return S_OK; }
    HRESULT CryptoGetTextPassword(BSTR* password) override { return password_.Answer(password); }

  private:
    std::atomic<uint32_t> refs_{0};
    const PasswordSource& password_;
};

// The decoded bytes of one extraction, charged to the budget. Two counts tell them: the
// library's progress, which for archives counts every decoded byte (thrown-away ones in a solid
// block included), and the bytes written out, which single-stream handlers (bzip2, xz, ...)
// do not count in their progress (they report packed bytes). The larger is charged, so no byte
// is charged twice and none goes uncharged.
class DecodedBytes {
  public:
    explicit DecodedBytes(Budget& budget) : budget_(budget) {}
    // Whether the budget still allows decoding.
    [[nodiscard]] bool Progress(uint64_t completed);
    [[nodiscard]] bool Written(uint64_t bytes);

  private:
    bool Charge();

    Budget& budget_;
    uint64_t completed_ = 0;
    uint64_t written_ = 0;
    uint64_t charged_ = 0;
};

class OutStream final : public ISequentialOutStream {
  public:
    OutStream(Entry& entry, const ItemFeed& feed, DecodedBytes& decoded)
        : entry_(entry), feed_(feed), decoded_(decoded) {}
    virtual ~OutStream() = default;
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override { return --refs_; }
    HRESULT Write(const void* data, uint32_t size, uint32_t* processed) override;
    // The library holds no reference any more.
    [[nodiscard]] bool Idle() const { return refs_ == 0; }

  private:
    std::atomic<uint32_t> refs_{0};
    Entry& entry_;
    const ItemFeed& feed_;
    DecodedBytes& decoded_;
};

class ExtractCallback final : public IArchiveExtractCallback, public ICryptoGetTextPassword {
  public:
    ExtractCallback(ItemFeed& feed, const SinkSettings& settings, Budget& budget,
                    const PasswordSource& password)
        : feed_(feed), settings_(settings), budget_(budget), password_(password), decoded_(budget) {
    }
    virtual ~ExtractCallback() = default;
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override { return --refs_; }
    HRESULT SetTotal(uint64_t) override { return S_OK; }
    // Progress, charged with the bytes written (DecodedBytes): a refusal of the budget (a
    // break, the time limit, the decoded-byte bound) aborts the decoder, as does a consumer
    // that wants nothing more.
    HRESULT SetCompleted(const uint64_t* completed) override;
    HRESULT GetStream(uint32_t index, ISequentialOutStream** stream, int32_t mode) override;
    HRESULT PrepareOperation(int32_t) override { return S_OK; }
    HRESULT SetOperationResult(int32_t result) override;
    HRESULT CryptoGetTextPassword(BSTR* password) override { return password_.Answer(password); }

  private:
    void OpenSink(Entry& entry);

    std::atomic<uint32_t> refs_{0};
    ItemFeed& feed_;
    const SinkSettings& settings_;
    Budget& budget_;
    const PasswordSource& password_;
    DecodedBytes decoded_;
    Entry* current_ = nullptr;
    std::vector<std::unique_ptr<OutStream>> streams_;
};

// The family's answer for a library operation result: its first codes pass through; "data
// after the end" is a complete item; the other newer ones (unexpected end, headers error,
// ...) are data errors; a failing enciphered item is enciphered, which is what a wrong or
// missing password looks like.
int32_t MapOperationResult(int32_t result, bool encrypted);

} // namespace oxa::unp::sevenzip
