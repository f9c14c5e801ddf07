// oxaguiset defaults FOLDER
//   Writes KVFree.INI into FOLDER with the default update, scan and program settings.
#include "core/settings.h"

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
    if (argc != 3 || std::string_view(argv[1]) != "defaults") {
        std::fprintf(stderr, "usage: oxaguiset defaults FOLDER\n");
        return 2;
    }
    const oxa::gui::SettingsFile file{argv[2]};
    for (auto status : {file.SaveUpdateParams(oxa::gui::UpdateParams{}),
                        file.SaveScanParams(oxa::gui::DefaultScanParams()),
                        file.SaveProgramOptions(oxa::gui::ProgramOptions{})}) {
        if (!status) {
            std::fprintf(stderr, "oxaguiset: %s\n", status.error().message.c_str());
            return 1;
        }
    }
    std::printf("%s\n", file.path().c_str());
    return 0;
}
