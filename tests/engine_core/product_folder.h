// A private copy of the product folder (build/dist) for tests that change a piece of it, and
// a runner for oxaprobe.
#pragma once

#include "oxa/platform/process_run.h"
#include "oxa/test/scratch_folder.h"

#include <map>
#include <string>
#include <vector>

namespace oxa::engine::test {

class ProductCopy {
  public:
    // Copies the libraries and containers of build/dist; BASES/ starts empty.
    ProductCopy();
    ProductCopy(const ProductCopy&) = delete;
    ProductCopy& operator=(const ProductCopy&) = delete;

    const std::string& folder() const { return folder_; } // ends in '/'
    void Replace(const std::string& name, const std::string& source) const;
    void Remove(const std::string& name) const;

  private:
    oxa::test::ScratchFolder scratch_;
    std::string folder_;
};

// Runs oxaprobe with `arguments` and the extra environment; the output lines.
struct ProbeRun {
    int exitCode = -1;
    std::vector<std::string> lines;
};
ProbeRun RunProbe(const std::vector<std::string>& arguments,
                  const std::map<std::string, std::string>& environment = {});

// The folder a test-only variant was built into.
std::string Variant(const std::string& name);

} // namespace oxa::engine::test
