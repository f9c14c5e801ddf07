/*
 * Turns the presence of a tool, file or Python module into a Requirement. The three public
 * functions each probe in their own way and hand the result to Check, which reads the package list
 * only when the probe failed. The list then decides between Missing, which fails a test, and
 * NotListed, which skips it.
 */
#include "oxa/test/required.h"

#include "oxa/test/command.h"

#include <fstream>
#include <sys/stat.h>
#include <utility>

namespace oxa::test {
namespace {

// The Debian package of each tool the tests run.
constexpr std::pair<std::string_view, std::string_view> kToolPackages[] = {
    {"7z", "p7zip-full"},
    {"ar", "binutils"},
    {"arj", "arj"},
    {"bsdtar", "libarchive-tools"},
    {"bzip2", "bzip2"},
    {"cabextract", "cabextract"},
    {"chmcmd", "fp-utils"},
    {"cpio", "cpio"},
    {"crudini", "crudini"},
    {"dpkg-deb", "dpkg"},
    {"extract_chmLib", "libchm-bin"},
    {"file", "file"},
    {"gcab", "gcab"},
    {"genisoimage", "genisoimage"},
    {"gsf", "libgsf-bin"},
    {"gzip", "gzip"},
    {"hivexsh", "libhivex-bin"},
    {"lha", "lhasa"},
    {"makensis", "nsis"},
    {"mkudffs", "udftools"},
    {"openssl", "openssl"},
    {"python3", "python3"},
    {"tar", "tar"},
    {"time", "time"},
    {"unace", "unace"},
    {"unshield", "unshield"},
    {"unzip", "unzip"},
    {"xorriso", "xorriso"},
    {"xz", "xz-utils"},
    {"zip", "zip"},
    {"zstd", "zstd"},
};

// Whether deps/packages.txt names `package` (a line starting with it).
bool Listed(std::string_view package) {
    // Read afresh on each call. A list that cannot be opened yields no lines, so the package
    // counts as not listed.
    std::ifstream list(std::string(OXA_SOURCE_DIR) + "/deps/packages.txt");
    for (std::string line; std::getline(list, line);) {
        // The name ends at the first blank, tab or #; with none of these, end is npos and the
        // whole line is the name. The comparison is exact: a line "xz-utils # xz" matches
        // "xz-utils" but not "xz".
        const std::size_t end = line.find_first_of(" \t#");
        if (std::string_view(line).substr(0, end) == package) return true;
    }
    return false;
}

Requirement Check(bool present, std::string_view what, std::string_view package) {
    if (present) return {};
    if (!Listed(package))
        return {Requirement::State::NotListed, std::string(what) + " is missing; its package " +
                                                   std::string(package) +
                                                   " is not in deps/packages.txt"};
    return {Requirement::State::Missing,
            std::string(what) + " is missing: package " + std::string(package) +
                " of deps/packages.txt is not installed (scripts/install-deps.sh --with-tests)"};
}

} // namespace

Requirement Tool(std::string_view tool) {
    for (const auto& [name, package] : kToolPackages)
        if (name == tool) return Check(HaveTool(std::string(tool)), tool, package);
    // Reached when no table row has the name; the tool is not looked up, so this answer comes even
    // where it is installed.
    return {Requirement::State::Missing,
            "the tool " + std::string(tool) + " has no package in tests/support/required.cpp"};
}

Requirement File(std::string_view path, std::string_view package) {
    // stat follows links, so a dangling link counts as absent, while a folder at the path counts
    // as present.
    struct stat status {};
    return Check(::stat(std::string(path).c_str(), &status) == 0, path, package);
}

// The import runs in a child process, so a module that is installed but raises while loading also
// counts as absent.
Requirement PythonModule(std::string_view module, std::string_view package) {
    // Debian's interpreter, the one python3-* packages install into (PATH may name another).
    const bool present =
        RunTool({"/usr/bin/python3", "-c", "import " + std::string(module)}).status == 0;
    return Check(present, "the Python module " + std::string(module), package);
}

} // namespace oxa::test
