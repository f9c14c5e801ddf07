#include "wise/wise_reader.h"

#include "oxa/bytes/crc32.h"
#include "oxa/bytes/cursor.h"
#include "oxa/platform/text.h"
#include "wise/inflate.h"
#include "wise/script.h"
#include "wise/wise_format.h"
#include "wise/wise_probe.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace oxa::unp {
namespace wise {
namespace {

// The decoder and the buffer for a file's pieces, made once for all the streams a search or
// a walk decodes.
struct StreamDecoder {
    Inflater inflater;
    std::vector<std::byte> buffer;
};

// The source from a position on, in pieces, for the decoder; a read error ends it.
class SourcePieces final : public InflateInput {
  public:
    SourcePieces(const Input& source, std::uint64_t position, std::vector<std::byte>& buffer)
        : source_(source), memory_(source.memory()), position_(position), buffer_(buffer) {
        if (!memory_ && buffer_.size() != kInputPiece) buffer_.resize(kInputPiece);
    }

    std::span<const std::byte> Next() override {
        if (position_ >= source_.size()) return {};
        if (memory_) {
            const auto piece = memory_->Clamp(position_, kInputPiece).span();
            position_ += piece.size();
            return piece;
        }
        const auto got = source_.ReadAt(position_, buffer_);
        if (!got || *got == 0) {
            position_ = source_.size();
            return {};
        }
        position_ += *got;
        return std::span(buffer_).first(*got);
    }

  private:
    const Input& source_;
    std::optional<bytes::ByteView> memory_;
    std::uint64_t position_;
    std::vector<std::byte>& buffer_; // a file's pieces
};

// Where decoded bytes go: the running CRC, the script detector while the script is still
// unknown, and the item's sink. Past the item-size cap the sink stops taking bytes but
// decoding goes on, to find where the next item starts; the budget sees every byte.
class ItemOutput final : public InflateOutput {
  public:
    ItemOutput(Budget& budget, ItemSink* sink, bool lookForScript)
        : budget_(budget), sink_(sink), lookForScript_(lookForScript) {}

    bool Put(std::span<const std::byte> bytes) override {
        crc_ = bytes::Crc32Update(crc_, bytes);
        if (lookForScript_) detector_.Feed(bytes);
        if (sink_ != nullptr && !sink_->decided()) {
            if (sink_->Write(bytes)) return true;
            if (!budget_.ok()) return false;
        }
        return budget_.Produce(bytes.size());
    }
    bool Poll() override { return budget_.Poll(); }

    [[nodiscard]] std::uint32_t crc() const { return crc_; }
    [[nodiscard]] bool isScript() const { return detector_.found(); }

  private:
    Budget& budget_;
    ItemSink* sink_;
    bool lookForScript_;
    std::uint32_t crc_ = 0;
    ScriptDetector detector_;
};

// The script's bytes, decoded a second time once it is recognised (only the script is kept
// in memory); one larger than kMaxScriptBytes is not kept.
class ScriptCopy final : public InflateOutput {
  public:
    bool Put(std::span<const std::byte> bytes) override {
        if (bytes.size() > kMaxScriptBytes - copy.size()) return false;
        copy.insert(copy.end(), bytes.begin(), bytes.end());
        return true;
    }
    std::vector<std::byte> copy;
};

struct Decoded {
    std::uint64_t end = 0; // where the stream ended
    std::uint32_t crc = 0;
    std::uint16_t status = 0;
    bool aborted = false;
};

// A stream that ends in a decoder error never has its CRC after it (the last window is not
// put out), so decoding stops at the error and the stream is refused at once.
Decoded DecodeAt(StreamDecoder& decoder, const Input& source, std::uint64_t position,
                 ItemOutput& out) {
    SourcePieces pieces(source, position, decoder.buffer);
    const InflateResult r = decoder.inflater.Run(pieces, out, {.stopAtError = true});
    return {position + r.consumed, out.crc(), r.status, r.aborted};
}

std::optional<std::uint32_t> Le32At(const Input& source, std::uint64_t position) {
    std::array<std::byte, 4> raw;
    if (position > source.size() || source.size() - position < raw.size() ||
        !source.ReadExact(position, raw)) {
        return std::nullopt;
    }
    return bytes::LoadLe<std::uint32_t>(raw.data());
}

// The position just past `expected` when it lies at `end` or up to kCrcSlack bytes after it.
// Like the installer's own reader, a shifted window is tried only while a byte follows it.
std::optional<std::uint64_t> FindValue(const Input& source, std::uint64_t end,
                                       std::uint32_t expected) {
    for (std::uint32_t shift = 0; shift <= kCrcSlack; ++shift) {
        const std::uint64_t at = end + shift;
        if (shift > 0 && at + 4 >= source.size()) return std::nullopt;
        const auto value = Le32At(source, at);
        if (!value) return std::nullopt;
        if (*value == expected) return at + 4;
    }
    return std::nullopt;
}

std::u16string DefaultName(std::int32_t index) {
    if (index == 0) return u"WhatIs.bin";
    if (index == 2) return u"wise0132.dll";
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "file%04d.bin", static_cast<int>(index));
    return platform::Utf8ToUtf16(text.data());
}

struct LocalHeader {
    std::uint32_t crc = 0;
    std::uint64_t dataStart = 0;
};

std::optional<LocalHeader> ReadLocalHeader(const Input& source, std::uint64_t position,
                                           std::string* why) {
    std::array<std::byte, local_header::kBytes> raw;
    if (position > source.size() || source.size() - position < raw.size() ||
        !source.ReadExact(position, raw)) {
        *why = "local header at offset " + std::to_string(position) + " runs past the end";
        return std::nullopt;
    }
    bytes::Cursor c{bytes::ByteView(raw)};
    c.Skip(local_header::kCrc, "signature to date");
    LocalHeader h;
    h.crc = c.U32le("CRC-32");
    c.Skip(8, "sizes");
    const std::uint16_t nameLength = c.U16le("name length");
    const std::uint16_t extraLength = c.U16le("extra length");
    // The installer's reader passes name and extra over with one 16-bit count.
    const auto skip = static_cast<std::uint16_t>(nameLength + extraLength);
    h.dataStart = position + raw.size() + skip;
    if (h.dataStart > source.size()) {
        *why = "local header at offset " + std::to_string(position) + ": name and extra field (" +
               std::to_string(skip) + " bytes) run past the end";
        return std::nullopt;
    }
    return h;
}

class Installer final : public Container {
  public:
    Installer(const OpenRequest& request, Input source, bool localHeaders, std::uint64_t firstItem,
              Budget budget)
        : source_(std::move(source)), sink_(request.sink), budget_(std::move(budget)),
          localHeaders_(localHeaders), firstItem_(firstItem) {}

    ItemResult Item(std::int32_t index) override {
        if (index == 0) position_ = firstItem_;
        if (position_ >= source_.size()) return End({});
        if (!budget_.ok() || !budget_.Poll() || !budget_.TakeItem()) return Refused();
        const std::uint64_t start = position_;
        std::uint64_t dataStart = start;
        std::uint32_t headerCrc = 0;
        if (localHeaders_) {
            std::string why;
            const auto header = ReadLocalHeader(source_, start, &why);
            if (!header) return End(std::move(why));
            headerCrc = header->crc;
            dataStart = header->dataStart;
        }

        ItemSink sink(sink_, index, std::nullopt, &budget_);
        (void)sink.Open(); // a file that cannot be made: not delivered, the walk goes on
        ItemOutput out(budget_, &sink, !scriptKnown_);
        const Decoded d = DecodeAt(decoder_, source_, dataStart, out);
        if (d.aborted) {
            sink.Decide(OXA_UNP_NOT_DELIVERED);
            return Refused();
        }

        if (IsError(d.status)) {
            return End(Where(start) + "damaged data (decoder status " + std::to_string(d.status) +
                       ")");
        }
        const std::uint32_t expected = localHeaders_ ? kLocalHeaderMagic : d.crc;
        const auto found = FindValue(source_, d.end, expected);
        bool crcError = false;
        if (localHeaders_) {
            // The next header confirms where this entry ends; the header's CRC confirms its
            // bytes, and stands in for the next header after the last entry.
            const bool crcMatches = d.crc == headerCrc;
            if (!found && !crcMatches)
                return End(Where(start) + "neither the next local header " +
                           "nor a matching CRC-32 follows the data");
            position_ = found ? *found - 4 : d.end;
            crcError = !crcMatches;
        } else {
            if (!found)
                return End(Where(start) +
                           "no matching CRC-32 within 8 bytes of the end "
                           "of the data at offset " +
                           std::to_string(d.end));
            position_ = *found;
        }
        if (crcError) {
            sink.Decide(OXA_UNP_CRC_ERROR);
            return Diagnosed(sink.Finish(DefaultName(index)), Where(start) + "CRC mismatch");
        }
        std::u16string name = Name(index, start, dataStart, out);
        return Diagnosed(sink.Finish(std::move(name)), Where(start) + "item not delivered");
    }

  private:
    std::u16string Name(std::int32_t index, std::uint64_t start, std::uint64_t dataStart,
                        const ItemOutput& out) {
        if (!scriptKnown_) {
            if (out.isScript()) {
                scriptKnown_ = true;
                SourcePieces pieces(source_, dataStart, decoder_.buffer);
                ScriptCopy copy;
                if (!decoder_.inflater.Run(pieces, copy).aborted) script_ = std::move(copy.copy);
                return u"script.bin";
            }
        } else if (!script_.empty()) {
            const auto name =
                NameFromScript(bytes::ByteView(script_), static_cast<std::int64_t>(start),
                               static_cast<std::int64_t>(position_), budget_);
            if (name) return platform::CodePageToUtf16(*name, platform::CodePage::Ansi);
        }
        return DefaultName(index);
    }

    static std::string Where(std::uint64_t start) {
        return "item at offset " + std::to_string(start) + ": ";
    }
    static ItemResult Diagnosed(ItemResult result, std::string why) {
        if (result.code != OXA_UNP_ITEM) result.diagnostic = std::move(why);
        return result;
    }
    // A refusal of the budget is answered once as an item not delivered, so that the caller
    // sees why; the walk ends after it.
    ItemResult Refused() {
        if (refusalReported_) return End(budget_.why());
        refusalReported_ = true;
        ItemResult r = ItemResult::Code(OXA_UNP_NOT_DELIVERED);
        r.diagnostic = budget_.why();
        return r;
    }
    static ItemResult End(std::string why) {
        ItemResult r = ItemResult::Code(OXA_UNP_END);
        r.diagnostic = std::move(why);
        return r;
    }

    Input source_;
    SinkSettings sink_;
    Budget budget_;
    bool localHeaders_;
    std::uint64_t firstItem_;
    std::uint64_t position_ = 0;
    bool scriptKnown_ = false;
    std::vector<std::byte> script_;
    bool refusalReported_ = false;
    StreamDecoder decoder_;
};

} // namespace

std::optional<std::uint64_t> FindFirstFile(const Input& source, std::uint64_t estimate,
                                           Budget& budget) {
    const std::uint64_t p = std::clamp<std::uint64_t>(estimate, kLowestTrial, kHighestTrial);
    StreamDecoder decoder;
    auto trial = [&](std::uint64_t q) -> std::optional<bool> {
        if (q >= source.size()) return false;
        ItemOutput out(budget, nullptr, false);
        const Decoded d = DecodeAt(decoder, source, q, out);
        if (d.aborted || !budget.Poll()) return std::nullopt;
        if (IsError(d.status)) return false;
        const auto stored = Le32At(source, d.end);
        return stored && *stored != 0 && *stored == d.crc;
    };
    for (std::uint64_t k = 0; k < kTrialReach; ++k) {
        const auto ok = trial(p + k);
        if (!ok) return std::nullopt;
        if (*ok) return p + k;
    }
    for (std::uint64_t k = 1; k < kTrialReach; ++k) {
        const auto ok = trial(p - k);
        if (!ok) return std::nullopt;
        if (*ok) return p - k;
    }
    return std::nullopt;
}

} // namespace wise

std::unique_ptr<Container> OpenWise(const OpenRequest& request) {
    // The header's offset is where the stub probe found it; the packed files are found from
    // the start of the executable.
    const std::uint64_t headerOffset = request.input.startOffset();
    if (headerOffset == 0) return nullptr;
    const Input source = request.input.Whole();
    Budget budget(request.limits, source.size());
    const auto head = source.Read(0, wise::kHeadBytes);
    if (!head) return nullptr;
    const auto start = wise::EstimateDataStart(bytes::ByteView(*head), headerOffset);
    if (!start) return nullptr;
    std::uint64_t first = start->offset;
    if (!start->localHeaders) {
        const auto found = wise::FindFirstFile(source, start->offset, budget);
        if (!found) return nullptr;
        first = *found;
    }
    return std::make_unique<wise::Installer>(request, source, start->localHeaders, first,
                                             std::move(budget));
}

} // namespace oxa::unp
