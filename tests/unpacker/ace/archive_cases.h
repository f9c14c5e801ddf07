// The archives every ACE test shares: each is checked against unace once
// (unace_check_test.cpp), and the reader must give the same bytes.
#pragma once

#include "ace_writer.h"

#include <string>
#include <vector>

namespace oxa::acetest {

struct ArchiveCase {
    std::string name;
    std::vector<Entry> entries;
    ArchiveOptions options;
};

std::vector<ArchiveCase> Cases();

Entry Lz(std::string name, Bytes data);

} // namespace oxa::acetest
