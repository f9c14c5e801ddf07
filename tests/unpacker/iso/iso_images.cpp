/*
 * Makes source trees and disc images for the tests, wraps plain images in other sector layouts,
 * and reduces extracted files to maps of name to content hash. ItemHashes does this for the reader
 * under test and PeerHashes for 7z, with the same case folding, so the two maps can be compared.
 * SweepDamage instead walks many damaged copies of one image and checks how each walk ends, not
 * what it yields.
 */
#include "iso_images.h"

#include "iso/iso_reader.h"
#include "mutation.h"
#include "oxa/platform/text.h"

#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>

namespace oxa::isotest {

using unptest::Quote;
using unptest::Shell;

void MakeTree(const std::string& folder) {
    RunIn(folder, "mkdir -p src/dir/sub && head -c 50000 /dev/urandom > src/a.bin && "
                  "seq 1 3000 > src/b.txt && echo inner > src/dir/sub/c.txt && : > src/empty && "
                  "head -c 300000 /dev/urandom > src/dir/big.bin");
}

// The parentheses make the cd and the redirection cover the whole command, even one with several
// steps. A failure is recorded here and also answered, so a caller can stop on it.
bool RunIn(const std::string& folder, const std::string& command) {
    const auto run = Shell("cd " + Quote(folder) + " && (" + command + ") 2>&1");
    EXPECT_EQ(run.status, 0) << command << "\n" << run.output;
    return run.status == 0;
}

Bytes RawImage(std::span<const std::byte> plain, std::size_t pregap) {
    constexpr std::size_t kRaw = 2352;
    // Rounded up: 5,000 bytes take 3 sectors, the last one filled up with zeros.
    const std::size_t sectors = (plain.size() + 2047) / 2048;
    Bytes raw((pregap + sectors) * kRaw, std::byte{0});
    for (std::size_t i = 0; i < pregap + sectors; ++i) {
        std::byte* s = raw.data() + i * kRaw;
        std::fill(s + 1, s + 11, std::byte{0xFF}); // sync: 00, ten FF, 00
        // 75 frames a second, 4,500 a minute. Pregap sectors count too: sector 150 gets 0, 2, 0.
        s[12] = static_cast<std::byte>(i / 4500);  // address (minutes, seconds, frame)
        s[13] = static_cast<std::byte>(i / 75 % 60);
        s[14] = static_cast<std::byte>(i % 75);
        s[15] = std::byte{1}; // Mode 1
        // Pregap sectors keep their sync and address but carry zeros as data.
        if (i < pregap) continue;
        const std::size_t from = (i - pregap) * 2048;
        std::copy_n(plain.begin() + static_cast<std::ptrdiff_t>(from),
                    std::min<std::size_t>(2048, plain.size() - from), s + 16);
    }
    return raw;
}

Bytes WithHeader(std::span<const std::byte> image, std::size_t header) {
    Bytes out(header, std::byte{0xAA});
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

namespace {

std::string Folded(std::string name, bool fold) {
    if (fold)
        std::ranges::transform(name, name.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

} // namespace

std::map<std::string, std::string> ItemHashes(const unp::kit::WalkOutcome& walk, bool fold) {
    std::map<std::string, std::string> out;
    for (const auto* item : walk.Delivered()) {
        std::string name = platform::Utf16ToUtf8(item->name);
        std::ranges::replace(name, '\\', '/');
        // Names that become equal after folding share one entry, and the last item wins.
        out[Folded(name, fold)] = unptest::HashBytes(item->bytes.data(), item->bytes.size());
    }
    return out;
}

std::map<std::string, std::string> PeerHashes(const std::string& image, bool fold) {
    unptest::ScratchDir out;
    const auto run = Shell("7z x -y -o" + Quote(out.path()) + " " + Quote(image) + " 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string emptyHash = unptest::HashBytes("", 0);
    std::map<std::string, std::string> hashes;
    for (const auto& [name, hash] : unptest::HashTree(out.path()))
        if (hash != emptyHash) hashes[Folded(name, fold)] = hash;
    return hashes;
}

void SweepDamage(const Bytes& image, std::size_t from, std::size_t length, std::size_t count,
                 const std::string& tempFolder) {
    // from is clamped first so that the subtraction below cannot wrap around.
    from = std::min(from, image.size());
    length = std::min(length, image.size() - from);
    const auto window = std::span(image).subspan(from, length);
    unp::kit::ForEachMutation(
        window, count,
        [&](const unp::kit::Mutation& m) {
            // Only the window is mutated; the bytes before and after it are copied unchanged.
            Bytes damaged(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(from));
            damaged.insert(damaged.end(), m.bytes.begin(), m.bytes.end());
            damaged.insert(damaged.end(),
                           image.begin() + static_cast<std::ptrdiff_t>(from + length), image.end());
            unp::kit::WalkOptions options;
            options.maxItemSize = 1 << 20;
            options.maxCalls = 64;
            options.tempFolder = tempFolder;
            options.delivery =
                m.number % 2 ? unp::kit::Delivery::Files : unp::kit::Delivery::Buffers;
            const unp::kit::WalkOutcome walk = unp::kit::Walk(&unp::OpenIso, damaged, options);
            EXPECT_EQ(walk.exceptions, 0) << m.number << ": " << m.what;
            EXPECT_EQ(walk.leftovers, 0u) << m.number << ": " << m.what;
            EXPECT_FALSE(walk.ranOut) << m.number << ": " << m.what;
        },
        0);
}

} // namespace oxa::isotest
