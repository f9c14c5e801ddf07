// Writes the seed corpus of the macro-removal fuzz harness (fuzz/unp_ole2_clear/README.md):
// the VBA document in version 3 and 4, and Word 6 documents with macro lists.
#include "vba_document.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

void Write(const std::string& path, const oxa::oletest::Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

} // namespace

// FOLDER must exist already: opening an output stream creates the file but not its directories.
int main(int argc, char** argv) {
    using namespace oxa::oletest;
    if (argc != 2) {
        std::fprintf(stderr, "usage: removal_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    Write(folder + "/vba_v3", Build(VbaDocument()).bytes);
    // The 5,000 bytes of padding lift Module1 over the 4,096-byte cutoff, so here it lies in
    // regular sectors.
    Write(folder + "/vba_v3_sectors", Build(VbaDocument({.modulePadding = 5000})).bytes);
    // A shift of 12 means 4,096-byte sectors.
    Write(folder + "/vba_v4", Build(VbaDocument(), {.sectorShift = 12}).bytes);
    // Both macro bodies end below the table at 0x1000: 40 bytes XORed with 0x5A, and 600 bytes
    // under key 0, which stay readable and fill 0x7F0 up to 0xA48.
    Write(folder + "/word6",
          Build(Node::Storage("", {Node::Stream("WordDocument", Word6Stream(0x1400, 0x1000,
                                                                            {{0x500, 40, 0x5A},
                                                                             {0x7F0, 600, 0}}))}))
              .bytes);
    return 0;
}
