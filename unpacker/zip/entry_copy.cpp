/*
 * Runs one entry's bytes from the input through an optional cipher and an optional DEFLATE decoder
 * to the caller's writer. CopyEntry builds a Copy for the one call; its Run loop asks Refill for
 * input whenever the pending span is empty, decodes or slices one chunk, and hands that to the
 * writer and then to the progress check. Two counters steer the loop: input not yet read and
 * output still owed. Working blocks and zlib's own memory come from the same allocation hooks.
 */
#include "zip/entry_copy.h"

#include "core/memory_hooks.h"
#include "zip/traditional_cipher.h"
#include "zip/zip_format.h"
#include "zip/zip_limits.h"

#include <algorithm>
#include <memory>
#include <zlib.h>

namespace oxa::unp::zip {
namespace {

// Blocks from HookedAlloc must go back through HookedFree; the default delete[] of unique_ptr
// would not match that allocation.
struct HookedDeleter {
    void operator()(std::byte* block) const { HookedFree(block); }
};
using HookedBlock = std::unique_ptr<std::byte[], HookedDeleter>;

HookedBlock AllocateBlock(std::size_t size) {
    return HookedBlock(static_cast<std::byte*>(HookedAlloc(size)));
}

voidpf ZlibAlloc(voidpf, uInt items, uInt size) {
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(std::size_t{items}, std::size_t{size}, &bytes)) return Z_NULL;
    return HookedAlloc(bytes);
}

void ZlibFree(voidpf, voidpf block) {
    HookedFree(block);
}

// A raw DEFLATE decoder (no zlib or gzip wrapper, 32 KiB window).
class Inflater {
  public:
    Inflater() {
        stream_.zalloc = &ZlibAlloc;
        stream_.zfree = &ZlibFree;
        stream_.opaque = Z_NULL;
        // Negative window bits (-15) make zlib expect raw DEFLATE, with no header to parse and no
        // checksum to verify.
        ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK;
    }
    ~Inflater() {
        if (ready_) inflateEnd(&stream_);
    }
    // zlib's internal state points back at the z_stream, so a copied or moved decoder would break;
    // Copy therefore builds it in place with emplace.
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    bool ready() const { return ready_; }

    struct Step {
        int code = Z_OK;
        std::size_t consumed = 0;
        std::size_t produced = 0;
    };
    Step Run(std::span<const std::byte> in, std::span<std::byte> out) {
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(in.data()));
        stream_.avail_in = static_cast<uInt>(in.size());
        stream_.next_out = reinterpret_cast<Bytef*>(out.data());
        stream_.avail_out = static_cast<uInt>(out.size());
        Step step;
        step.code = inflate(&stream_, Z_NO_FLUSH);
        step.consumed = in.size() - stream_.avail_in;
        step.produced = out.size() - stream_.avail_out;
        return step;
    }

  private:
    z_stream stream_{};
    bool ready_ = false;
};

// The state of one copy; each call of Pump produces at most one chunk.
class Copy {
  public:
    Copy(const Input& source, const EntryPlan& plan, std::optional<std::string_view> password)
        : source_(source), memory_(source.memory()), plan_(plan), readAt_(plan.dataOffset),
          remainingIn_(plan.compressedSize), remainingOut_(plan.uncompressedSize) {
        if (plan.encrypted) {
            cipher_.emplace(password.value_or(std::string_view{}));
            headerLeft_ = kEncryptionHeaderBytes;
        }
    }

    CopyOutcome Run(const ChunkWriter& write, const ProgressCheck& keepGoing) {
        if (plan_.method != kMethodStored && plan_.method != kMethodDeflated) {
            return Stop(Fault::Unsupported, Say("compression method ", plan_.method));
        }
        // Deciphering works in place, so enciphered data needs a private buffer even when the
        // input lies in memory.
        if (!memory_ || cipher_) input_ = AllocateBlock(kCopyChunkBytes);
        if (plan_.method == kMethodDeflated) {
            output_ = AllocateBlock(kCopyChunkBytes);
            inflater_.emplace();
            if (!inflater_->ready()) return Stop(Fault::NoMemory, "DEFLATE decoder refused");
        }
        if ((!input_ && (!memory_ || cipher_)) || (plan_.method == kMethodDeflated && !output_)) {
            return Stop(Fault::NoMemory, "copy buffers refused");
        }
        while (remainingOut_ > 0) {
            if (pending_.empty() && remainingIn_ > 0) {
                if (auto failed = Refill()) return *failed;
                // A refill can yield nothing to decode, for example when it brought only header
                // bytes, so the conditions are tested afresh.
                continue;
            }
            std::span<const std::byte> chunk;
            bool streamEnded = false;
            if (plan_.method == kMethodStored) {
                if (pending_.empty()) break;
                chunk = pending_.first(static_cast<std::size_t>(
                    std::min<std::uint64_t>(pending_.size(), remainingOut_)));
                pending_ = pending_.subspan(chunk.size());
            } else {
                // Room never exceeds the output still owed: with 10 bytes left, inflate gets 10,
                // so a longer stream cannot overrun the declared size.
                const auto room = static_cast<std::size_t>(
                    std::min<std::uint64_t>(kCopyChunkBytes, remainingOut_));
                // May run with empty input once all is read, because zlib can still hold output
                // that did not fit the previous chunk.
                const Inflater::Step step = inflater_->Run(pending_, {output_.get(), room});
                pending_ = pending_.subspan(step.consumed);
                chunk = {output_.get(), step.produced};
                if (step.code == Z_STREAM_END) {
                    streamEnded = true;
                } else if (step.code == Z_MEM_ERROR) {
                    return Stop(Fault::NoMemory, "DEFLATE decoder: memory refused");
                } else if (step.code != Z_OK && step.code != Z_BUF_ERROR) {
                    // A wrong password passes the one-byte check about once in 256 tries, so
                    // broken DEFLATE in an enciphered entry is blamed on the password.
                    return Stop(
                        plan_.encrypted ? Fault::Enciphered : Fault::DataError,
                        Say("DEFLATE data damaged after ", outcome_.produced, " bytes out"));
                } else if (step.produced == 0 && step.consumed == 0 && pending_.empty() &&
                           remainingIn_ == 0) {
                    break; // the stream is cut off
                }
            }
            if (!chunk.empty()) {
                outcome_.produced += chunk.size();
                remainingOut_ -= chunk.size();
                // The chunk may point into a buffer the next round overwrites, so the writer must
                // be done with it on return.
                if (!write(chunk)) return Stop(Fault::Stopped, "the output refused a chunk");
                if (!keepGoing(outcome_.produced))
                    return Stop(Fault::Stopped, "stopped by the budget");
            }
            if (streamEnded) break;
        }
        // A stream that ends early is no failure: 900 of 1000 declared bytes leaves 100 owed and
        // complete false.
        outcome_.complete = remainingOut_ == 0;
        return outcome_;
    }

  private:
    // Reads the next chunk of compressed data, deciphers it and consumes the encryption
    // header. A read that comes up short means the data ends there.
    std::optional<CopyOutcome> Refill() {
        if (memory_ && !cipher_) {
            // Plain data in memory is decoded where it lies.
            const bytes::ByteView piece =
                memory_->Clamp(readAt_, std::min<std::uint64_t>(remainingIn_, kDirectInputBytes));
            readAt_ += piece.size();
            // An empty piece means the input ends here; zeroing the count keeps Run from refilling
            // forever.
            remainingIn_ = piece.empty() ? 0 : remainingIn_ - piece.size();
            pending_ = piece.span();
            return std::nullopt;
        }
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunkBytes, remainingIn_));
        const std::span<std::byte> buffer{input_.get(), want};
        const std::optional<std::size_t> got = source_.ReadAt(readAt_, buffer);
        if (!got) return Stop(Fault::ReadError, Say("unreadable at ", readAt_));
        readAt_ += *got;
        remainingIn_ = *got == 0 ? 0 : remainingIn_ - *got; // nothing more: the data ends here
        std::span<std::byte> fresh = buffer.first(*got);
        // The header is deciphered too, because the cipher's keys advance with every byte and the
        // data continues from that state.
        if (cipher_) cipher_->Decrypt(fresh);
        if (headerLeft_ > 0) {
            const std::size_t skip = std::min<std::size_t>(headerLeft_, fresh.size());
            headerLeft_ -= static_cast<std::uint32_t>(skip);
            // The header may arrive split: reads of 5 and 7 bytes take headerLeft_ from 12 to 7 to
            // 0, and only then is the last header byte, fresh[6], compared.
            if (headerLeft_ == 0 && skip > 0 &&
                static_cast<std::uint8_t>(fresh[skip - 1]) != plan_.checkByte) {
                return Stop(Fault::Enciphered, "the password check byte does not match");
            }
            fresh = fresh.subspan(skip);
        }
        pending_ = fresh;
        return std::nullopt;
    }

    CopyOutcome Stop(Fault fault, std::string message) {
        outcome_.failure = Failure{fault, std::move(message)};
        return outcome_;
    }

    const Input& source_;
    std::optional<bytes::ByteView> memory_; // the input itself, when it lies in memory
    const EntryPlan& plan_;
    std::uint64_t readAt_;
    std::uint64_t remainingIn_;
    std::uint64_t remainingOut_;
    std::optional<TraditionalCipher> cipher_;
    std::uint32_t headerLeft_ = 0;
    HookedBlock input_;
    HookedBlock output_;
    std::optional<Inflater> inflater_;
    // Views input_ or the source's memory; Refill runs only when it is empty, since it overwrites
    // input_.
    std::span<const std::byte> pending_;
    CopyOutcome outcome_;
};

} // namespace

CopyOutcome CopyEntry(const Input& source, const EntryPlan& plan,
                      std::optional<std::string_view> password, const ChunkWriter& write,
                      const ProgressCheck& keepGoing) {
    Copy copy(source, plan, password);
    return copy.Run(write, keepGoing);
}

} // namespace oxa::unp::zip
