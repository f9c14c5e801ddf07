// What a test needs from the machine: a tool, a file or a Python module that a Debian package
// provides. deps/packages.txt installs every package the tests use, so a missing one is a broken
// install and fails the test with its name; only a package the list does not hold may be
// skipped, with the reason printed.
//
//   OXA_REQUIRE(oxa::test::Tool("7z"));
//   OXA_REQUIRE(oxa::test::File("/usr/share/clamav-testfiles/clam.exe", "clamav-testfiles"));
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace oxa::test {

struct Requirement {
    enum class State { Present, Missing, NotListed } state = State::Present;
    std::string message; // what is missing, from which package
};

// A program in PATH; its package comes from a table in required.cpp (a tool not in the table
// fails, so that the table grows with the tests).
Requirement Tool(std::string_view tool);
Requirement File(std::string_view path, std::string_view package);
Requirement PythonModule(std::string_view module, std::string_view package);

} // namespace oxa::test

// Fails the test when a listed package is missing, skips it when the package is not listed.
#define OXA_REQUIRE(requirement)                                                                   \
    do {                                                                                           \
        const ::oxa::test::Requirement oxa_required = (requirement);                               \
        if (oxa_required.state == ::oxa::test::Requirement::State::Missing)                        \
            FAIL() << oxa_required.message;                                                        \
        if (oxa_required.state == ::oxa::test::Requirement::State::NotListed)                      \
            GTEST_SKIP() << oxa_required.message;                                                  \
    } while (false)
