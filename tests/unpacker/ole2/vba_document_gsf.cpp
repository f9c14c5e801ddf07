// MakeWithGsf (vba_document.h): a tree written as files and made into a compound file by
// `gsf createole`. Apart from the builders so that users without the shell helpers
// (support.cpp) can link them.
#include "support.h"
#include "vba_document.h"

#include <fstream>

namespace oxa::oletest {

std::string MakeWithGsf(const Node& root, const std::string& folder, const std::string& out) {
    std::vector<std::string> top;
    std::vector<std::pair<std::string, const Node*>> pending;
    for (const Node& child : root.children) {
        top.push_back(child.name);
        pending.emplace_back(folder + "/" + child.name, &child);
    }
    if (unptest::Shell("mkdir -p " + unptest::Quote(folder)).status != 0) return "mkdir failed";
    while (!pending.empty()) {
        const auto [path, node] = pending.back();
        pending.pop_back();
        if (node->storage) {
            if (unptest::Shell("mkdir -p " + unptest::Quote(path)).status != 0)
                return "mkdir failed";
            for (const Node& child : node->children)
                pending.emplace_back(path + "/" + child.name, &child);
            continue;
        }
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(node->data.data()),
                   static_cast<std::streamsize>(node->data.size()));
    }
    std::string command =
        "cd " + unptest::Quote(folder) + " && gsf createole " + unptest::Quote(out);
    for (const std::string& name : top)
        command += " " + unptest::Quote(name);
    const auto made = unptest::Shell(command + " 2>&1");
    return made.status == 0 ? std::string() : made.output;
}

} // namespace oxa::oletest
