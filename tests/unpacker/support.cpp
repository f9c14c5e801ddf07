/*
 * Runs the unpwalk tool through the shell and turns its printed lines into a WalkResult, digests
 * bytes, files and folder trees, and binds oxaunp1.so at run time. Walk checks the run itself, so
 * a broken run fails the calling test even if the caller looks only at the parsed lines. File and
 * tree hashes both end in HashBytes, so their digests compare directly. Function pointers taken
 * from an Unpacker are valid only while it lives.
 */
#include "support.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <openssl/evp.h>
#include <sstream>
#include <stdexcept>

namespace oxa::unptest {

namespace fs = std::filesystem;

WalkResult Walk(const std::string& args, const std::string& tmpBase, const std::string& setup) {
    WalkResult result;
    std::error_code ec;
    fs::create_directories(tmpBase, ec);
    // `setup` is pasted directly before the assignment, so it must end with its own separator;
    // `args` goes in unquoted, so callers quote any paths in it.
    const auto run = Shell(setup + "OXA_TMP=" + Quote(tmpBase) + " " + OXA_UNPWALK + " " + args +
                           " --show-delivery 2>&1");
    std::string line;
    std::istringstream lines(run.output);
    while (std::getline(lines, line)) {
        if (line.starts_with("OPEN 0")) {
            result.opened = 0;
            continue;
        }
        if (line.starts_with("END ")) {
            result.end = std::stoi(line.substr(4));
            continue;
        }
        std::istringstream fields(line);
        WalkLine w;
        // Output that does not begin with a number and three more fields, such as a message from
        // stderr, is skipped.
        if (!(fields >> w.code >> w.size >> w.hash >> w.delivery)) continue;
        // Only the one separating space is dropped, so "0 4 ab12 mem my file" gives the name "my
        // file" and a name's own leading spaces survive.
        if (fields.peek() == ' ') fields.get();
        std::getline(fields, w.name);
        result.lines.push_back(w);
    }
    result.status = run.status;
    // 0 after a whole walk, 1 after a failed open or a walk that ended early; anything else is
    // a crash, a kill or a run that never started, whatever the lines printed so far say.
    const bool finished = result.opened == 0 || result.end != 99;
    EXPECT_TRUE((run.status == 0 || run.status == 1) && finished)
        << "unpwalk " << args << ": exit status " << run.status << "\n"
        << run.output;
    return result;
}

std::string HashBytes(const void* data, std::size_t size) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
    unsigned int n = 0;
    EVP_Digest(data, size, md.data(), &n, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < n; ++i) {
        static constexpr char kDigits[] = "0123456789abcdef";
        // High nibble first, so the byte 0xA7 becomes "a7".
        hex += kDigits[md[i] >> 4];
        hex += kDigits[md[i] & 15];
    }
    return hex;
}

std::vector<std::byte> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> out(bytes.size());
    // An empty vector's data() may be null, which memcpy does not accept even for zero bytes.
    if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

std::string HashFile(const std::string& path) {
    const auto bytes = ReadAll(path);
    return HashBytes(bytes.data(), bytes.size());
}

std::map<std::string, std::string> HashTree(const std::string& folder) {
    std::map<std::string, std::string> hashes;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // is_regular_file follows links, so the second test is what keeps links to files out of
        // the map.
        if (!entry.is_regular_file() || entry.is_symlink()) continue;
        hashes[fs::relative(entry.path(), folder).string()] = HashFile(entry.path().string());
    }
    return hashes;
}

std::size_t CountFiles(const std::string& folder) {
    std::error_code ec;
    // The iterator below throws on a missing folder.
    if (!fs::exists(folder, ec)) return 0;
    std::size_t n = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) ++n;
    }
    return n;
}

Unpacker::Unpacker() {
    // RTLD_NOW makes unresolved functions fail here rather than at a first call.
    module = dlopen(OXA_DIST_DIR "/oxaunp1.so", RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) throw std::runtime_error(dlerror());
    memInit = reinterpret_cast<decltype(memInit)>(dlsym(module, "MemInit"));
    init = reinterpret_cast<decltype(init)>(dlsym(module, "Init"));
    probeTar = reinterpret_cast<decltype(probeTar)>(dlsym(module, "isTar"));
    probeWise = reinterpret_cast<decltype(probeWise)>(dlsym(module, "isWise"));
}

Unpacker::~Unpacker() {
    dlclose(module);
}

// The prefix "P" looks up "P_Open"; the result is null when the library has no such export.
OxaUnpOpen Unpacker::open(const std::string& p) const {
    return reinterpret_cast<OxaUnpOpen>(dlsym(module, (p + "_Open").c_str()));
}
OxaUnpGetItem Unpacker::first(const std::string& p) const {
    return reinterpret_cast<OxaUnpGetItem>(dlsym(module, (p + "_GetFirst").c_str()));
}
OxaUnpGetItem Unpacker::next(const std::string& p) const {
    return reinterpret_cast<OxaUnpGetItem>(dlsym(module, (p + "_GetNext").c_str()));
}
OxaUnpClose Unpacker::close(const std::string& p) const {
    return reinterpret_cast<OxaUnpClose>(dlsym(module, (p + "_Close").c_str()));
}

} // namespace oxa::unptest
