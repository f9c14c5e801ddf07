/*
 * Checks a list that counts names in order of first appearance and is emptied when its counts are
 * handed over.
 */
#include "core/vir_stat.h"

#include <gtest/gtest.h>

namespace oxa::gui {
namespace {

TEST(VirStatList, CountsInOrderOfFirstAppearanceAndHandsOver) {
    VirStatList list;
    for (const char* name : {"EICAR", "Trojan.X", "EICAR", "eicar", "EICAR", "Trojan.X "})
        list.Add(name);
    // Names are compared exactly, so a different case or a trailing blank starts an entry of its
    // own.
    const std::vector<VirStat> expected = {
        {"EICAR", 3}, {"Trojan.X", 1}, {"eicar", 1}, {"Trojan.X ", 1}};
    EXPECT_EQ(list.Snapshot(), expected);
    EXPECT_EQ(list.HandOver(), expected);
    EXPECT_TRUE(list.Snapshot().empty());
    list.Add("New");
    EXPECT_EQ(list.HandOver(), (std::vector<VirStat>{{"New", 1}}));
    list.Add("Gone");
    list.Clear();
    EXPECT_TRUE(list.HandOver().empty());
}

} // namespace
} // namespace oxa::gui
