/*
 * Records what each variable held before overwriting it, then walks the records backwards at
 * destruction, setting old values again and unsetting names that had none.
 */
#include "oxa/test/scoped_environment.h"

#include <cstdlib>

namespace oxa::test {

ScopedEnvironment::ScopedEnvironment(const std::map<std::string, std::string>& variables) {
    for (const auto& [name, value] : variables) {
        const char* before = std::getenv(name.c_str());
        // Copied into a string first, since setenv may invalidate the pointer getenv gave.
        saved_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second)
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            ::unsetenv(it->first.c_str());
    }
}

} // namespace oxa::test
