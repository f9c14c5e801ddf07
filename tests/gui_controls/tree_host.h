// Temporary folders posing as mounted volumes for the drive tree, with failures on demand.
#pragma once

#include "controls/file_tree.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace oxa::gui::test {

class ScratchVolumesHost : public SystemFileTreeHost {
  public:
    std::vector<platform::Volume> volumes;
    std::set<std::string> gone;                // mount points that answer "not ready"
    std::map<std::string, int> changeFailures; // folder -> errno of a failed change
    std::vector<std::string> listed;           // folders asked for their sub-folders
    std::string current = "/";                 // the pretend current folder

    platform::Result<std::vector<platform::Volume>> Volumes() override { return volumes; }
    platform::Result<std::vector<std::string>> Subfolders(const std::string& folder) override {
        listed.push_back(folder);
        return SystemFileTreeHost::Subfolders(folder);
    }
    bool VolumeReady(const std::string& mountPoint) override {
        return !gone.contains(mountPoint) && SystemFileTreeHost::VolumeReady(mountPoint);
    }
    platform::Result<std::string> CurrentFolder() override { return current; }
    platform::Status ChangeCurrentFolder(const std::string& folder) override {
        if (auto it = changeFailures.find(folder); it != changeFailures.end())
            return std::unexpected(platform::Error{it->second, "change " + folder});
        if (!platform::VolumeReady(folder))
            return std::unexpected(platform::Error{2, "change " + folder});
        current = folder;
        return {};
    }
};

} // namespace oxa::gui::test
