// Runs kvcmd as a user does: a product folder of its own per test (a copy of the program
// beside the stand-in engine), a fixture tree inside it, and the program's standard output,
// standard error and exit code collected.
#pragma once

#include "oxa/test/command.h"
#include "oxa/test/scratch_folder.h"

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace oxa::test {

namespace fs = std::filesystem;

inline void WriteFileText(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    WriteText(path, content);
}

// A product folder: kvcmd and (unless left out) the stand-in engine, a scratch folder for
// outputs, a data folder for the pending-deletion list, and the fixture tree under "tree".
class Product {
  public:
    explicit Product(bool withEngine = true) : scratch_("kvcmd"), root_(scratch_.path()) {
        fs::copy_file(std::string(OXA_DIST_DIR) + "/kvcmd", program());
        if (withEngine) fs::copy_file(TEST_ENGINE_PATH, root_ + "/oxamotor.so");
        fs::create_directories(root_ + "/scratch");
        fs::create_directories(root_ + "/services");
        fs::create_directories(tree());
    }
    Product(const Product&) = delete;
    Product& operator=(const Product&) = delete;

    const std::string& root() const { return root_; }
    std::string program() const { return root_ + "/kvcmd"; }
    std::string tree() const { return root_ + "/tree"; }
    std::string log() const { return root_ + "/kvcmd.log"; }
    std::string pendingList() const { return root_ + "/data/pending-deletions"; }
    // What the engine was asked for each file: "<action> <path>" lines (see stand_in_engine.cpp).
    std::string engineActions() const { return root_ + "/engine-actions"; }
    std::string File(const std::string& relative, const std::string& content) const {
        const std::string path = tree() + "/" + relative;
        WriteFileText(path, content);
        return path;
    }

    std::map<std::string, std::string> Environment() const {
        return {{"OXA_TEST_ENGINE_ROOT", root_ + "/"},
                {"OXA_SERVICE_DIR", root_ + "/services"},
                {"OXA_REGISTRY_ROOT", root_ + "/data"},
                {"OXA_TEST_BOOT_ID", "test-boot"},
                {"OXA_TEST_ENGINE_ACTIONS", engineActions()}};
    }

    // kvcmd with `args`.
    CommandRun Run(const std::vector<std::string>& args,
                   std::map<std::string, std::string> extraEnv = {}) const {
        std::vector<std::string> argv{program()};
        argv.insert(argv.end(), args.begin(), args.end());
        auto env = Environment();
        env.insert(extraEnv.begin(), extraEnv.end());
        return oxa::test::Run({.argv = argv, .environment = env});
    }

    // kvcmd on a terminal: through script(1), with the terminal `columns` wide.
    CommandRun RunOnTerminal(const std::vector<std::string>& args, int columns = 100) const {
        std::string command = "stty cols ";
        command += std::to_string(columns);
        command += "; ";
        command += ShellQuote(program());
        for (const auto& arg : args) {
            command += ' ';
            command += ShellQuote(arg);
        }
        return oxa::test::Run(
            {.argv = {"script", "-qec", command, "/dev/null"}, .environment = Environment()});
    }

  private:
    ScratchFolder scratch_;
    std::string root_;
};

// The elapsed time made fixed, so that whole outputs can be compared.
inline std::string WithoutTimes(const std::string& text) {
    static const std::regex elapsed("Elapsed time: +[0-9]+:[0-9]{2}:[0-9]{2}");
    static const std::regex started("Started [^\n]*");
    return std::regex_replace(std::regex_replace(text, elapsed, "Elapsed time: T"), started,
                              "Started T");
}

} // namespace oxa::test
