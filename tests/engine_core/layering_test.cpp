// The engine's folders keep to their layers: a scan-method folder (and every other folder
// under engine/ but core/) includes only the core's method-facing headers, the ones
// scan_context.h names; everything else in core/ is private to it.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Keep in step with the list at the head of engine/core/scan_context.h.
const std::set<std::string> kMethodFacing = {
    "scan_context.h",     "scanners.h",     "child_object.h", "request_budget.h",
    "recursion_limits.h", "outside_call.h", "text_helpers.h"};

std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(EngineLayering, OnlyTheCoreIncludesItsPrivateHeaders) {
    const fs::path engine = fs::path(OXA_SOURCE_DIR) / "engine";
    const fs::path core = engine / "core";
    std::set<std::string> coreHeaders;
    for (const auto& entry : fs::directory_iterator(core))
        if (entry.path().extension() == ".h") coreHeaders.insert(entry.path().filename());
    ASSERT_TRUE(coreHeaders.contains("dispatcher.h")); // the walk below sees the real tree
    for (const std::string& name : kMethodFacing)
        EXPECT_TRUE(coreHeaders.contains(name)) << name << " is listed but not in core/";

    const std::regex include(R"re(#\s*include\s*"(?:core/)?([^"/]+)")re");
    std::string offenders;
    std::size_t sources = 0;
    for (const auto& entry : fs::recursive_directory_iterator(engine)) {
        const fs::path& path = entry.path();
        if (!entry.is_regular_file() || path.string().starts_with(core.string() + "/")) continue;
        if (path.extension() != ".h" && path.extension() != ".cpp") continue;
        ++sources;
        const std::string text = Contents(path);
        // A header of the file's own folder may share a name with one of core/'s.
        const fs::path folder = path.parent_path();
        for (std::sregex_iterator it(text.begin(), text.end(), include), end; it != end; ++it) {
            const std::string header = (*it)[1];
            if (!coreHeaders.contains(header) || kMethodFacing.contains(header)) continue;
            if (fs::exists(folder / header)) continue;
            offenders += fs::relative(path, engine).string() + " includes " + header + "\n";
        }
    }
    EXPECT_GT(sources, 50u);
    EXPECT_EQ(offenders, "");
}

} // namespace
