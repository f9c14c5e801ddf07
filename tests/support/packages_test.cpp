// Every package deps/packages.txt lists is installed: a broken install fails here, naming the
// package, rather than letting the tests that need it pass for want of it.
#include "oxa/test/command.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace oxa::test {
namespace {

std::vector<std::string> ListedPackages() {
    std::vector<std::string> packages;
    std::ifstream list(std::string(OXA_SOURCE_DIR) + "/deps/packages.txt");
    for (std::string line; std::getline(list, line);) {
        const std::string name = line.substr(0, line.find_first_of(" \t#"));
        if (!name.empty()) packages.push_back(name);
    }
    return packages;
}

TEST(DepsPackages, EveryListedPackageIsInstalled) {
    const std::vector<std::string> packages = ListedPackages();
    ASSERT_GT(packages.size(), 20u) << "deps/packages.txt not read";
    for (const std::string& package : packages) {
        const ToolRun query = RunTool({"dpkg-query", "-W", "-f=${db:Status-Abbrev}", package});
        EXPECT_TRUE(query.status == 0 && query.output.starts_with("ii"))
            << package << " is listed in deps/packages.txt but not installed "
            << "(scripts/install-deps.sh --with-tests)";
    }
}

} // namespace
} // namespace oxa::test
