// Writes the fuzz seeds of the ACE harnesses from the test writer:
//   ace_seeds decoder DIR   packed item data with the harness's 4-byte prefix
//   ace_seeds archive DIR   whole archives
#include "ace_writer.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

using namespace oxa::acetest;

namespace {

// Replaces an existing file. The folder must be there already, as the stream does not create it.
void Write(const std::string& path, std::span<const std::byte> bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Byte 0 is the mode and bytes 1 to 3 are the size, lowest byte first: 6000 (0x1770) becomes 70 17
// 00. Only the low 24 bits of a size are kept, so it must stay below 16 MiB.
Bytes WithPrefix(std::uint8_t mode, std::uint32_t size, const Bytes& packed) {
    Bytes b(4 + packed.size());
    b[0] = std::byte{mode};
    for (int i = 0; i < 3; ++i)
        b[1 + i] = static_cast<std::byte>(size >> (8 * i));
    std::copy(packed.begin(), packed.end(), b.begin() + 4);
    return b;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ace_seeds decoder|archive DIR\n");
        return 2;
    }
    const std::string kind = argv[1], dir = argv[2];
    const Bytes text = MixedData(6000, 1);
    if (kind == "decoder") {
        // Gives 1 | 20 = 0x15. Bit 0x20 is clear in it, so the solid seed below can add that bit,
        // giving 0x35, without disturbing the rest.
        const std::uint8_t lz = 1 | (10 << 1); // method 1, 20 dictionary bits
        Write(dir + "/text", WithPrefix(lz, 6000, Compress(text)));
        Write(dir + "/solid", WithPrefix(lz | 0x20, 6000, Compress(text)));
        EncodeOptions small;
        small.blockSymbols = 50;
        Write(dir + "/blocks", WithPrefix(lz, 6000, Compress(text, {}, small)));
        const std::vector<Token> repeats = {Literal{'a'},  Literal{'b'}, Match{1, 4},
                                            Match{0, 3},   Repeat{1, 2}, Repeat{0, 5},
                                            Match{300, 3}, Repeat{3, 4}};
        // The size comes from expanding the same tokens, so it stays right when the list is
        // edited.
        Write(dir + "/repeats",
              WithPrefix(lz, static_cast<std::uint32_t>(ExpandTokens(repeats).size()),
                         EncodeTokens(repeats)));
        // The payload is the raw bytes themselves, so the prefix size and the slice length must
        // both be 100.
        Write(dir + "/stored", WithPrefix(0, 100, Bytes(text.begin(), text.begin() + 100)));
        return 0;
    }
    if (kind == "archive") {
        std::vector<Entry> entries(3);
        entries[0].name = "text.txt";
        entries[0].data = text;
        entries[1].name = "stored.bin";
        entries[1].data = MixedData(300, 2);
        entries[1].method = 0;
        entries[2].name = "dir";
        entries[2].attributes = 0x10;
        Write(dir + "/plain.ace", BuildArchive(entries));
        ArchiveOptions solid;
        solid.solid = true;
        Write(dir + "/solid.ace", BuildArchive(entries, solid));
        ArchiveOptions stub;
        stub.stub = MixedData(2000, 3);
        Write(dir + "/stub.ace", BuildArchive(entries, stub));
        // The entries are shared by all four archives, so this change has to come after the other
        // three are written; only the first entry is encrypted.
        entries[0].encrypted = true;
        Write(dir + "/encrypted.ace", BuildArchive(entries));
        return 0;
    }
    // An unknown kind exits with 2, like a wrong argument count, but prints no usage line.
    return 2;
}
