// What the mspack tests share: walk modes, the items a walk delivered by name and hash, and
// the items a peer tool extracted into a folder.
#pragma once

#include "../support.h"
#include "walk.h"

#include <functional>
#include <map>
#include <string>

namespace oxa::unptest {

struct Mode {
    const char* name;
    bool fromFile;
    unp::kit::Delivery delivery;
    bool stingy;
};
// Memory and file input, buffer and file delivery, and the stingy input.
extern const Mode kModes[6];
unp::kit::WalkOptions OptionsFor(const Mode& mode);

// Delivered items: name (backslashes as slashes) to SHA-256.
std::map<std::string, std::string> Delivered(const unp::kit::WalkOutcome& walk);

// Non-empty files below `folder` whose relative path `keep` accepts, to SHA-256.
std::map<std::string, std::string> PeerTree(
    const std::string& folder,
    const std::function<bool(const std::string&)>& keep = [](const std::string&) { return true; });

void WriteFile(const std::string& path, std::span<const std::byte> bytes);

} // namespace oxa::unptest
