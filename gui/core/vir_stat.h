// How often each detection name was found infected in one scan, in the order of first
// appearance, for the statistics sent at the end of the scan. Names compare exactly.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace oxa::gui {

struct VirStat {
    std::string name;
    std::int32_t count = 0;
    bool operator==(const VirStat&) const = default;
};

// The shared list of the running scan. Rows add to it while the end of a previous scan may be
// taking its own list away, so every call takes the lock.
class VirStatList {
  public:
    void Clear();
    void Add(std::string_view name);
    // The whole list, leaving this one empty: the sender owns what it was handed.
    std::vector<VirStat> HandOver();
    std::vector<VirStat> Snapshot() const;

  private:
    mutable std::mutex mutex_;
    std::vector<VirStat> entries_;
};

} // namespace oxa::gui
