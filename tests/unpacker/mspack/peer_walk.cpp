/*
 * Reduces both sides of a comparison to the same shape, a map from item name to content hash, so
 * that a test can compare a walk with a peer tool's output by plain equality. One side comes from
 * the items a walk delivered, the other from the files found below a folder. The mode table and
 * its conversion supply the options for such a walk.
 */
#include "peer_walk.h"

#include "oxa/platform/text.h"

#include <fstream>

namespace oxa::unptest {

const Mode kModes[6] = {
    {"memory_buffers", false, unp::kit::Delivery::Buffers, false},
    {"memory_files", false, unp::kit::Delivery::Files, false},
    {"file_buffers", true, unp::kit::Delivery::Buffers, false},
    {"file_files", true, unp::kit::Delivery::Files, false},
    {"stingy_memory", false, unp::kit::Delivery::Buffers, true},
    {"stingy_file", true, unp::kit::Delivery::Files, true},
};

unp::kit::WalkOptions OptionsFor(const Mode& mode) {
    unp::kit::WalkOptions options;
    options.fromFile = mode.fromFile;
    options.delivery = mode.delivery;
    options.stingy = mode.stingy;
    return options;
}

std::map<std::string, std::string> Delivered(const unp::kit::WalkOutcome& walk) {
    std::map<std::string, std::string> items;
    for (const auto* item : walk.Delivered()) {
        std::string name = platform::Utf16ToUtf8(item->name);
        for (char& c : name) {
            if (c == '\\') c = '/';
        }
        // A name delivered twice keeps only its last hash.
        items[name] = HashBytes(item->bytes.data(), item->bytes.size());
    }
    return items;
}

std::map<std::string, std::string> PeerTree(const std::string& folder,
                                            const std::function<bool(const std::string&)>& keep) {
    std::map<std::string, std::string> items;
    for (const auto& [path, hash] : HashTree(folder)) {
        // The hash of zero bytes identifies empty files, which drop out before keep is asked.
        if (hash != HashBytes("", 0) && keep(path)) items[path] = hash;
    }
    return items;
}

void WriteFile(const std::string& path, std::span<const std::byte> bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

} // namespace oxa::unptest
