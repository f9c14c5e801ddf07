// Every fixture walked through ZIP7 (from the file and from memory, items delivered in
// memory and in temporary files) yields exactly the items a peer tool extracts, byte for
// byte (SHA-256), and leaves no temporary file behind.
#include <gtest/gtest.h>

#include <fstream>

#include "lzh_builder.h"
#include "support.h"

namespace oxa::unptest {
namespace {

struct Fixture {
    const char* name;
    const char* tool;   // a tool that must be installed, or ""
    const char* make;   // shell, run in the scratch folder (src/ holds the source tree)
    const char* archive;
    const char* peer;   // shell that extracts the archive into peer/
    const char* args;   // extra unpwalk arguments
};

constexpr const char* kClam = "/usr/share/clamav-testfiles";

const Fixture kFixtures[] = {
    {"7z_solid", "7z", "7z a -bd -ms=on a.7z ./src/* >/dev/null", "a.7z",
     "7z x -bd -opeer a.7z >/dev/null", ""},
    {"7z_nonsolid", "7z", "7z a -bd -ms=off a.7z ./src/* >/dev/null", "a.7z",
     "7z x -bd -opeer a.7z >/dev/null", ""},
    {"7z_aes", "7z", "7z a -bd -psecret a.7z ./src/* >/dev/null", "a.7z",
     "7z x -bd -psecret -opeer a.7z >/dev/null", "--password secret"},
    {"7z_aes_headers", "7z", "7z a -bd -psecret -mhe=on a.7z ./src/* >/dev/null", "a.7z",
     "7z x -bd -psecret -opeer a.7z >/dev/null", "--password secret"},
    {"7z_bcj2", "7z", "7z a -bd -mf=BCJ2 a.7z ./src/* >/dev/null", "a.7z",
     "7z x -bd -opeer a.7z >/dev/null", ""},
    {"7z_ppmd", "7z", "7z a -bd -m0=PPMd a.7z ./src/* >/dev/null", "a.7z",
     "7z x -bd -opeer a.7z >/dev/null", ""},
    {"7z_bzip2", "7z", "7z a -bd -m0=BZip2 a.7z ./src/* >/dev/null", "a.7z",
     "7z x -bd -opeer a.7z >/dev/null", ""},
    {"gzip", "gzip", "gzip -c src/b.txt > a.gz", "a.gz", "mkdir peer && gunzip -c a.gz > peer/b", ""},
    {"bzip2", "bzip2", "bzip2 -c src/a.bin > a.bz2", "a.bz2",
     "mkdir peer && bunzip2 -c a.bz2 > peer/a", ""},
    {"tar", "tar", "tar cf a.tar -C src .", "a.tar", "mkdir peer && tar xf a.tar -C peer", ""},
    {"cpio_newc", "cpio", "(cd src && find . | cpio --quiet -o -H newc) > a.cpio", "a.cpio",
     "mkdir peer && cd peer && cpio --quiet -id < ../a.cpio", ""},
    {"deb", "dpkg-deb",
     "mkdir -p pkg/DEBIAN pkg/usr/share/t && cp -r src/* pkg/usr/share/t/ && "
     "printf 'Package: t\\nVersion: 1\\nArchitecture: all\\nMaintainer: t <t@t>\\n"
     "Description: t\\n' > pkg/DEBIAN/control && dpkg-deb -Zxz --build pkg a.deb >/dev/null",
     // The Ar handler treats the "debian-binary" marker member as part of the format.
     "a.deb", "mkdir peer && cd peer && ar x ../a.deb && rm debian-binary", ""},
    {"nsis_zlib", "makensis", "cp src/a.bin src/b.txt . && printf 'SetCompressor zlib\\n"
     "OutFile a.exe\\nInstallDir $TEMP\\\\t\\nSection\\nSetOutPath $INSTDIR\\nFile a.bin\\n"
     "File b.txt\\nSectionEnd\\n' > s.nsi && makensis -V1 s.nsi", "a.exe",
     "mkdir peer && cp a.bin b.txt peer/", ""},
    {"nsis_bzip2", "makensis", "cp src/a.bin src/b.txt . && printf 'SetCompressor bzip2\\n"
     "OutFile a.exe\\nInstallDir $TEMP\\\\t\\nSection\\nSetOutPath $INSTDIR\\nFile a.bin\\n"
     "File b.txt\\nSectionEnd\\n' > s.nsi && makensis -V1 s.nsi", "a.exe",
     "mkdir peer && cp a.bin b.txt peer/", ""},
    {"nsis_solid_lzma", "makensis", "cp src/a.bin src/b.txt . && printf 'SetCompressor /SOLID "
     "lzma\\nOutFile a.exe\\nInstallDir $TEMP\\\\t\\nSection\\nSetOutPath $INSTDIR\\n"
     "File a.bin\\nFile b.txt\\nSectionEnd\\n' > s.nsi && makensis -V1 s.nsi", "a.exe",
     "mkdir peer && cp a.bin b.txt peer/", ""},
    {"clam_7z", "", "cp /usr/share/clamav-testfiles/clam.7z a", "a", "", ""},
    {"clam_nsis", "", "cp /usr/share/clamav-testfiles/clam-nsis.exe a", "a", "", ""},
    {"clam_cpio_be", "", "cp /usr/share/clamav-testfiles/clam.bin-be.cpio a", "a", "", ""},
    {"clam_cpio_le", "", "cp /usr/share/clamav-testfiles/clam.bin-le.cpio a", "a", "", ""},
    {"clam_cpio_newc", "", "cp /usr/share/clamav-testfiles/clam.newc.cpio a", "a", "", ""},
    {"clam_cpio_odc", "", "cp /usr/share/clamav-testfiles/clam.odc.cpio a", "a", "", ""},
    {"clam_exe_bz2", "", "cp /usr/share/clamav-testfiles/clam.exe.bz2 a", "a", "", ""},
    {"clam_tar_gz", "", "cp /usr/share/clamav-testfiles/clam.tar.gz a", "a",
     "mkdir peer && gunzip -c a > peer/t", ""},
    {"lzh", "", "", "a.lzh", "", ""}, // built below; the peer is the builder's own members
};

struct Mode {
    const char* name;
    const char* args;
};
const Mode kModes[] = {{"file_mem", ""},
                       {"file_file", "--deliver file"},
                       {"mem_mem", "--mem"},
                       {"mem_file", "--mem --deliver file"}};

std::string Normalise(std::string name) {
    while (name.starts_with("./")) name.erase(0, 2);
    return name;
}

class Zip7Fixtures : public ::testing::TestWithParam<Fixture> {};

// The peer's items, by name (single-stream formats: the one item, name ignored).
std::map<std::string, std::string> PeerItems(const Fixture& f, const ScratchDir& dir) {
    const std::string name = f.name;
    if (name.starts_with("clam_") && std::string(f.peer).empty()) {
        return {{"clam.exe", HashFile(std::string(kClam) + "/clam.exe")}};
    }
    if (name == "lzh") return {};
    std::map<std::string, std::string> items;
    for (auto& [path, hash] : HashTree(dir / "peer")) {
        // Empty files are skipped by the family, as are folders.
        if (HashFile(dir / ("peer/" + path)) == HashBytes("", 0)) continue;
        items[path] = hash;
    }
    return items;
}

TEST_P(Zip7Fixtures, ItemsMatchThePeerInEveryMode) {
    const Fixture& f = GetParam();
    if (*f.tool && !HaveTool(f.tool)) GTEST_SKIP() << f.tool << " is not installed";
    if (std::string(f.name).starts_with("clam_") &&
        Shell(std::string("test -d ") + kClam).status != 0) {
        GTEST_SKIP() << "clamav-testfiles is not installed";
    }
    ScratchDir dir;
    ASSERT_EQ(Shell("cd " + Quote(dir.path()) +
                  " && mkdir -p src/sub src/folder && head -c 300000 /dev/urandom > src/a.bin"
                  " && seq 1 50000 > src/b.txt && echo small > src/sub/c.txt"
                  " && : > src/empty")
                  .status,
              0);
    std::map<std::string, std::string> peer;
    if (std::string(f.name) == "lzh") {
        const std::vector<LzhMember> members = {{"one.txt", "first member\n"},
                                                {"two.bin", std::string(5000, '\x7f')}};
        std::ofstream(dir / "a.lzh", std::ios::binary) << BuildLzh(members);
        for (const auto& m : members) peer[m.name] = HashBytes(m.data.data(), m.data.size());
        if (HaveTool("lha")) { // lhasa, the read-only peer, agrees with the builder
            ASSERT_EQ(Shell("cd " + Quote(dir.path()) + " && mkdir peer && cd peer && lha xq ../a.lzh")
                          .status, 0);
            EXPECT_EQ(HashTree(dir / "peer").size(), members.size());
            for (auto& [name, hash] : HashTree(dir / "peer")) EXPECT_EQ(peer[name], hash) << name;
        }
    } else {
        ASSERT_EQ(Shell("cd " + Quote(dir.path()) + " && " + f.make + " 2>&1").status, 0) << f.make;
        if (*f.peer) {
            ASSERT_EQ(Shell("cd " + Quote(dir.path()) + " && " + f.peer + " 2>&1").status, 0) << f.peer;
        }
        peer = PeerItems(f, dir);
    }
    ASSERT_FALSE(peer.empty());
    const bool singleStream = peer.size() == 1;

    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        const std::string tmp = dir / "tmp";
        const WalkResult walk = Walk(std::string("ZIP7 ") + Quote(dir / f.archive) + " " +
                                         mode.args + " " + f.args, tmp);
        ASSERT_EQ(walk.opened, 1);
        EXPECT_EQ(walk.end, OXA_UNP_END);
        std::map<std::string, std::string> got;
        for (const WalkLine& line : walk.lines) {
            if (line.code == OXA_UNP_ITEM) got[Normalise(line.name)] = line.hash;
        }
        if (singleStream) {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got.begin()->second, peer.begin()->second);
        } else {
            EXPECT_EQ(got, peer);
        }
        EXPECT_EQ(CountFiles(tmp), 0u) << "temporary files left behind";
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Zip7Fixtures, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace oxa::unptest
