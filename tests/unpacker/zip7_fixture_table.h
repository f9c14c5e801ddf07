// The 7-Zip family's fixtures: each made at test time by a real tool, with the command that
// extracts it for comparison. Shared by the peer comparison and the kit's damage sweep.
#pragma once

#include "support.h"

#include <map>
#include <string>

namespace oxa::unptest {

struct Fixture {
    const char* name;
    const char* tool; // a tool that must be installed, or ""
    const char* make; // shell, run in the scratch folder (src/ holds the source tree)
    const char* archive;
    const char* peer; // shell that extracts the archive into peer/
    const char* args; // extra unpwalk arguments
    // Items whose size the archive does not state, so that they come in files even where item
    // buffers are granted: names separated by spaces, "*" for all (a stream's one item).
    const char* unsized = "";
};

inline constexpr const char* kClam = "/usr/share/clamav-testfiles";

inline const Fixture kFixtures[] = {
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
    // A gzip stream states its length in its trailer: unsized, it still starts in a buffer.
    {"gzip", "gzip", "gzip -c src/b.txt > a.gz", "a.gz", "mkdir peer && gunzip -c a.gz > peer/b",
     ""},
    {"bzip2", "bzip2", "bzip2 -c src/a.bin > a.bz2", "a.bz2",
     "mkdir peer && bunzip2 -c a.bz2 > peer/a", "", "*"},
    {"tar", "tar", "tar cf a.tar -C src .", "a.tar", "mkdir peer && tar xf a.tar -C peer", ""},
    {"cpio_newc", "cpio", "(cd src && find . | cpio --quiet -o -H newc) > a.cpio", "a.cpio",
     "mkdir peer && cd peer && cpio --quiet -id < ../a.cpio", ""},
    {"deb", "dpkg-deb",
     "mkdir -p pkg/DEBIAN pkg/usr/share/t && cp -r src/* pkg/usr/share/t/ && "
     "printf 'Package: t\\nVersion: 1\\nArchitecture: all\\nMaintainer: t <t@t>\\n"
     "Description: t\\n' > pkg/DEBIAN/control && dpkg-deb -Zxz --build pkg a.deb >/dev/null",
     // The Ar handler treats the "debian-binary" marker member as part of the format.
     "a.deb", "mkdir peer && cd peer && ar x ../a.deb && rm debian-binary", ""},
    {"nsis_zlib", "makensis",
     "cp src/a.bin src/b.txt . && printf 'SetCompressor zlib\\n"
     "OutFile a.exe\\nInstallDir $TEMP\\\\t\\nSection\\nSetOutPath $INSTDIR\\nFile a.bin\\n"
     "File b.txt\\nSectionEnd\\n' > s.nsi && makensis -V1 s.nsi",
     "a.exe", "mkdir peer && cp a.bin b.txt peer/", "", "b.txt"},
    {"nsis_bzip2", "makensis",
     "cp src/a.bin src/b.txt . && printf 'SetCompressor bzip2\\n"
     "OutFile a.exe\\nInstallDir $TEMP\\\\t\\nSection\\nSetOutPath $INSTDIR\\nFile a.bin\\n"
     "File b.txt\\nSectionEnd\\n' > s.nsi && makensis -V1 s.nsi",
     "a.exe", "mkdir peer && cp a.bin b.txt peer/", "", "b.txt"},
    {"nsis_solid_lzma", "makensis",
     "cp src/a.bin src/b.txt . && printf 'SetCompressor /SOLID "
     "lzma\\nOutFile a.exe\\nInstallDir $TEMP\\\\t\\nSection\\nSetOutPath $INSTDIR\\n"
     "File a.bin\\nFile b.txt\\nSectionEnd\\n' > s.nsi && makensis -V1 s.nsi",
     "a.exe", "mkdir peer && cp a.bin b.txt peer/", "", "b.txt"},
    {"clam_7z", "", "cp /usr/share/clamav-testfiles/clam.7z a", "a", "", ""},
    {"clam_nsis", "", "cp /usr/share/clamav-testfiles/clam-nsis.exe a", "a", "", "", "*"},
    {"clam_cpio_be", "", "cp /usr/share/clamav-testfiles/clam.bin-be.cpio a", "a", "", ""},
    {"clam_cpio_le", "", "cp /usr/share/clamav-testfiles/clam.bin-le.cpio a", "a", "", ""},
    {"clam_cpio_newc", "", "cp /usr/share/clamav-testfiles/clam.newc.cpio a", "a", "", ""},
    {"clam_cpio_odc", "", "cp /usr/share/clamav-testfiles/clam.odc.cpio a", "a", "", ""},
    {"clam_exe_bz2", "", "cp /usr/share/clamav-testfiles/clam.exe.bz2 a", "a", "", "", "*"},
    {"clam_tar_gz", "", "cp /usr/share/clamav-testfiles/clam.tar.gz a", "a",
     "mkdir peer && gunzip -c a > peer/t", ""},
    {"lzh", "", "", "a.lzh", "", ""}, // built below; the peer is the builder's own members
};

// False, with the reason, when the fixture's tool or files are missing (every one comes from a
// package of deps/packages.txt, so the test fails then).
bool FixtureAvailable(const Fixture& f, std::string* why);

// Makes the fixture in `dir` (with its source tree in dir/src) and answers the peer's items,
// by name (single-stream formats: the one item, name ignored).
std::map<std::string, std::string> MakeFixture(const Fixture& f, const ScratchDir& dir);

} // namespace oxa::unptest
