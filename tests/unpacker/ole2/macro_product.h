// The end-to-end macro tests' product: build/dist copied into a scratch folder with one more
// base holding a macro record, and kvcmd run from that copy as a user runs it.
#pragma once

#include "oxa/test/command.h"
#include "oxa/test/scratch_folder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace oxa::oletest {

class MacroProduct {
  public:
    // The record `name` matches macro text holding `marker` (bases/README.md).
    MacroProduct(std::string name, std::string marker)
        : name_(std::move(name)), marker_(std::move(marker)) {}

    // Copies the product and compiles the base; call from SetUp (a failure fails the test).
    void Make() const {
        namespace fs = std::filesystem;
        fs::create_directories(product() + "/BASES");
        for (const auto& entry : fs::directory_iterator(OXA_DIST_DIR))
            if (entry.is_regular_file())
                fs::copy_file(entry.path(), product() + "/" + entry.path().filename().string());
        for (const auto& entry : fs::directory_iterator(std::string(OXA_DIST_DIR) + "/BASES"))
            fs::copy_file(entry.path(), product() + "/BASES/" + entry.path().filename().string());
        scratch_.File("macro.src", "macro " + name_ + " " + marker_ + "\n");
        const test::CommandRun compiled =
            test::RunTool({OXABASE_PATH, "compile", scratch_ / "macro.src", "-o",
                           product() + "/BASES/macro.avb"});
        ASSERT_EQ(compiled.status, 0) << compiled.output << compiled.errors;
        scratch_.Folder("tree");
    }
    // kvcmd's output and errors, with `args` as words of the command line.
    std::string Kvcmd(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{product() + "/kvcmd"};
        argv.insert(argv.end(), args.begin(), args.end());
        return test::Run({.argv = argv,
                          .environment = {{"OXA_REGISTRY_ROOT", scratch_ / "data"},
                                          {"OXA_TMP", scratch_.path()}},
                          .errorsToOutput = true})
            .output;
    }

    const test::ScratchFolder& scratch() const { return scratch_; }
    std::string product() const { return scratch_ / "product"; }
    std::string tree() const { return scratch_ / "tree"; }

  private:
    test::ScratchFolder scratch_{"oxa-macro-product"};
    std::string name_, marker_;
};

} // namespace oxa::oletest
