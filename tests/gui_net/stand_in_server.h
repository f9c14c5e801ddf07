// The update stand-in server (outside/update_server) in a scratch folder of its own, on
// 127.0.0.1 and a free port; ended with the object.
#pragma once

#include "../client/test_support.h"
#include "../gui_core/test_files.h"
#include "oxa/test/scratch_folder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace oxa::gui {

using oxa::test::ScratchFolder;
using test::ReadText;

// The stand-in server in a folder of its own; ended with the object.
class StandInServer {
  public:
    explicit StandInServer(std::vector<std::string> extra = {}) {
        std::filesystem::create_directories(root_ / "files");
        std::vector<std::string> argv = {"/usr/bin/python3", OXA_UPDATE_SERVER, "--root",
                                         root_.path(),       "--port-file",     root_ / "port"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        child_.emplace(argv);
        const bool up = oxa::test::WaitFor([&] { return std::filesystem::exists(root_ / "port"); });
        EXPECT_TRUE(up) << "the stand-in server did not start";
        port_ = std::stoi(ReadText(root_ / "port"));
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int port() const { return port_; }
    const ScratchFolder& root() const { return root_; }
    std::string Log() const { return ReadText(root_ / "requests.log"); }

  private:
    ScratchFolder root_{"gui-http-server"};
    std::optional<oxa::test::Child> child_;
    int port_ = 0;
};

} // namespace oxa::gui
