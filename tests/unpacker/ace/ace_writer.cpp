/*
 * Turns bytes into packed data and whole archives for the tests. FindTokens picks literals,
 * matches and repeats, SymbolFor maps each token to code symbols, and WriteBlock sends them
 * through one BitWriter. Codes are not assigned here but read back from the decoder's own table
 * construction, so both sides share one order. ExpandTokens is the reference for what tokens mean;
 * like FindTokens it starts DistanceRing at zeros and must update it by the same rules.
 * BuildArchive wraps the packed data in headers and, in solid mode, feeds earlier entries back as
 * history.
 */
#include "ace_writer.h"

#include "ace/code_tables.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <queue>
#include <stdexcept>
#include <zlib.h>

namespace oxa::acetest {

namespace ace = oxa::unp::ace;

namespace {

// A length is sent as a symbol of 0 to 255 plus the base from ExtraFor, so with base 2 the lengths
// run from 2 to 257.
constexpr std::uint32_t kMaxLengthSymbol = 255;

// Base subtracted from a length before it is coded. Far matches get a higher one: distance 255
// gives 2, 256 gives 3 and 8192 gives 4. It is unrelated to the distance bits in
// BlockSymbol::extra.
std::uint32_t ExtraFor(const Token& token) {
    if (const auto* m = std::get_if<Match>(&token)) {
        return m->distance > 8191 ? 4 : m->distance > 255 ? 3 : 2;
    }
    if (const auto* r = std::get_if<Repeat>(&token)) return r->k > 1 ? 3 : 2;
    return 0;
}

// The four remembered distances: a new one replaces the oldest, a reused one moves to the
// front and the ones that were newer move back by one.
struct DistanceRing {
    // Four zeros at the start, so a repeat before the first new distance means one byte back.
    std::array<std::uint32_t, 4> newestFirst{};

    void Push(std::uint32_t d) {
        std::move_backward(newestFirst.begin(), newestFirst.end() - 1, newestFirst.end());
        newestFirst[0] = d;
    }
    // k must be 0 to 3. Only the entries in front of slot k shift: {a, b, c, d} with k = 2 becomes
    // {c, a, b, d}, and k = 0 changes nothing.
    std::uint32_t Use(unsigned k) {
        const std::uint32_t d = newestFirst[k];
        std::move_backward(newestFirst.begin(), newestFirst.begin() + k,
                           newestFirst.begin() + k + 1);
        newestFirst[0] = d;
        return d;
    }
};

// Packs values highest bit first into 32-bit words and stores each word lowest byte first. A
// single 1 bit followed by Finish gives the bytes 00 00 00 80.
class BitWriter {
  public:
    void Put(std::uint32_t value, unsigned bits) {
        if (bits == 0) return;
        // Fewer than 32 bits are pending on entry, so up to 32 more fit the accumulator. The
        // 32-bit case has its own mask because shifting a 32-bit value by 32 is undefined.
        acc_ = (acc_ << bits) | (value & ((bits == 32) ? 0xFFFFFFFFu : ((1u << bits) - 1)));
        count_ += bits;
        while (count_ >= 32) {
            // Bits already sent stay in the upper part of acc_; the cast drops them.
            Emit(static_cast<std::uint32_t>(acc_ >> (count_ - 32)));
            count_ -= 32;
        }
    }
    // Pads the last partial word with zero bits on the right. The buffer is moved out, so call
    // this once, after the last Put.
    Bytes Finish() {
        if (count_ > 0) Emit(static_cast<std::uint32_t>(acc_ << (32 - count_)));
        count_ = 0;
        return std::move(out_);
    }

  private:
    void Emit(std::uint32_t word) {
        for (int i = 0; i < 4; ++i)
            out_.push_back(static_cast<std::byte>(word >> (8 * i)));
    }
    Bytes out_;
    std::uint64_t acc_ = 0;
    unsigned count_ = 0;
};

// Huffman code lengths no longer than `limit`; frequencies are halved until they fit.
std::vector<std::uint8_t> HuffmanLengths(std::vector<std::uint32_t> freq, unsigned limit) {
    const std::size_t n = freq.size();
    std::vector<std::uint8_t> lengths(n, 0);
    std::vector<std::size_t> used;
    for (std::size_t i = 0; i < n; ++i) {
        if (freq[i] != 0) used.push_back(i);
    }
    if (used.empty()) return lengths;
    // A tree of one leaf would give depth 0, which means unused, so a lone symbol gets one bit.
    if (used.size() == 1) {
        lengths[used[0]] = 1;
        return lengths;
    }
    for (;;) {
        using Node = std::pair<std::uint64_t, std::size_t>;
        std::priority_queue<Node, std::vector<Node>, std::greater<>> heap;
        // Slots below n are the symbols and merged nodes take n upwards, at most 2n - 2. SIZE_MAX
        // marks the root, where the depth walk stops.
        std::vector<std::size_t> parent(2 * n, SIZE_MAX);
        for (std::size_t s : used)
            heap.push({freq[s], s});
        std::size_t next = n;
        while (heap.size() > 1) {
            const auto a = heap.top();
            heap.pop();
            const auto b = heap.top();
            heap.pop();
            parent[a.second] = parent[b.second] = next;
            heap.push({a.first + b.first, next++});
        }
        unsigned longest = 0;
        for (std::size_t s : used) {
            unsigned depth = 0;
            for (std::size_t p = s; parent[p] != SIZE_MAX; p = parent[p])
                ++depth;
            lengths[s] = static_cast<std::uint8_t>(depth);
            longest = std::max(longest, depth);
        }
        if (longest <= limit) return lengths;
        // Halving flattens the distribution, and the floor of 1 keeps a used symbol from dropping
        // out. With limit 2, frequencies 1, 1, 2, 4 first give lengths 3, 3, 2, 1; halved to 1, 1,
        // 1, 2 they give 2, 2, 2, 2. The loop ends as long as 2^limit is no less than the number
        // of used symbols.
        for (std::size_t s : used)
            freq[s] = std::max<std::uint32_t>(1, freq[s] / 2);
    }
}

// The codes the decoder will derive from `lengths`: its own table construction is run on
// them and each symbol's code is the first table index holding it.
struct Code {
    std::vector<std::uint32_t> bits;
    std::vector<std::uint8_t> lengths;
};

Code CodesFor(std::vector<std::uint8_t> lengths, unsigned width, unsigned last) {
    // MakeCode leaves entries that no code reaches as they were, so the fill value marks them for
    // the loop below.
    std::vector<std::uint16_t> table(1u << width, 0xFFFF);
    ace::SortScratch scratch;
    if (!ace::MakeCode(width, last, lengths, table, scratch)) {
        throw std::logic_error("encoder produced an invalid code");
    }
    Code code;
    // Copied after MakeCode, which may rewrite the lengths: if all are zero it gives one symbol a
    // length of 1.
    code.lengths = lengths;
    code.bits.assign(lengths.size(), 0);
    std::vector<bool> seen(lengths.size(), false);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::uint16_t s = table[i];
        if (s == 0xFFFF || seen[s]) continue;
        seen[s] = true;
        // A symbol of length L fills the indexes whose top L bits are its code. With width 11, a
        // two-bit symbol first seen at index 512 has code 512 >> 9 = 1, written as 01.
        code.bits[s] = static_cast<std::uint32_t>(i >> (width - lengths[s]));
    }
    return code;
}

// Writes lengths[0 .. size) in the form the decoder's length reader expects: last symbol,
// offset, modulus, a prefix code for the differences, then the differences with runs of
// zeros.
void WriteLengths(BitWriter& w, const std::vector<std::uint8_t>& lengths) {
    int lastUsed = -1;
    std::uint8_t minLength = 255;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        if (lengths[i] != 0) {
            lastUsed = static_cast<int>(i);
            minLength = std::min(minLength, lengths[i]);
        }
    }
    if (lastUsed < 0) {
        // No symbol: one prefix symbol (the run code) and one run covering symbol 0.
        w.Put(0, 9);
        w.Put(0, 4);
        w.Put(0, 4);
        // With a modulus of 0 the run code is symbol 0. It gets length 1, then its one-bit code,
        // then 0 for the shortest run of four.
        w.Put(1, 3);
        w.Put(0, 1);
        w.Put(0, 4);
        return;
    }
    const unsigned last = static_cast<unsigned>(lastUsed);
    // Lengths are sent relative to the smallest one in use, which becomes 1, so 0 still means
    // unused. Lengths 5, 0, 7 give low 4, values 1, 0, 3 and modulus up = 4.
    const unsigned low = minLength - 1u;
    std::vector<unsigned> value(last + 1);
    unsigned up = 0;
    for (unsigned i = 0; i <= last; ++i) {
        value[i] = lengths[i] ? lengths[i] - low : 0;
        up = std::max(up, value[i] + 1);
    }
    // Differences, then runs of at least four zeros as the run code (symbol `up`).
    struct Item {
        unsigned symbol;
        unsigned run;
    };
    std::vector<Item> items;
    for (unsigned i = 0; i <= last;) {
        // Adding up first keeps the unsigned subtraction from wrapping. The values 1, 0, 3 give
        // the differences 1, 3, 3 modulo 4, and summing those modulo 4 restores the values.
        const unsigned d = (value[i] + up - (i ? value[i - 1] : 0)) % up;
        if (d == 0) {
            unsigned run = 0;
            // A zero difference means the same value as the symbol before, so a run can also cover
            // repeated non-zero lengths. The cap of 19 is the most that run - 4 can express in
            // four bits: 21 zeros become a run of 19 and two single zeros.
            while (i + run <= last && run < 19 &&
                   (value[i + run] + up - (i + run ? value[i + run - 1] : 0)) % up == 0) {
                ++run;
            }
            if (run >= 4) {
                items.push_back({up, run});
                i += run;
                continue;
            }
        }
        items.push_back({d, 0});
        ++i;
    }
    std::vector<std::uint32_t> preFreq(up + 1, 0);
    for (const Item& it : items)
        ++preFreq[it.symbol];
    // The limit is 7 because each of these lengths is written in three bits.
    std::vector<std::uint8_t> preLengths = HuffmanLengths(preFreq, 7);
    w.Put(last, 9);
    w.Put(low, 4);
    w.Put(up, 4);
    for (unsigned i = 0; i <= up; ++i)
        w.Put(preLengths[i], 3);
    const Code pre = CodesFor(preLengths, ace::kPreTableBits, up);
    for (const Item& it : items) {
        w.Put(pre.bits[it.symbol], pre.lengths[it.symbol]);
        if (it.symbol == up) w.Put(it.run - 4, 4);
    }
}

// A token translated but not yet coded, since the codes are known only after the whole block has
// been counted.
struct BlockSymbol {
    unsigned main;
    int length;          // -1: none
    std::uint32_t extra; // distance bits
    unsigned extraBits;
};

// Main symbols are 0 to 255 for literals, 256 to 259 for repeats and 260 upwards for new
// distances.
BlockSymbol SymbolFor(const Token& token) {
    if (const auto* l = std::get_if<Literal>(&token)) return {l->value, -1, 0, 0};
    std::uint32_t length = 0;
    BlockSymbol b{};
    if (const auto* m = std::get_if<Match>(&token)) {
        length = m->length;
        if (m->distance <= 1) {
            b.main = 260 + m->distance;
        } else {
            // The class is the bit width of the distance, which implies its top bit. Distance 1000
            // has width 10: symbol 270, then 1000 - 512 = 488 in nine bits.
            const unsigned k = static_cast<unsigned>(std::bit_width(m->distance));
            b.main = 260 + k;
            b.extraBits = k - 1;
            b.extra = m->distance - (1u << (k - 1));
        }
    } else {
        const auto& r = std::get<Repeat>(token);
        if (r.k > 3) throw std::invalid_argument("repeat index above 3");
        b.main = 256 + r.k;
        length = r.length;
    }
    const std::uint32_t extra = ExtraFor(token);
    // The first test keeps the unsigned subtraction from wrapping. Distance 300 has base 3, so
    // length 5 becomes symbol 2, and lengths outside 3 to 258 throw.
    if (length < extra || length - extra > kMaxLengthSymbol) {
        throw std::invalid_argument("match length outside its form's range");
    }
    b.length = static_cast<int>(length - extra);
    return b;
}

// Writes the lengths of both codes, a 15-bit count and then the symbols. The codes are built from
// this block's own frequencies.
void WriteBlock(BitWriter& w, std::span<const BlockSymbol> block, std::uint32_t count) {
    std::vector<std::uint32_t> mainFreq(ace::kMainSymbols, 0);
    std::vector<std::uint32_t> lengthFreq(ace::kLengthSymbols, 0);
    for (const BlockSymbol& b : block) {
        ++mainFreq[b.main];
        if (b.length >= 0) ++lengthFreq[static_cast<std::size_t>(b.length)];
    }
    const auto mainLengths = HuffmanLengths(mainFreq, ace::kTableBits);
    const auto lengthLengths = HuffmanLengths(lengthFreq, ace::kTableBits);
    WriteLengths(w, mainLengths);
    // A block of literals alone has no length symbols; WriteLengths then writes its form for an
    // empty set.
    WriteLengths(w, lengthLengths);
    w.Put(count & 0x7FFF, 15);
    // Must give the last symbol that WriteLengths announced, 0 if none is used. The range handed
    // to MakeCode affects its sort, and the sort decides which of several equally long symbols
    // gets which code.
    auto lastOf = [](const std::vector<std::uint8_t>& l) {
        unsigned last = 0;
        for (unsigned i = 0; i < l.size(); ++i) {
            if (l[i]) last = i;
        }
        return last;
    };
    const Code mainCode = CodesFor(mainLengths, ace::kTableBits, lastOf(mainLengths));
    const Code lengthCode = CodesFor(lengthLengths, ace::kTableBits, lastOf(lengthLengths));
    for (const BlockSymbol& b : block) {
        w.Put(mainCode.bits[b.main], mainCode.lengths[b.main]);
        // Distance bits go between the two codes. Literals and repeats have none, and Put then
        // writes nothing.
        w.Put(b.extra, b.extraBits);
        if (b.length >= 0) {
            const auto l = static_cast<std::size_t>(b.length);
            w.Put(lengthCode.bits[l], lengthCode.lengths[l]);
        }
    }
}

// Needs back between 1 and pos, and cap no larger than what is left after pos. n may pass back, so
// a match can overlap its own output, as in a run of one byte with back = 1.
std::uint32_t MatchLength(std::span<const std::byte> buf, std::size_t pos, std::size_t back,
                          std::uint32_t cap) {
    std::uint32_t n = 0;
    while (n < cap && buf[pos + n] == buf[pos + n - back])
        ++n;
    return n;
}

} // namespace

Bytes ToBytes(std::string_view text) {
    Bytes b(text.size());
    std::memcpy(b.data(), text.data(), text.size());
    return b;
}

std::uint32_t MinLength(const Token& token) {
    return ExtraFor(token);
}

std::vector<Token> Literals(std::span<const std::byte> bytes) {
    std::vector<Token> t;
    t.reserve(bytes.size());
    for (auto b : bytes)
        t.push_back(Literal{static_cast<std::uint8_t>(b)});
    return t;
}

std::uint32_t AceCrc(std::span<const std::byte> bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    // zlib's crc32 inverts its result, and this inversion takes that back. Empty input gives
    // 0xFFFFFFFF.
    return ~static_cast<std::uint32_t>(crc);
}

// All tokens are translated before any bit is written, so a token SymbolFor rejects throws first.
// No tokens give no bytes.
Bytes EncodeTokens(std::span<const Token> tokens, const EncodeOptions& options) {
    if (options.blockSymbols == 0 ||
        (options.blockSymbols > 32767 && options.blockSymbols != 65536)) {
        throw std::invalid_argument("block size must be 1..32767 or 65536");
    }
    std::vector<BlockSymbol> symbols;
    symbols.reserve(tokens.size());
    for (const Token& t : tokens)
        symbols.push_back(SymbolFor(t));
    // One writer serves all blocks: they follow each other bit by bit, and only the end is padded
    // to a full word.
    BitWriter w;
    for (std::size_t at = 0; at < symbols.size();) {
        std::size_t n = std::min<std::size_t>(options.blockSymbols, symbols.size() - at);
        // The count has 15 bits, and 0 stands for 65,536: a shorter block above 32,767 symbols
        // cannot be announced.
        if (n > 32767 && n != 65536) n = 32767;
        WriteBlock(w, std::span(symbols).subspan(at, n), static_cast<std::uint32_t>(n));
        at += n;
    }
    return w.Finish();
}

std::vector<Token> FindTokens(std::span<const std::byte> data, std::span<const std::byte> history,
                              const EncodeOptions& options) {
    const std::size_t window = std::size_t{1} << options.dictionaryBits;
    // Older bytes are out of reach. Cutting them changes no distance, since distances count
    // backwards.
    if (history.size() > window) history = history.subspan(history.size() - window);
    Bytes buf(history.begin(), history.end());
    buf.insert(buf.end(), data.begin(), data.end());
    const std::size_t start = history.size();
    constexpr unsigned kHashBits = 16;
    // head holds the newest position for each hash, and prev links a position to the next older
    // one with the same hash; -1 ends a chain.
    std::vector<std::int64_t> head(1u << kHashBits, -1);
    std::vector<std::int64_t> prev(buf.size(), -1);
    auto hash = [&](std::size_t p) {
        const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(buf[i]); };
        // Different byte triples may share a hash. That wastes a comparison but gives no wrong
        // match, as MatchLength compares the bytes themselves.
        return ((b(p) << 16) ^ (b(p + 1) << 8) ^ b(p + 2)) * 2654435761u >> (32 - kHashBits);
    };
    auto insert = [&](std::size_t p) {
        if (p + 3 > buf.size()) return;
        const auto h = hash(p);
        prev[p] = head[h];
        head[h] = static_cast<std::int64_t>(p);
    };
    // History goes in before the search and oldest first, so chains lead from near to far.
    for (std::size_t p = 0; p < start; ++p)
        insert(p);

    std::vector<Token> tokens;
    DistanceRing ring;
    std::size_t pos = start;
    while (pos < buf.size()) {
        const std::size_t remaining = buf.size() - pos;
        Token best = Literal{static_cast<std::uint8_t>(buf[pos])};
        std::uint32_t bestLength = 1;
        if (options.useRepeats) {
            for (unsigned k = 0; k < 4; ++k) {
                const std::size_t back = std::size_t{ring.newestFirst[k]} + 1;
                // A remembered distance may point before the first byte or beyond the window; such
                // a slot is passed over.
                if (back > pos || back > window) continue;
                const Token t = Repeat{k, 0};
                const auto cap = static_cast<std::uint32_t>(
                    std::min<std::size_t>(remaining, kMaxLengthSymbol + ExtraFor(t)));
                const std::uint32_t n = MatchLength(buf, pos, back, cap);
                if (n >= ExtraFor(t) && n > bestLength) {
                    best = Repeat{k, n};
                    bestLength = n;
                }
            }
        }
        if (pos + 3 <= buf.size()) {
            unsigned depth = 0;
            for (std::int64_t c = head[hash(pos)]; c >= 0 && depth < options.chainDepth;
                 c = prev[static_cast<std::size_t>(c)], ++depth) {
                const std::size_t back = pos - static_cast<std::size_t>(c);
                // Later entries in the chain are further back still, so the search can stop.
                if (back > window) break;
                const Token t = Match{static_cast<std::uint32_t>(back - 1), 0};
                const auto cap = static_cast<std::uint32_t>(
                    std::min<std::size_t>(remaining, kMaxLengthSymbol + ExtraFor(t)));
                const std::uint32_t n = MatchLength(buf, pos, back, cap);
                // A new distance costs more bits than a remembered one: take it only when
                // it is clearly longer.
                if (n >= ExtraFor(t) && n > bestLength + 1) {
                    best = Match{static_cast<std::uint32_t>(back - 1), n};
                    bestLength = n;
                }
            }
        }
        if (auto* m = std::get_if<Match>(&best)) {
            m->length = bestLength;
            // The ring must change just as it does in ExpandTokens, or later repeat indexes would
            // name other distances.
            ring.Push(m->distance);
        } else if (auto* r = std::get_if<Repeat>(&best)) {
            r->length = bestLength;
            ring.Use(r->k);
        }
        tokens.push_back(best);
        // Positions inside the match are entered too, so later matches can start there.
        for (std::uint32_t i = 0; i < bestLength; ++i)
            insert(pos + i);
        pos += bestLength;
    }
    return tokens;
}

Bytes ExpandTokens(std::span<const Token> tokens, std::span<const std::byte> history) {
    Bytes buf(history.begin(), history.end());
    DistanceRing ring;
    auto copy = [&](std::uint32_t distance, std::uint32_t length) {
        for (std::uint32_t i = 0; i < length; ++i) {
            // Worked out anew for each byte, so a match may read what it has just written:
            // distance 0 with length 10 repeats the last byte ten times. Reads before the start
            // give zeros: with one byte in buf, distance 2 and length 3 give 0, 0 and then that
            // byte.
            const std::size_t back = std::size_t{distance} + 1;
            buf.push_back(back <= buf.size() ? buf[buf.size() - back] : std::byte{0});
        }
    };
    for (const Token& t : tokens) {
        if (const auto* l = std::get_if<Literal>(&t)) {
            buf.push_back(static_cast<std::byte>(l->value));
        } else if (const auto* m = std::get_if<Match>(&t)) {
            ring.Push(m->distance);
            copy(m->distance, m->length);
        } else {
            const auto& r = std::get<Repeat>(t);
            copy(ring.Use(r.k), r.length);
        }
    }
    return Bytes(buf.begin() + static_cast<std::ptrdiff_t>(history.size()), buf.end());
}

Bytes Compress(std::span<const std::byte> data, std::span<const std::byte> history,
               const EncodeOptions& options) {
    const auto tokens = FindTokens(data, history, options);
    return EncodeTokens(tokens, options);
}

namespace {

// Low byte first: 0x1234 becomes 34 12.
void Put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::byte>(v));
    b.push_back(static_cast<std::byte>(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, static_cast<std::uint16_t>(v));
    Put16(b, static_cast<std::uint16_t>(v >> 16));
}
void Append(Bytes& b, std::span<const std::byte> more) {
    b.insert(b.end(), more.begin(), more.end());
}

constexpr std::uint16_t kAddSize = 0x0001;
constexpr std::uint16_t kFileEncrypted = 0x4000;
constexpr std::uint16_t kFileSolid = 0x8000;
constexpr std::uint16_t kMainSolid = 0x8000;
constexpr std::uint32_t kDosTime = 0x50216000; // 2020-01-01 12:00:00

} // namespace

// The check is the low half of the CRC over type, flags and fields. The size counts the same bytes
// and not the four in front, so fields may hold at most 65,532.
Bytes BlockHeader(std::uint8_t type, std::uint16_t flags, std::span<const std::byte> fields) {
    Bytes body;
    body.push_back(static_cast<std::byte>(type));
    Put16(body, flags);
    Append(body, fields);
    Bytes out;
    Put16(out, static_cast<std::uint16_t>(AceCrc(body) & 0xFFFF));
    Put16(out, static_cast<std::uint16_t>(body.size()));
    Append(out, body);
    return out;
}

Bytes BuildArchive(std::span<const Entry> entries, const ArchiveOptions& options,
                   std::vector<Bytes>* packedOut) {
    Bytes out = options.stub;
    // Check, size, type and flags take seven bytes, which puts this signature at offset 7 of the
    // header.
    Bytes main = ToBytes("**ACE**");
    main.push_back(std::byte{10}); // version needed
    main.push_back(std::byte{10}); // version made by
    main.push_back(std::byte{0});  // host: MS-DOS
    main.push_back(std::byte{0});  // volume
    Put32(main, kDosTime);
    Put16(main, 0);
    Put16(main, 0);
    Put32(main, 0);
    main.push_back(std::byte{0}); // no authenticity text
    Append(out, BlockHeader(0,
                            static_cast<std::uint16_t>((options.solid ? kMainSolid : 0) |
                                                       options.extraMainFlags),
                            main));
    Bytes history;
    bool first = true;
    for (const Entry& e : entries) {
        Bytes packed;
        // Packed bytes given by the caller win. Without them, an encrypted entry or one with a
        // method other than 1 is written as its plain data.
        if (e.packed) {
            packed = *e.packed;
        } else if (e.method == 1 && !e.encrypted) {
            EncodeOptions eo = e.encode;
            // The entry's dictionary size replaces the one in encode. The cap applies to the
            // search and not to the header, so an entry can announce 21 bits while its matches
            // stay within 1 MiB.
            eo.dictionaryBits = std::min(e.dictionaryBits, 20u);
            packed = Compress(e.data,
                              options.solid ? std::span<const std::byte>(history)
                                            : std::span<const std::byte>{},
                              eo);
        } else {
            packed = e.data;
        }
        // Added after compression, so an entry cannot refer to itself. Stored entries count too,
        // encrypted ones do not.
        if (options.solid && !e.encrypted) {
            Append(history, e.data);
            constexpr std::size_t kKeep = std::size_t{1} << 20;
            // The search looks back 1 MiB at most, so dropping older bytes loses nothing. Waiting
            // for 2 MiB keeps the erase from running for each entry.
            if (history.size() > 2 * kKeep) {
                history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(kKeep));
            }
        }
        Bytes f;
        Put32(f, static_cast<std::uint32_t>(packed.size()));
        Put32(f, e.unpackedSize.value_or(static_cast<std::uint32_t>(e.data.size())));
        Put32(f, kDosTime);
        Put32(f, e.attributes);
        Put32(f, e.crc.value_or(AceCrc(e.data)));
        f.push_back(static_cast<std::byte>(e.method));
        f.push_back(std::byte{2}); // quality: normal
        // 20 bits are written as 10, and 12 bits as 2.
        Put16(f, static_cast<std::uint16_t>((e.dictionaryBits - 10) & 15));
        Put16(f, 0);
        Put16(f, static_cast<std::uint16_t>(e.name.size()));
        Append(f, ToBytes(e.name));
        // resize adds zero bytes, which BlockHeader includes in its size and check.
        f.resize(f.size() + e.extraHeaderBytes);
        std::uint16_t flags = kAddSize;
        if (e.encrypted) flags |= kFileEncrypted;
        // The first entry has nothing before it to refer to.
        if (options.solid && !first) flags |= kFileSolid;
        Append(out, BlockHeader(1, flags, f));
        Append(out, packed);
        // Moved only now, after its size went into the header and its bytes into out.
        if (packedOut) packedOut->push_back(std::move(packed));
        first = false;
    }
    return out;
}

Bytes MixedData(std::size_t size, std::uint32_t seed) {
    static constexpr std::array<std::string_view, 12> kWords = {
        "the ",   "archive ", "decoder ", "window ", "of ", "symbols ",
        "match ", "literal ", "block ",   "table ",  "\n",  "distance "};
    std::uint32_t state = seed * 2654435761u + 1;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat with short periods, so they are dropped.
        return state >> 8;
    };
    Bytes out;
    out.reserve(size);
    while (out.size() < size) {
        const std::uint32_t kind = next() % 10;
        if (kind < 5) {
            for (int i = 0; i < 40; ++i)
                Append(out, ToBytes(kWords[next() % kWords.size()]));
        } else if (kind < 8 && out.size() > 64) {
            // Repeat an earlier stretch at a distance from every class up to ~1 MiB.
            const unsigned bits = 1 + next() % 20;
            // With bits = 4 the distance is 1 to 16. It is cut to what has been written so far, so
            // large classes give shorter distances early on.
            const std::size_t back = std::min<std::size_t>(out.size(), 1 + next() % (1u << bits));
            const std::size_t length = 2 + next() % 300;
            for (std::size_t i = 0; i < length; ++i)
                out.push_back(out[out.size() - back]);
        } else {
            for (int i = 0; i < 64; ++i)
                out.push_back(static_cast<std::byte>(next()));
        }
    }
    // The last stretch may overshoot. The size does not steer the choices, so a shorter result is
    // a prefix of a longer one with the same seed.
    out.resize(size);
    return out;
}

} // namespace oxa::acetest
