// The memory library's OXA_TEST_* controls. They are read when the library is loaded, so
// each case runs its checks in a fresh copy of this program started with the variable set
// (GoogleTest's re-executing death-test style), which exits 0 when every check held.
#include "oxa/oxamm.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
    ~ScopedEnv() { unsetenv(name_.c_str()); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
};

// Runs `checks` in a fresh process that sees name=value at load.
#define EXPECT_UNDER_CONTROL(name, value, checks)                                                  \
    do {                                                                                           \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                            \
        ScopedEnv env(name, value);                                                                \
        EXPECT_EXIT(                                                                               \
            {                                                                                      \
                checks();                                                                          \
                std::exit(::testing::Test::HasFailure() ? 1 : 0);                                  \
            },                                                                                     \
            ::testing::ExitedWithCode(0), "");                                                     \
    } while (false)

int32_t Take(int32_t owner, uint32_t size, void** block) {
    return AllocateMemory(owner, block, size);
}

void FailNthChecks() {
    void* a = nullptr;
    void* b = nullptr;
    void* c = nullptr;
    void* d = nullptr;
    EXPECT_EQ(Take(1, 10, &a), OXAMM_OK);
    EXPECT_EQ(ArcAllocateMemory(1, &b, 10), OXAMM_OK);
    EXPECT_EQ(Take(1, 10, &c), OXAMM_E_NO_MEMORY) << "third request";
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(Take(1, 10, &d), OXAMM_OK) << "only the third fails";
    FreeMemory(1, a);
    ArcFreeMemory(1, b);
    FreeMemory(1, d);
    EXPECT_EQ(OxaMMTestOwnerBytes(1), 0u);
}

void FailOwnerChecks() {
    void* block = nullptr;
    EXPECT_EQ(Take(5, 10, &block), OXAMM_E_NO_MEMORY);
    EXPECT_EQ(ArcAllocateMemory(5, &block, 10), OXAMM_E_NO_MEMORY);
    EXPECT_EQ(ReAllocateMemory(5, &block, 10), OXAMM_E_NO_MEMORY);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(Take(4, 10, &block), OXAMM_OK);
    FreeMemory(4, block);
}

void ItemCapChecks() {
    void* item = nullptr;
    void* plain = nullptr;
    EXPECT_EQ(ArcAllocateMemory(2, &item, 1001), OXAMM_E_NO_MEMORY);
    EXPECT_EQ(ArcAllocateMemory(2, &item, 1000), OXAMM_OK);
    EXPECT_EQ(ArcReAllocateMemory(2, &item, 1001), OXAMM_E_NO_MEMORY);
    EXPECT_EQ(GetMemorySize(2, item), 1000u) << "a refused reallocation keeps the block";
    EXPECT_EQ(Take(2, 5000, &plain), OXAMM_OK) << "plain blocks are not item buffers";
    ArcFreeMemory(2, item);
    FreeMemory(2, plain);
}

void ItemLiveChecks() {
    void* items[3] = {};
    EXPECT_EQ(ArcAllocateMemory(3, &items[0], 1), OXAMM_OK);
    EXPECT_EQ(ArcAllocateMemory(3, &items[1], 1), OXAMM_OK);
    EXPECT_EQ(ArcAllocateMemory(3, &items[2], 1), OXAMM_E_NO_MEMORY);
    EXPECT_EQ(ArcAllocateMemory(4, &items[2], 1), OXAMM_OK) << "the cap is per owner";
    ArcFreeMemory(4, items[2]);
    ArcFreeMemory(3, items[0]);
    EXPECT_EQ(ArcAllocateMemory(3, &items[0], 1), OXAMM_OK) << "room again after a release";
    ArcFreeMemory(3, items[0]);
    ArcFreeMemory(3, items[1]);
}

void OwnerCapChecks() {
    void* a = nullptr;
    void* b = nullptr;
    EXPECT_EQ(Take(6, 4000, &a), OXAMM_OK);
    EXPECT_EQ(Take(6, 97, &b), OXAMM_E_NO_MEMORY);
    EXPECT_EQ(Take(6, 96, &b), OXAMM_OK) << "exactly the cap is allowed";
    FreeMemory(6, b);
    EXPECT_EQ(Take(7, 4096, &b), OXAMM_OK) << "other owners have their own budget";
    FreeMemory(7, b);
    FreeMemory(6, a);
    EXPECT_EQ(Take(6, 4096, &a), OXAMM_OK);
    FreeMemory(6, a);
}

void MalformedValueChecks() {
    void* block = nullptr;
    EXPECT_EQ(Take(1, 10, &block), OXAMM_OK) << "a malformed control is off";
    FreeMemory(1, block);
}

TEST(OxaMMControls, FailNthFailsExactlyThatRequest) {
    EXPECT_UNDER_CONTROL("OXA_TEST_MM_FAIL_NTH", "3", FailNthChecks);
}

TEST(OxaMMControls, FailOwnerFailsEveryRequestOfThatOwner) {
    EXPECT_UNDER_CONTROL("OXA_TEST_MM_FAIL_OWNER", "5", FailOwnerChecks);
}

TEST(OxaMMControls, ItemCapBoundsEachItemBuffer) {
    EXPECT_UNDER_CONTROL("OXA_TEST_MM_ITEM_CAP", "1000", ItemCapChecks);
}

TEST(OxaMMControls, ItemLiveBoundsItemBuffersPerOwner) {
    EXPECT_UNDER_CONTROL("OXA_TEST_MM_ITEM_LIVE", "2", ItemLiveChecks);
}

TEST(OxaMMControls, OwnerCapBoundsLiveBytesPerOwner) {
    EXPECT_UNDER_CONTROL("OXA_TEST_MM_OWNER_CAP", "4096", OwnerCapChecks);
}

TEST(OxaMMControls, MalformedValueLeavesControlOff) {
    EXPECT_UNDER_CONTROL("OXA_TEST_MM_FAIL_NTH", "1x", MalformedValueChecks);
}

} // namespace
