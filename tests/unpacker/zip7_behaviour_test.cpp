// The 7-Zip family's answers beyond plain extraction: passwords, limits, bombs, offsets,
// skipped entries, solid blocks decoded once, and several threads at once.
#include "support.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <thread>
#include <vector>

namespace oxa::unptest {
namespace {

std::string InDir(const ScratchDir& dir, const std::string& command) {
    return "cd " + Quote(dir.path()) + " && " + command + " 2>&1";
}

// Shell that overwrites s.bin from `back` bytes before its end with the printf text (octal
// escapes: /bin/sh's printf writes \x.. as it stands) and fails if the size changed.
std::string PatchTail(const std::string& bytes, int back) {
    return "size=$(stat -c %s s.bin) && printf '" + bytes + "' | dd of=s.bin bs=1 seek=$((size - " +
           std::to_string(back) +
           ")) conv=notrunc status=none && [ $(stat -c %s s.bin) -eq $size ]";
}

class Zip7Behaviour : public ::testing::Test {
  protected:
    void SetUp() override {
        OXA_REQUIRE(oxa::test::Tool("7z"));
        ASSERT_EQ(Shell(InDir(dir_, "mkdir -p src/folder && seq 1 20000 > src/b.txt && "
                                    "echo x > src/c.txt && head -c 4096 /dev/urandom > src/d.bin"))
                      .status,
                  0);
    }
    WalkResult WalkArchive(const std::string& archive, const std::string& args = "") {
        return Walk("ZIP7 " + Quote(dir_ / archive) + " " + args, dir_ / "tmp");
    }
    ScratchDir dir_;
};

// A wrong or missing password shows as a decoding failure of an enciphered item: reported
// enciphered, nothing of the noise handed out, the walk going on to the end.
TEST_F(Zip7Behaviour, WrongOrMissingPasswordIsEnciphered) {
    ASSERT_EQ(Shell(InDir(dir_, "7z a -bd -psecret a.7z ./src/* >/dev/null")).status, 0);
    for (const char* args : {"--password wrong", "", "--deliver file --password wrong"}) {
        SCOPED_TRACE(args);
        const WalkResult walk = WalkArchive("a.7z", args);
        std::size_t enciphered = 0;
        for (const WalkLine& line : walk.lines) {
            EXPECT_NE(line.code, OXA_UNP_ITEM) << line.name;
            if (line.code == OXA_UNP_ENCIPHERED) ++enciphered;
        }
        EXPECT_EQ(enciphered, 3u); // b.txt, c.txt and d.bin; the folder is skipped
        EXPECT_EQ(walk.end, OXA_UNP_END);
        EXPECT_EQ(CountFiles(dir_ / "tmp"), 0u);
    }
}

TEST_F(Zip7Behaviour, EncryptedHeadersWithoutPasswordDoNotOpen) {
    ASSERT_EQ(Shell(InDir(dir_, "7z a -bd -psecret -mhe=on a.7z ./src/* >/dev/null")).status, 0);
    EXPECT_EQ(WalkArchive("a.7z").opened, 0);
    EXPECT_EQ(WalkArchive("a.7z", "--password wrong").opened, 0);
}

TEST_F(Zip7Behaviour, GzipBombStopsAtTheItemLimitAndLeavesNoFile) {
    // 64 MiB of zeros compress to about 64 KiB; the stream declares no trustworthy size in
    // memory, so only our own byte count can stop it.
    ASSERT_EQ(Shell(InDir(dir_, "head -c 67108864 /dev/zero | gzip -c > bomb.gz")).status, 0);
    for (const char* mode : {"", "--mem", "--deliver file", "--mem --deliver file"}) {
        SCOPED_TRACE(mode);
        const WalkResult walk = WalkArchive("bomb.gz", std::string(mode) + " --max-item 1048576");
        ASSERT_EQ(walk.lines.size(), 1u);
        EXPECT_EQ(walk.lines[0].code, OXA_UNP_TOO_LARGE); // reported, never passed over
        EXPECT_EQ(walk.end, OXA_UNP_END);
        EXPECT_EQ(CountFiles(dir_ / "tmp"), 0u);
    }
}

// Single-stream formats are sized by what decodes, never by a trailer: a wrong trailer, a
// flipped check value or a cut stream still hands out every byte the decoder produced, then
// reports the item damaged under the same name; bytes after a complete stream are not the
// item's and do not hide it; all members of a multi-member gzip are one item.
struct StreamCase {
    const char* name;
    std::string make;     // shell in the scratch folder, writes s.bin
    const char* expected; // shell that prints the expected content
    int damage;           // the code reported after the bytes, or OXA_UNP_ITEM for none
};

const std::vector<StreamCase> kStreamCases = {
    {"isize_understated", "gzip -c src/b.txt > s.bin && " + PatchTail("\\012\\000\\000\\000", 4),
     "cat src/b.txt", OXA_UNP_CRC_ERROR},
    {"isize_zero", "gzip -c src/b.txt > s.bin && " + PatchTail("\\000\\000\\000\\000", 4),
     "cat src/b.txt", OXA_UNP_CRC_ERROR},
    {"isize_huge", "gzip -c src/b.txt > s.bin && " + PatchTail("\\377\\377\\377\\177", 4),
     "cat src/b.txt", OXA_UNP_CRC_ERROR},
    {"crc_flipped", "gzip -c src/b.txt > s.bin && " + PatchTail("\\000", 8), "cat src/b.txt",
     OXA_UNP_CRC_ERROR},
    {"gzip_no_trailer", "gzip -c src/b.txt > s.bin && truncate -s -8 s.bin", "cat src/b.txt",
     OXA_UNP_DATA_ERROR},
    {"gzip_multi_member", "gzip -c src/b.txt > s.bin && gzip -c src/c.txt >> s.bin",
     "cat src/b.txt src/c.txt", OXA_UNP_ITEM},
    {"gzip_then_junk", "gzip -c src/b.txt > s.bin && echo trailing-junk >> s.bin", "cat src/b.txt",
     OXA_UNP_ITEM},
    {"bzip2_then_junk", "bzip2 -c src/b.txt > s.bin && echo trailing-junk >> s.bin",
     "cat src/b.txt", OXA_UNP_ITEM},
    {"bzip2_multi_stream", "bzip2 -c src/b.txt > s.bin && bzip2 -c src/c.txt >> s.bin",
     "cat src/b.txt src/c.txt", OXA_UNP_ITEM},
    {"xz", "xz -c src/b.txt > s.bin", "cat src/b.txt", OXA_UNP_ITEM},
    {"zstd", "zstd -q -c src/b.txt > s.bin", "cat src/b.txt", OXA_UNP_ITEM},
    {"lzma", "lzma -c src/b.txt > s.bin", "cat src/b.txt", OXA_UNP_ITEM},
    {"lzma_multi_stream", "lzma -c src/b.txt > s.bin && lzma -c src/c.txt >> s.bin",
     "cat src/b.txt src/c.txt", OXA_UNP_ITEM},
    {"lzma_then_junk", "lzma -c src/b.txt > s.bin && echo trailing-junk >> s.bin", "cat src/b.txt",
     OXA_UNP_ITEM},
    {"lzma_then_less_than_a_header", "lzma -c src/b.txt > s.bin && printf abcde >> s.bin",
     "cat src/b.txt", OXA_UNP_ITEM},
    {"lzma_cut_short", "lzma -c src/b.txt > s.bin && truncate -s -40 s.bin", "",
     OXA_UNP_DATA_ERROR},
    // An empty stream first, so that what decodes is a prefix of b.txt.
    {"lzma_second_stream_cut_short",
     "lzma -c </dev/null > s.bin && lzma -c src/b.txt > t.bin && head -c 400 t.bin >> s.bin", "",
     OXA_UNP_DATA_ERROR},
};

TEST_F(Zip7Behaviour, SingleStreamsYieldWhatDecodes) {
    for (const StreamCase& c : kStreamCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Shell(InDir(dir_, "rm -f s.bin && " + c.make)).status, 0);
        for (const char* mode : {"", "--mem", "--deliver file", "--mem --deliver file"}) {
            SCOPED_TRACE(mode);
            const WalkResult walk = WalkArchive("s.bin", mode);
            ASSERT_EQ(walk.lines.size(), c.damage == OXA_UNP_ITEM ? 1u : 2u);
            const WalkLine& item = walk.lines[0];
            EXPECT_EQ(item.code, OXA_UNP_ITEM);
            // A cut stream yields a prefix of the original: the peer's own output for it
            // may hold a few more bytes than the library flushes, so compare the prefix.
            const std::string expected =
                *c.expected ? c.expected : "head -c " + item.size + " src/b.txt";
            EXPECT_EQ(
                item.hash,
                Shell(InDir(dir_, expected + " | sha256sum | cut -c1-64")).output.substr(0, 64));
            if (c.damage != OXA_UNP_ITEM) {
                EXPECT_EQ(walk.lines[1].code, c.damage);
                EXPECT_EQ(walk.lines[1].name, item.name);
            }
            EXPECT_EQ(walk.end, OXA_UNP_END);
            EXPECT_EQ(CountFiles(dir_ / "tmp"), 0u);
        }
    }
}

// An LZMA stream's header states the dictionary the library allocates before decoding. A
// stated 3 or 4 GiB needs no more than the stream decodes to (its stated size, else the item
// limit): under a 192 MiB memory limit the content still comes out whole, also when the header
// is that of a second stream after a first one. The limit is below
// what unpwalk's default item limit (256 MiB) would need, so an unknown size with no item limit
// given is refused for memory. A stated value the library takes for no LZMA stream stays so.
struct DictionaryCase {
    const char* name;
    std::string patch; // shell in the scratch folder, patching s.bin
    const char* args;
    bool content;   // the whole content comes out
    int copies = 1; // of b.txt, one per stream
};

// `bytes` in printf's octal escapes (the shell's printf knows no others).
std::string PatchAt(const std::string& bytes, int at) {
    return "printf '" + bytes + "' | dd of=s.bin bs=1 seek=" + std::to_string(at) +
           " conv=notrunc status=none";
}

// Shell that holds the walk under 192 MiB of memory.
std::string MemoryLimit() {
#ifdef __SANITIZE_ADDRESS__ // the sanitizer's shadow memory does not fit an address-space limit
    return "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}max_allocation_size_mb=192:"
           "allocator_may_return_null=1\"; ";
#else
    return "ulimit -v 196608; ";
#endif
}

TEST_F(Zip7Behaviour, StatedLzmaDictionaryIsCutToWhatTheStreamCanUse) {
    const std::string fourGiB = PatchAt("\\377\\377\\377\\377", 1);
    const std::vector<DictionaryCase> cases = {
        {"4GiB_unknown_size_item_limit", fourGiB, "--max-item 1048576", true},
        {"3GiB_unknown_size_item_limit", PatchAt("\\000\\000\\000\\300", 1), "--max-item 1048576",
         true},
        // b.txt's 108,894 bytes (seq 1 20000) as the stated size
        {"4GiB_stated_size",
         fourGiB + " && " + PatchAt("\\136\\251\\001\\000\\000\\000\\000\\000", 5), "", true},
        {"4GiB_unknown_size_default_item_limit", fourGiB, "", false},
        {"not_a_dictionary_the_library_takes", PatchAt("\\376\\377\\377\\377", 1),
         "--max-item 1048576", false},
        // The same stream twice, the second header patched.
        {"second_stream_4GiB_unknown_size_item_limit",
         "cp s.bin first.bin && " + fourGiB +
             " && cat first.bin s.bin > two.bin && mv two.bin s.bin",
         "--max-item 1048576", true, 2},
        {"second_stream_4GiB_stated_size",
         "cp s.bin first.bin && " + fourGiB + " && " +
             PatchAt("\\136\\251\\001\\000\\000\\000\\000\\000", 5) +
             " && cat first.bin s.bin > two.bin && mv two.bin s.bin",
         "", true, 2},
    };
    const std::string limit = MemoryLimit();
    const std::string once = HashFile(dir_ / "src/b.txt");
    const std::string twice =
        Shell(InDir(dir_, "cat src/b.txt src/b.txt | sha256sum | cut -c1-64")).output.substr(0, 64);
    for (const DictionaryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& expected = c.copies == 1 ? once : twice;
        ASSERT_EQ(Shell(InDir(dir_, "lzma -c src/b.txt > s.bin && " + c.patch)).status, 0);
        for (const WalkMode& mode : kWalkModes) {
            SCOPED_TRACE(mode.name);
            const WalkResult walk =
                Walk("ZIP7 " + Quote(dir_ / "s.bin") + " " + c.args + " " + mode.args, dir_ / "tmp",
                     limit);
            const bool whole = walk.lines.size() == 1 && walk.lines[0].code == OXA_UNP_ITEM &&
                               walk.lines[0].hash == expected;
            EXPECT_EQ(whole, c.content);
            EXPECT_EQ(CountFiles(dir_ / "tmp"), 0u);
        }
    }
}

// liblzma decodes no stream with lc + lp above 4 (legal, written by no common tool): such a
// stream is unsupported, also when it comes first. The library, which decoded a first one,
// went on to allocate whatever the next header stated: an empty first stream followed by a
// header stating 4 GiB made a few hundred bytes ask for 4 GiB (found by fuzzing).
TEST_F(Zip7Behaviour, AnLzmaStreamWithLcLpAboveFourIsUnsupported) {
    // lc 4, lp 3, a 4 KiB dictionary, size 0 and the range coder's five bytes; then a header
    // stating 4 GiB and an unknown size, and a real stream's body.
    ASSERT_EQ(Shell(InDir(dir_, "printf '\\037\\000\\020\\000\\000' > s.bin && "
                                "head -c 13 /dev/zero >> s.bin && "
                                "printf '\\135\\377\\377\\377\\377\\377\\377\\377"
                                "\\377\\377\\377\\377\\377' >> s.bin && "
                                "lzma -c src/b.txt | tail -c +14 >> s.bin"))
                  .status,
              0);
    const std::string limit = MemoryLimit();
    for (const WalkMode& mode : kWalkModes) {
        SCOPED_TRACE(mode.name);
        const WalkResult walk =
            Walk("ZIP7 " + Quote(dir_ / "s.bin") + " " + mode.args, dir_ / "tmp", limit);
        ASSERT_EQ(walk.lines.size(), 1u);
        EXPECT_EQ(walk.lines[0].code, OXA_UNP_UNSUPPORTED);
        EXPECT_EQ(CountFiles(dir_ / "tmp"), 0u);
    }
}

// A few hundred bytes stating an LZMA dictionary or a zstd window of over half a gigabyte,
// found by fuzzing and kept in the harness's corpus: a zstd frame with a 1,740,636,160-byte
// window, and two 7z archives whose packed header states a dictionary of 605,028,352 and of
// 1,077,936,128 bytes. The library asks for the whole block at once: granted, it stays untouched;
// refused (an address space of 192 MB), the answer is the same. Either way a data error or an
// archive not opened, never an item shown whole, and nothing left behind.
TEST_F(Zip7Behaviour, AStatedBlockTheProcessMayNotGetIsAnAnswerEitherWay) {
    struct Case {
        const char* file;
        bool opens;
    };
    const Case cases[] = {{"oom-00921d9c31bca916bd180de72656d81059cc09ea", true},
                          {"oom-ea04d2e05efe614541730a7f4dc014612e49c030", false},
                          {"oom-f3c4110a77c4dee9514323ae9a6822d0229d1be3", false}};
    const std::string limit = MemoryLimit();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        for (const std::string& setup : {std::string(), limit}) {
            for (const WalkMode& mode : kWalkModes) {
                SCOPED_TRACE(std::string(mode.name) + (setup.empty() ? "" : " limited"));
                const WalkResult walk =
                    Walk("ZIP7 " + Quote(std::string(OXA_ZIP7_FUZZ_CORPUS "/") + c.file) + " " +
                             mode.args,
                         dir_ / "tmp", setup);
                EXPECT_EQ(walk.opened, c.opens ? 1 : 0);
                if (c.opens) {
                    ASSERT_EQ(walk.lines.size(), 1u);
                    EXPECT_EQ(walk.lines[0].code, OXA_UNP_DATA_ERROR);
                    EXPECT_EQ(walk.end, OXA_UNP_END);
                }
                EXPECT_EQ(CountFiles(dir_ / "tmp"), 0u);
            }
        }
    }
}

TEST_F(Zip7Behaviour, MemoryImageFromAStartOffset) {
    ASSERT_EQ(
        Shell(InDir(dir_, "head -c 100 /dev/urandom > p.gz && gzip -c src/b.txt >> p.gz")).status,
        0);
    const std::string expected = HashFile(dir_ / "src/b.txt");
    const WalkResult walk = WalkArchive("p.gz", "--mem --start 100");
    ASSERT_EQ(walk.lines.size(), 1u);
    EXPECT_EQ(walk.lines[0].hash, expected);
    EXPECT_EQ(WalkArchive("p.gz", "--mem").opened, 0); // the stub hides the stream
}

// A self-extractor: a stub, then the archive. The start offset skips the stub on disk as in
// memory (from a file it used to be ignored, so the archive was never found).
TEST_F(Zip7Behaviour, SelfExtractorFromAFileOrMemoryYieldsTheSameItems) {
    ASSERT_EQ(Shell(InDir(dir_, "cd src && 7z a -bd ../a.7z b.txt c.txt >/dev/null && cd .. && "
                                "head -c 3000 /dev/urandom > sfx.exe && cat a.7z >> sfx.exe"))
                  .status,
              0);
    const WalkResult fromFile = WalkArchive("sfx.exe", "--start 3000");
    const WalkResult fromMemory = WalkArchive("sfx.exe", "--mem --start 3000");
    ASSERT_EQ(fromFile.lines.size(), 2u);
    ASSERT_EQ(fromMemory.lines.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(fromFile.lines[i].code, OXA_UNP_ITEM);
        EXPECT_EQ(fromFile.lines[i].name, fromMemory.lines[i].name);
        EXPECT_EQ(fromFile.lines[i].hash, fromMemory.lines[i].hash);
    }
    EXPECT_EQ(fromFile.lines[0].hash, HashFile(dir_ / "src/b.txt"));
    EXPECT_EQ(WalkArchive("sfx.exe", "--start 99999").opened, 0); // past the end
}

// A self-extractor opened without a start offset: the archive is searched for behind the
// stub (a real ELF program, or bytes that are no format), from a file and from memory. A tar
// that merely holds a .7z stays a tar: the search starts only when nothing opens at 0.
TEST_F(Zip7Behaviour, SelfExtractorIsFoundBehindItsStub) {
    ASSERT_EQ(Shell(InDir(dir_, "cd src && 7z a -bd ../a.7z b.txt c.txt >/dev/null && cd .. && "
                                "cat /bin/true a.7z > elf.sfx && "
                                "(head -c 3000 /dev/urandom; cat a.7z) > raw.sfx && "
                                "cp a.7z inner.7z && tar cf holder.tar inner.7z src/c.txt"))
                  .status,
              0);
    const std::string b = HashFile(dir_ / "src/b.txt");
    for (const char* file : {"elf.sfx", "raw.sfx"}) {
        for (const char* mode : {"", "--mem"}) {
            SCOPED_TRACE(std::string(file) + " " + mode);
            const WalkResult walk = WalkArchive(file, mode);
            ASSERT_EQ(walk.lines.size(), 2u);
            EXPECT_EQ(walk.lines[0].name, "b.txt");
            EXPECT_EQ(walk.lines[0].hash, b);
            EXPECT_EQ(walk.lines[1].name, "c.txt");
        }
    }
    const WalkResult holder = WalkArchive("holder.tar");
    ASSERT_EQ(holder.lines.size(), 2u);
    EXPECT_EQ(holder.lines[0].name, "inner.7z");
    EXPECT_EQ(holder.lines[0].hash, HashFile(dir_ / "a.7z"));
}

// GNU cpio writes checksum 0 for a symlink in "crc" archives, so the library reports a CRC
// error for the link: that ends only the link (its bytes first, then the report); every
// later member still comes out.
TEST_F(Zip7Behaviour, AFailingItemEndsOnlyItself) {
    OXA_REQUIRE(oxa::test::Tool("cpio"));
    ASSERT_EQ(Shell(InDir(dir_, "cd src && ln -s target alink && "
                                "printf 'alink\\nb.txt\\nc.txt\\n' | "
                                "cpio --quiet -o -H crc > ../l.cpio"))
                  .status,
              0);
    for (const char* mode : {"", "--mem --deliver file"}) {
        SCOPED_TRACE(mode);
        const WalkResult walk = WalkArchive("l.cpio", mode);
        ASSERT_EQ(walk.lines.size(), 4u);
        EXPECT_EQ(walk.lines[0].code, OXA_UNP_ITEM);
        EXPECT_EQ(walk.lines[0].name, "alink");
        EXPECT_EQ(walk.lines[1].code, OXA_UNP_CRC_ERROR);
        EXPECT_EQ(walk.lines[1].name, "alink");
        EXPECT_EQ(walk.lines[2].hash, HashFile(dir_ / "src/b.txt"));
        EXPECT_EQ(walk.lines[3].hash, HashFile(dir_ / "src/c.txt"));
        EXPECT_EQ(walk.end, OXA_UNP_END);
    }
}

// Names are the archive's bytes, whatever the handler made of them: valid UTF-8 stays itself
// and any other byte comes back as that byte (unpwalk prints names through the same
// byte-preserving conversion, so the printed name is the stored one), in every format that
// stores names as bytes.
TEST_F(Zip7Behaviour, NamesKeepTheirBytes) {
    const std::string invalid = "inv\xFFx.exe";
    const std::string utf8 = "r\xC3\xA9sum\xC3\xA9.exe";
    ASSERT_EQ(
        Shell(InDir(dir_, "mkdir n && cd n && echo a > '" + invalid + "' && echo b > '" + utf8 +
                              "' && tar cf ../n.tar * && "
                              "(ls | cpio --quiet -o -H newc > ../n.cpio) && "
                              "ar rc ../n.ar * && gzip -k '" +
                              utf8 + "' && mv '" + utf8 + ".gz' ../u.gz && gzip -k '" + invalid +
                              "' && mv '" + invalid + ".gz' ../i.gz"))
            .status,
        0);
    struct Case {
        const char* archive;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"n.tar", {invalid, utf8}}, {"n.cpio", {invalid, utf8}}, {"n.ar", {invalid, utf8}},
        {"u.gz", {utf8}},           {"i.gz", {invalid}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        const WalkResult walk = WalkArchive(c.archive);
        std::vector<std::string> names;
        for (const WalkLine& line : walk.lines)
            if (line.code == OXA_UNP_ITEM) names.push_back(line.name);
        std::ranges::sort(names);
        EXPECT_EQ(names, c.names);
    }
}

// A gzip member whose stored name is too long for the library (4,096 bytes and more) is still
// decoded: the name is cut and marked so, from a file and from memory; gzip -t accepts the
// stream, and a long name the library takes is kept whole.
TEST_F(Zip7Behaviour, OverlongGzipNameIsCutAndTheContentStillComesOut) {
    const std::string content = HashFile(dir_ / "src/b.txt");
    for (const std::size_t length : {std::size_t{2000}, std::size_t{4096}, std::size_t{70000}}) {
        SCOPED_TRACE(length);
        // gzip stores the name it was given; a file name this long cannot exist, so the
        // header is written by hand before gzip's own deflate stream and trailer.
        const std::string name(length, 'n');
        ASSERT_EQ(Shell(InDir(dir_, "gzip -nc src/b.txt > plain.gz && "
                                    "(printf '\\037\\213\\010\\010\\000\\000\\000"
                                    "\\000\\000\\003'; printf '%s\\000' " +
                                        name +
                                        "; tail -c +11 plain.gz) > long.gz && "
                                        "gzip -t long.gz"))
                      .status,
                  0);
        const std::string shown = length > 4095 ? std::string(1024, 'n') + "..." : name;
        const auto same = [&](const std::string& got) { return got == shown; };
        for (const char* mode : {"", "--mem"}) {
            SCOPED_TRACE(mode);
            const WalkResult walk = WalkArchive("long.gz", mode);
            ASSERT_EQ(walk.lines.size(), 1u);
            EXPECT_EQ(walk.lines[0].code, OXA_UNP_ITEM);
            EXPECT_EQ(walk.lines[0].hash, content);
            EXPECT_TRUE(same(walk.lines[0].name)) << walk.lines[0].name.size() << " bytes";
        }
    }
}

// A cpio member name too long for the library (its field, terminator included, 4,096 bytes
// and more) hides neither the member nor any member after it: the name is cut and marked, in
// every header form, from a file and from memory. A long name the library takes is whole.
TEST_F(Zip7Behaviour, OverlongCpioNamesAreCutAndNoMemberIsHidden) {
    const std::string writer = std::string(OXA_SOURCE_DIR) + "/tests/unpacker/cpio_writer.py";
    const std::string first = HashFile(dir_ / "src/b.txt");
    const std::string after = HashFile(dir_ / "src/c.txt");
    for (const char* form : {"newc", "crc", "odc", "bin"}) {
        for (const std::size_t length :
             {std::size_t{4095}, std::size_t{4096}, std::size_t{5000}, std::size_t{65000}}) {
            SCOPED_TRACE(std::string(form) + " " + std::to_string(length));
            // Two long names in a row, so that the second cut is found past the first.
            ASSERT_EQ(Shell(InDir(dir_, "python3 " + Quote(writer) + " " + form + " a.cpio @" +
                                            std::to_string(length) + ":n=src/b.txt @" +
                                            std::to_string(length) + ":m=src/d.bin " +
                                            "after.txt=src/c.txt"))
                          .status,
                      0);
            // A name the library takes whole is cut only by the caller's 2,048-unit buffer.
            const bool cut = length >= 4096;
            const std::size_t whole = std::min<std::size_t>(length, OXA_UNP_NAME_CHARS - 1);
            const std::string shownN =
                cut ? std::string(1024, 'n') + "..." : std::string(whole, 'n');
            const std::string shownM =
                cut ? std::string(1024, 'm') + "..." : std::string(whole, 'm');
            for (const char* mode : {"", "--mem"}) {
                SCOPED_TRACE(mode);
                const WalkResult walk = WalkArchive("a.cpio", mode);
                ASSERT_EQ(walk.lines.size(), 3u);
                EXPECT_EQ(walk.lines[0].code, OXA_UNP_ITEM);
                EXPECT_EQ(walk.lines[0].hash, first);
                EXPECT_TRUE(walk.lines[0].name == shownN) << walk.lines[0].name.size();
                EXPECT_EQ(walk.lines[1].code, OXA_UNP_ITEM);
                EXPECT_EQ(walk.lines[1].hash, HashFile(dir_ / "src/d.bin"));
                EXPECT_TRUE(walk.lines[1].name == shownM) << walk.lines[1].name.size();
                EXPECT_EQ(walk.lines[2].code, OXA_UNP_ITEM);
                EXPECT_EQ(walk.lines[2].hash, after);
                EXPECT_EQ(walk.lines[2].name, "after.txt");
                EXPECT_EQ(walk.end, OXA_UNP_END);
            }
        }
    }
}

TEST_F(Zip7Behaviour, ItemLimitIsInclusive) {
    ASSERT_EQ(Shell(InDir(dir_, "cp src/d.bin . && 7z a -bd a.7z d.bin >/dev/null")).status, 0);
    EXPECT_EQ(WalkArchive("a.7z", "--max-item 4096").lines.at(0).code, OXA_UNP_ITEM);
    EXPECT_EQ(WalkArchive("a.7z", "--max-item 4095").lines.at(0).code, OXA_UNP_TOO_LARGE);
}

// The adapter describes at most 100,000 items of an archive: exactly that many all come out,
// and each one past the bound is answered skipped, never dropped silently.
TEST_F(Zip7Behaviour, ItemBoundIsExactAndPastItItemsAreNotDelivered) {
    // A newc cpio of one-byte files f0, f1, ... written field by field (cpio(1) would need
    // as many files on disk).
    const std::string writer =
        "import sys\n"
        "out = open(sys.argv[2], 'wb')\n"
        "def entry(name, data, ino):\n"
        "    raw = name.encode() + b'\\0'\n"
        "    fields = [ino, 0o100644, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(raw), 0]\n"
        "    out.write(('070701' + ''.join('%08X' % v for v in fields)).encode() + raw)\n"
        "    out.write(b'\\0' * (-(110 + len(raw)) % 4) + data + b'\\0' * (-len(data) % 4))\n"
        "for i in range(int(sys.argv[1])):\n"
        "    entry('f%d' % i, b'x', i + 1)\n"
        "entry('TRAILER!!!', b'', 0)\n";
    std::ofstream(dir_ / "cpio.py") << writer;
    for (const int count : {100'000, 100'001}) {
        SCOPED_TRACE(count);
        const std::string archive = "n" + std::to_string(count) + ".cpio";
        ASSERT_EQ(
            Shell(InDir(dir_, "python3 cpio.py " + std::to_string(count) + " " + archive)).status,
            0);
        const WalkResult walk = WalkArchive(archive);
        ASSERT_EQ(walk.lines.size(), static_cast<std::size_t>(count));
        EXPECT_EQ(walk.lines[99'999].code, OXA_UNP_ITEM);
        EXPECT_EQ(walk.lines[99'999].name, "f99999");
        if (count > 100'000) {
            EXPECT_EQ(walk.lines[100'000].code, OXA_UNP_NOT_DELIVERED);
        }
        EXPECT_EQ(walk.end, OXA_UNP_END);
        EXPECT_EQ(CountFiles(dir_ / "tmp"), 0u);
    }
}

TEST_F(Zip7Behaviour, FolderEntryIsSkippedAndUsesAnIndex) {
    ASSERT_EQ(Shell(InDir(dir_, "tar cf a.tar -C src folder c.txt")).status, 0);
    const WalkResult walk = WalkArchive("a.tar");
    ASSERT_EQ(walk.lines.size(), 2u);
    EXPECT_EQ(walk.lines[0].code, OXA_UNP_SKIPPED);
    EXPECT_EQ(walk.lines[1].code, OXA_UNP_ITEM);
    EXPECT_EQ(walk.end, OXA_UNP_END);
}

TEST_F(Zip7Behaviour, NotAnArchiveDoesNotOpen) {
    ASSERT_EQ(Shell(InDir(dir_, "head -c 5000 /dev/urandom > junk")).status, 0);
    EXPECT_EQ(WalkArchive("junk").opened, 0);
    EXPECT_EQ(WalkArchive("junk", "--mem").opened, 0);
    EXPECT_EQ(WalkArchive("missing").opened, 0);
}

// A damaged solid block: its items are reported with a decoding error (what decoded before
// the damage may come first), and the walk reaches the end.
TEST_F(Zip7Behaviour, DamagedSolidBlockAnswersADecodingError) {
    ASSERT_EQ(Shell(InDir(dir_, "7z a -bd -ms=on a.7z ./src/* >/dev/null && "
                                "printf 'XXXXXXXX' | dd of=a.7z bs=1 seek=200 conv=notrunc "
                                "status=none"))
                  .status,
              0);
    const WalkResult walk = WalkArchive("a.7z", "--deliver file");
    std::size_t failures = 0;
    for (const WalkLine& line : walk.lines)
        if (line.code == OXA_UNP_DATA_ERROR || line.code == OXA_UNP_CRC_ERROR ||
            line.code == OXA_UNP_UNSUPPORTED)
            ++failures;
    EXPECT_GE(failures, 1u);
    EXPECT_EQ(walk.end, OXA_UNP_END);
    EXPECT_EQ(CountFiles(dir_ / "tmp"), 0u);
}

// An LZMA2 stream written in blocks by a multithreaded compressor: left to itself the library
// decodes it on one thread per core, each holding a block (about 60 MB here on any machine, as
// it counts cores without regard to affinity). A walk holds the dictionary and the items it
// keeps, whatever the core count.
TEST_F(Zip7Behaviour, MultiBlockLzma2IsDecodedInBoundedMemory) {
    OXA_REQUIRE(oxa::test::Tool("time"));
    ASSERT_EQ(Shell(InDir(dir_, "mkdir blocks && for i in $(seq 1 20); do "
                                "seq $((i * 250000)) $((i * 250000 + 250000)) > blocks/f$i.txt; "
                                "done && 7z a -bd -ms=on -mx=1 -mmt=4 -m0=lzma2:d=1m b.7z blocks"))
                  .status,
              0);
    const std::string peak = dir_ / "peak.txt";
    for (const WalkMode& mode : kWalkModes) {
        SCOPED_TRACE(mode.name);
        const WalkResult walk = Walk("ZIP7 " + Quote(dir_ / "b.7z") + " " + mode.args, dir_ / "tmp",
                                     "/usr/bin/time -f %M -o " + Quote(peak) + " env ");
        EXPECT_EQ(std::ranges::count_if(
                      walk.lines, [](const WalkLine& line) { return line.code == OXA_UNP_ITEM; }),
                  20);       // the 20 files; the folder entry is passed over
#ifndef __SANITIZE_ADDRESS__ // the sanitizer's shadow memory and quarantine count as resident
        const long peakKiB = std::stol(oxa::test::ReadText(peak));
        EXPECT_LT(peakKiB, 40 * 1024) << "peak resident KiB of the walk";
#endif
    }
}

// A gzip stream's one item starts in a buffer of the length its trailer states, when that is
// modest. Whatever the trailer says (true, too little as for several members, too much,
// nothing, too long), the walk is the one it is when every item goes to a file: the same answers
// and the same bytes, and no file left behind.
TEST_F(Zip7Behaviour, AGzipTrailerOnlyChoosesWhereTheItemWaits) {
    struct Case {
        const char* name;
        std::string make;     // makes s.gz
        const char* delivery; // of the first line, item buffers granted
    };
    const std::string one = "gzip -c src/b.txt > s.gz";
    const std::string stating =
        one + " && python3 -c \"import struct, sys; f = open('s.gz', 'r+b'); f.seek(-4, 2); "
              "f.write(struct.pack('<I', int(sys.argv[1])))\" ";
    const Case cases[] = {
        {"true", one, "mem"},
        {"two_members", one + " && gzip -c src/d.bin >> s.gz", "file"},
        {"too_much", stating + "1000000", "mem"},
        {"nothing", stating + "0", "file"},
        {"too_long_to_start_in_memory", stating + "2000000", "file"},
        {"past_the_memory_item_bound", stating + "4000000000", "file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Shell(InDir(dir_, c.make)).status, 0);
        const WalkResult inFiles = WalkArchive("s.gz", "--deliver file --show-delivery");
        const WalkResult granted = WalkArchive("s.gz", "--show-delivery");
        ASSERT_FALSE(granted.lines.empty());
        EXPECT_EQ(granted.lines.front().delivery, c.delivery);
        ASSERT_EQ(granted.lines.size(), inFiles.lines.size());
        for (std::size_t n = 0; n < granted.lines.size(); ++n) {
            EXPECT_EQ(granted.lines[n].code, inFiles.lines[n].code);
            EXPECT_EQ(granted.lines[n].size, inFiles.lines[n].size);
            EXPECT_EQ(granted.lines[n].hash, inFiles.lines[n].hash);
        }
        EXPECT_EQ(granted.end, inFiles.end);
        EXPECT_EQ(CountFiles(dir_ / "tmp"), 0u);
    }
    // Several members come out as one item holding all of them.
    ASSERT_EQ(Shell(InDir(dir_, "gzip -c src/b.txt > s.gz && gzip -c src/d.bin >> s.gz && "
                                "gunzip -c s.gz > whole"))
                  .status,
              0);
    const WalkResult members = WalkArchive("s.gz");
    ASSERT_EQ(members.lines.size(), 1u);
    EXPECT_EQ(members.lines[0].code, OXA_UNP_ITEM);
    EXPECT_EQ(members.lines[0].hash, HashFile(dir_ / "whole"));
}

// One solid block of thousands of small items with a large one and one over the memory-item
// bound amid them: the decoder runs ahead of the walk, waits for room and wakes the walk in
// batches, and every item still comes out once, whole, in every delivery mode.
TEST_F(Zip7Behaviour, ManySmallItemsAndLargeOnesOfOneBlockAllComeOut) {
    ASSERT_EQ(Shell(InDir(dir_, "mkdir many && seq 1 3000 | awk '{f = \"many/f\" $1; "
                                "print $1 > f; close(f)}' && "
                                "head -c 3000000 /dev/urandom > many/f1500.bin && "
                                "head -c 40000000 /dev/zero > many/f2000.zero && "
                                "7z a -bd -ms=on -mx=1 a.7z many >/dev/null"))
                  .status,
              0);
    std::map<std::string, std::string> expected;
    for (const auto& [path, hash] : HashTree(dir_ / "many"))
        expected["many/" + path] = hash;
    ASSERT_EQ(expected.size(), 3002u);
    for (const WalkMode& mode : kWalkModes) {
        SCOPED_TRACE(mode.name);
        const WalkResult walk = WalkArchive("a.7z", mode.args);
        std::map<std::string, std::string> got;
        for (const WalkLine& line : walk.lines) {
            if (line.name == "many") continue; // the folder, skipped
            EXPECT_EQ(line.code, OXA_UNP_ITEM) << line.name;
            EXPECT_TRUE(got.emplace(line.name, line.hash).second) << line.name << " twice";
        }
        EXPECT_TRUE(got == expected);
        EXPECT_EQ(walk.end, OXA_UNP_END);
        EXPECT_EQ(CountFiles(dir_ / "tmp"), 0u);
    }
}

// Eight threads walk different archives through one loaded library at once, each with its
// own engine context, and each gets its own archive's items.
TEST_F(Zip7Behaviour, EightThreadsWalkDifferentArchives) {
    constexpr int kThreads = 8;
    std::vector<std::string> expected(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        const std::string n = std::to_string(t);
        ASSERT_EQ(
            Shell(InDir(dir_, "mkdir t" + n + " && head -c " + std::to_string(50000 + t * 999) +
                                  " /dev/urandom > t" + n + "/f && 7z a -bd -ms=on a" + n +
                                  ".7z ./t" + n + "/f ./src/b.txt >/dev/null"))
                .status,
            0);
        expected[t] = HashFile(dir_ / ("t" + n + "/f"));
    }
    Unpacker unp;
    unp.memInit(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(Shell("mkdir -p " + Quote(dir_ / "tmp")).status, 0);
    const std::u16string folder(dir_.path().begin(), dir_.path().end());
    unp.init((folder + u"/tmp").c_str());
    auto open = unp.open("ZIP7");
    auto first = unp.first("ZIP7");
    auto next = unp.next("ZIP7");
    auto close = unp.close("ZIP7");
    std::vector<int> matches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                const std::string path = dir_ / ("a" + std::to_string(t) + ".7z");
                const std::u16string wide(path.begin(), path.end());
                const OxaUnpHandle h = open(t + 1, wide.c_str(), 0, nullptr, 0, 0x0FFFFFFF);
                if (h == 0) continue;
                std::vector<char16_t> name(OXA_UNP_NAME_CHARS), temp(OXA_UNP_PATH_CHARS);
                void* buffer = nullptr;
                int32_t size = 0;
                for (int32_t r = first(h, name.data(), temp.data(), &buffer, &size, nullptr);
                     r == 0 || r == -3;
                     r = next(h, name.data(), temp.data(), &buffer, &size, nullptr)) {
                    if (r == 0 && name[0] == u'f' && size > 0 &&
                        HashBytes(buffer, static_cast<std::size_t>(size)) == expected[t]) {
                        ++matches[t];
                    }
                }
                close(h);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(matches[t], 5) << "thread " << t;
}

} // namespace
} // namespace oxa::unptest
