// Writes the fuzz seeds (see fuzz/unp_wise*/README.md):
//   wise_seeds installer DIR   installers from the test writer, both modes
//   wise_seeds inflate DIR     raw deflate streams behind the harness's piece-size byte
#include "deflate_streams.h"
#include "installer_writer.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <zlib.h>

namespace {

using namespace oxa::wisetest;

// The folder must already exist, since an output stream does not create it; a file of the same
// name is replaced.
void Write(const std::string& dir, const std::string& name, const Bytes& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

void Installers(const std::string& dir) {
    std::vector<PackedFile> small = {{ToBytes("what is"), ""}, {ToBytes("second file"), ""}};
    Write(dir, "small", BuildInstaller(small).image);
    auto files = TypicalFiles();
    // The index needs at least five files from the helper. The cut list also goes into the "local"
    // and "record_late_crc" images, so a change here alters three seeds.
    files[4].data.resize(3000); // stays well under the harness's input cap
    InstallerSpec local;
    local.localHeaders = true;
    Write(dir, "typical", BuildInstaller(files).image);
    Write(dir, "local", BuildInstaller(files, local).image);
    InstallerSpec record;
    record.headerRecord = 9;
    record.stubLength = 0x3800;
    record.lateCrcFile = 2;
    record.lateCrcBy = 3;
    Write(dir, "record_late_crc", BuildInstaller(files, record).image);
}

void Streams(const std::string& dir) {
    const Bytes data = SampleData(6000, 1);
    // The numeric value of the strategy ends up in the file name: Z_FIXED is 4 in zlib, so level 1
    // gives "zlib_1_4".
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE};
    int n = 0;
    for (int level : {0, 1, 9}) {
        for (int strategy : strategies) {
            // The harness byte comes first and the stream follows it. The cast keeps the low 8
            // bits, so n = 7 gives 259, stored as 3. As 37 is odd, the twelve seeds get twelve
            // different bytes.
            Bytes seed = {std::byte{static_cast<unsigned char>(n * 37)}};
            const Bytes s = ZlibDeflate(data, level, strategy);
            seed.insert(seed.end(), s.begin(), s.end());
            Write(dir, "zlib_" + std::to_string(level) + "_" + std::to_string(strategy), seed);
            ++n;
        }
    }
    BitWriter w;
    // Byte 0 is the harness's. A non-final block of the reserved type 3 comes next, then a final
    // fixed-Huffman block: 'a' and a match of length 258 at distance 1, which would make 259
    // letters. Symbol 256 below ends the block.
    w.Byte(0).Header(false, 3).Header(true, 1).FixedLiteral('a').FixedMatch(258, 1);
    w.FixedLiteral(256);
    Write(dir, "type3_then_fixed", w.Take());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: wise_seeds installer|inflate DIR\n");
        return 2;
    }
    const std::string what = argv[1];
    if (what == "installer")
        Installers(argv[2]);
    else if (what == "inflate")
        Streams(argv[2]);
    else
        return 2;
    return 0;
}
