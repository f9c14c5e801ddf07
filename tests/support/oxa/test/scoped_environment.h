// Environment variables set for as long as the object lives; each gets its earlier value (or
// its absence) back at the end, so the next test of the same process starts from the same
// environment.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace oxa::test {

class ScopedEnvironment {
  public:
    explicit ScopedEnvironment(const std::map<std::string, std::string>& variables);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace oxa::test
