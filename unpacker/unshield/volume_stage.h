// The files libunshield reads, laid out where only we can change them. libunshield opens a
// cabinet by name pattern ("<prefix><n>.hdr", "<prefix><n>.cab" beside the given file), reads
// the header file whole and trusts it. The stage, in the process's temporary folder, holds:
//   <stage>1.hdr  a private copy of the header, checked first (header_check.h), so that
//                 libunshield parses exactly the bytes that passed;
//   <stage>N.cab  links to the volumes, each a file we opened for scanning (regular files
//                 only) and hold open, reached through /proc/self/fd.
// The stage's own name has no digit, dot or '%', so libunshield's pattern over it is sound
// whatever the scanned file is called. Everything is removed when the stage goes.
#pragma once

#include "oxa/platform/file.h"
#include "oxa/platform/tempdir.h"
#include "unshield/header_check.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oxa::unp::unshield {

class VolumeStage {
  public:
    // The stage, in `folder`, for the cabinet set that `path` belongs to; nothing, with the
    // reason in `why`, when its header is missing or fails the check, or the stage cannot be
    // made.
    static std::unique_ptr<VolumeStage> Make(const std::string& path, const std::string& folder,
                                             std::string* why);
    ~VolumeStage();
    VolumeStage(const VolumeStage&) = delete;
    VolumeStage& operator=(const VolumeStage&) = delete;

    // The name to hand unshield_open.
    [[nodiscard]] const std::string& header() const { return header_->path(); }
    [[nodiscard]] const CheckedHeader& facts() const { return facts_; }

  private:
    VolumeStage() = default;
    std::optional<platform::TempFile> header_;
    CheckedHeader facts_;
    std::vector<platform::File> volumes_;
    std::vector<std::string> links_;
};

} // namespace oxa::unp::unshield
