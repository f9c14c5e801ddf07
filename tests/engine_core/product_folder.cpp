#include "product_folder.h"

#include "oxa/test/scoped_environment.h"

#include <filesystem>
#include <sstream>

namespace oxa::engine::test {

namespace fs = std::filesystem;

ProductCopy::ProductCopy() : scratch_("oxa-engine-product"), folder_(scratch_.path() + "/") {
    for (const auto& entry : fs::directory_iterator(OXA_DIST_DIR)) {
        const auto extension = entry.path().extension();
        if (entry.is_regular_file() && (extension == ".so" || extension == ".avl"))
            fs::copy_file(entry.path(), folder_ + entry.path().filename().string());
    }
    fs::create_directory(folder_ + "BASES");
}

void ProductCopy::Replace(const std::string& name, const std::string& source) const {
    fs::copy_file(source, folder_ + name, fs::copy_options::overwrite_existing);
}

void ProductCopy::Remove(const std::string& name) const {
    fs::remove(folder_ + name);
}

ProbeRun RunProbe(const std::vector<std::string>& arguments,
                  const std::map<std::string, std::string>& environment) {
    const oxa::test::ScopedEnvironment scoped(environment); // for the child only
    std::vector<std::string> argv{OXAPROBE_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto output = platform::RunProgram(argv);
    ProbeRun run;
    if (!output) return run;
    run.exitCode = output->exitCode;
    std::istringstream lines(output->out);
    for (std::string line; std::getline(lines, line);)
        run.lines.push_back(line);
    return run;
}

std::string Variant(const std::string& name) {
    return std::string(OXA_ENGINE_VARIANTS) + "/" + name;
}

} // namespace oxa::engine::test
