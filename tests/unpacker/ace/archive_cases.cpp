/*
 * Builds the shared list of test archives as entries and options for BuildArchive. Entries come
 * from Lz, which leaves packing to the writer, or from FromTokens, which fixes the packed data so
 * that chosen symbols are sure to occur. Contents are pseudo-random with fixed seeds, so each call
 * gives the same list.
 */
#include "archive_cases.h"

#include <algorithm>

namespace oxa::acetest {

namespace {

// Size and CRC in the header come from the expansion, while the packed bytes are written as given.
// No history is used, so the tokens must stand on their own.
Entry FromTokens(std::string name, const std::vector<Token>& tokens, EncodeOptions options = {}) {
    Entry e = Lz(std::move(name), ExpandTokens(tokens));
    e.packed = EncodeTokens(tokens, options);
    return e;
}

} // namespace

Entry Lz(std::string name, Bytes data) {
    Entry e;
    e.name = std::move(name);
    e.data = std::move(data);
    return e;
}

std::vector<ArchiveCase> Cases() {
    std::vector<ArchiveCase> cases;
    {
        ArchiveCase c{"stored and compressed", {}, {}};
        c.entries.push_back(Lz("text.txt", MixedData(100000, 1)));
        Entry stored = Lz("stored.bin", MixedData(5000, 2));
        stored.method = 0;
        c.entries.push_back(stored);
        c.entries.push_back(Lz("tiny.txt", ToBytes("x")));
        c.entries.push_back(Lz("small-dictionary.txt", MixedData(200000, 3)));
        // BuildArchive takes the window from this field and not from encode, so matches stay
        // within 4096 bytes.
        c.entries.back().dictionaryBits = 12;
        cases.push_back(std::move(c));
    }
    {
        // New distances of every class at both ends, shortest and longest lengths.
        std::vector<Token> t = Literals(MixedData(1u << 20, 7));
        for (unsigned k = 0; k <= 20; ++k) {
            // Class 10 runs from 512 to 1023; classes 0 and 1 hold one distance each. The 1 MiB of
            // literals in front lets even distance 1,048,575 land on real data.
            const std::uint32_t lo = k < 2 ? k : 1u << (k - 1);
            const std::uint32_t hi = k < 2 ? k : std::min((1u << k) - 1, (1u << 20) - 1);
            for (std::uint32_t d : {lo, hi}) {
                t.push_back(Match{d, MinLength(Match{d, 0})});
                t.push_back(Match{d, MinLength(Match{d, 0}) + 255});
            }
        }
        cases.push_back({"every distance class", {FromTokens("distances.bin", t)}, {}});
    }
    {
        std::vector<Token> t = Literals(MixedData(5000, 4));
        for (std::uint32_t d : {100u, 1000u, 2000u, 3000u})
            t.push_back(Match{d, 5});
        // The ring holds 3000, 2000, 1000, 100 here, newest first. Slot 3 takes 100 to the front,
        // so the slot 2 that follows means 2000 and not 1000.
        for (unsigned k : {3u, 2u, 1u, 0u, 3u, 3u, 2u, 1u, 0u, 2u})
            t.push_back(Repeat{k, 3 + k});
        t.push_back(Repeat{0, 257});
        t.push_back(Repeat{3, 258});
        cases.push_back({"repeat codes", {FromTokens("repeats.bin", t)}, {}});
    }
    {
        ArchiveCase c{"block sizes", {}, {}};
        const Bytes big = MixedData(1200000, 5);
        const auto tokens = FindTokens(big, {});
        for (std::uint32_t symbols : {65536u, 32767u, 1000u}) {
            EncodeOptions o;
            o.blockSymbols = symbols;
            c.entries.push_back(FromTokens("blocks" + std::to_string(symbols), tokens, o));
        }
        cases.push_back(std::move(c));
    }
    {
        ArchiveCase c{"solid", {}, {}};
        c.options.solid = true;
        const Bytes base = MixedData(300000, 6);
        c.entries.push_back(Lz("one.txt", base));
        Entry stored = Lz("two.bin", MixedData(20000, 7));
        stored.method = 0;
        c.entries.push_back(stored);
        // Repeats parts of both earlier entries, so matches can reach into a compressed and a
        // stored one.
        Bytes three(base.begin() + 5000, base.begin() + 90000);
        three.insert(three.end(), stored.data.begin(), stored.data.end());
        c.entries.push_back(Lz("three.txt", three));
        c.entries.push_back(Lz("four.txt", MixedData(100000, 8)));
        cases.push_back(std::move(c));
    }
    for (std::size_t stubSize : {std::size_t{60} * 1024, std::size_t{100} * 1024}) {
        ArchiveCase c{"behind a stub of " + std::to_string(stubSize), {}, {}};
        c.options.stub = MixedData(stubSize, 9);
        const Bytes decoy = ToBytes("MZ...**ACE**...");
        // Overwrites stub bytes, so a signature without a header lies in front of the real one.
        std::copy(decoy.begin(), decoy.end(), c.options.stub.begin() + 50000);
        c.entries.push_back(Lz("inside.txt", MixedData(30000, 10)));
        cases.push_back(std::move(c));
    }
    {
        ArchiveCase c{"over-long header", {}, {}};
        c.entries.push_back(Lz("long-header.txt", MixedData(3000, 11)));
        // The header body grows to 3046 bytes, and the next entry is found only by skipping all of
        // them.
        c.entries.back().extraHeaderBytes = 3000;
        c.entries.push_back(Lz("after.txt", MixedData(3000, 12)));
        cases.push_back(std::move(c));
    }
    return cases;
}

} // namespace oxa::acetest
