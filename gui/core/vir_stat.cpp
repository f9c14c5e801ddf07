#include "core/vir_stat.h"

#include <algorithm>

namespace oxa::gui {

void VirStatList::Clear() {
    const std::lock_guard lock(mutex_);
    entries_.clear();
}

void VirStatList::Add(std::string_view name) {
    const std::lock_guard lock(mutex_);
    const auto found = std::ranges::find(entries_, name, &VirStat::name);
    if (found != entries_.end()) {
        ++found->count;
    } else {
        entries_.push_back({std::string(name), 1});
    }
}

std::vector<VirStat> VirStatList::HandOver() {
    const std::lock_guard lock(mutex_);
    std::vector<VirStat> taken;
    taken.swap(entries_);
    return taken;
}

std::vector<VirStat> VirStatList::Snapshot() const {
    const std::lock_guard lock(mutex_);
    return entries_;
}

} // namespace oxa::gui
