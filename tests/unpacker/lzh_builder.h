// Builds LZH archives field by field: Debian has no tool that writes them (lhasa only
// reads), so the test makes stored (-lh0-) members with level-0 headers itself.
#pragma once

#include <string>
#include <vector>

namespace oxa::unptest {

struct LzhMember {
    std::string name;
    std::string data;
};

std::string BuildLzh(const std::vector<LzhMember>& members);

} // namespace oxa::unptest
