// Runs kvcmd as a user does: a product folder of its own per test (a copy of the program
// beside the stand-in engine), a fixture tree inside it, and the program's standard output,
// standard error and exit code collected from files.
#pragma once

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace oxa::test {

namespace fs = std::filesystem;

struct RunOutput {
    int exitCode = -1; // -1: ended through a signal
    std::string out;
    std::string err;
};

inline std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFileText(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Starts argv[0] with `env` added to this process's environment; standard input is /dev/null,
// standard output goes to `outPath` and standard error to `errPath` (the same file when equal).
inline pid_t Spawn(const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& env, const std::string& outPath,
                   const std::string& errPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    if (errPath == outPath)
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!env.contains(entry.substr(0, entry.find('=')))) environment.push_back(entry);
    }
    for (const auto& [name, value] : env)
        environment.push_back(name + "=" + value);
    std::vector<char*> args, envp;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

// Runs argv[0] with `env` added to this process's environment; standard input is /dev/null.
inline RunOutput RunWithOutput(const std::vector<std::string>& argv,
                               const std::map<std::string, std::string>& env,
                               const std::string& scratch) {
    const std::string outPath = scratch + "/stdout", errPath = scratch + "/stderr";
    const pid_t pid = Spawn(argv, env, outPath, errPath);
    int status = 0;
    waitpid(pid, &status, 0);
    RunOutput output;
    output.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    output.out = ReadFileText(outPath);
    output.err = ReadFileText(errPath);
    return output;
}

// A product folder: kvcmd and (unless left out) the stand-in engine, a scratch folder for
// outputs, a data folder for the pending-deletion list, and the fixture tree under "tree".
class Product {
  public:
    explicit Product(bool withEngine = true) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/kvcmd-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        fs::copy_file(std::string(OXA_DIST_DIR) + "/kvcmd", program());
        if (withEngine) fs::copy_file(TEST_ENGINE_PATH, root_ + "/oxamotor.so");
        fs::create_directories(root_ + "/scratch");
        fs::create_directories(root_ + "/services");
        fs::create_directories(tree());
    }
    ~Product() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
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

    // kvcmd with `args`, output redirected to files.
    RunOutput Run(const std::vector<std::string>& args,
                  std::map<std::string, std::string> extraEnv = {}) const {
        std::vector<std::string> argv{program()};
        argv.insert(argv.end(), args.begin(), args.end());
        auto env = Environment();
        env.insert(extraEnv.begin(), extraEnv.end());
        return RunWithOutput(argv, env, root_ + "/scratch");
    }

    // kvcmd on a terminal: through script(1), with the terminal `columns` wide.
    RunOutput RunOnTerminal(const std::vector<std::string>& args, int columns = 100) const {
        std::string command = "stty cols ";
        command += std::to_string(columns);
        command += "; ";
        command += Quote(program());
        for (const auto& arg : args) {
            command += ' ';
            command += Quote(arg);
        }
        return RunWithOutput({"script", "-qec", command, "/dev/null"}, Environment(),
                             root_ + "/scratch");
    }

  private:
    static std::string Quote(const std::string& s) {
        std::string quoted = "'";
        for (const char c : s)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    }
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
