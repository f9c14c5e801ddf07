// LZMA-alone decoding in steps, so that another thread can read the payload while it grows.
#pragma once

#include "module_file/module_file_loader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace oxa::engine::module_file {

class LzmaAloneDecoder {
  public:
    // Checks the header (a real size below 2^32 and at most maxPayload, a dictionary within
    // the memory limit), allocates the whole payload and sets up liblzma; nothing is decoded.
    // `stream` must outlive the decoder.
    static Expected<LzmaAloneDecoder, LoadFailure> Start(std::span<const std::uint8_t> stream,
                                                         std::uint64_t maxPayload);

    // Decodes until `count` payload bytes (at most the size) are out, or the stream fails.
    Expected<void, LoadFailure> DecodeUpTo(std::size_t count);
    // Decodes the rest and checks that the stream ends with exactly the stated size.
    Expected<void, LoadFailure> Finish();

    std::size_t decoded() const;
    std::size_t size() const { return payload_.size(); }
    const std::vector<std::uint8_t>& payload() const { return payload_; }
    std::vector<std::uint8_t> TakePayload() { return std::move(payload_); }

    LzmaAloneDecoder(LzmaAloneDecoder&&) noexcept;
    LzmaAloneDecoder& operator=(LzmaAloneDecoder&&) noexcept;
    ~LzmaAloneDecoder();

  private:
    struct State;
    LzmaAloneDecoder(std::unique_ptr<State> state, std::vector<std::uint8_t> payload);
    std::unique_ptr<State> state_;
    std::vector<std::uint8_t> payload_;
    bool ended_ = false;
};

} // namespace oxa::engine::module_file
