// The memory library stand-in: allocation, ownership, accounting, cache reuse, threads.
#include "oxa/oxamm.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <vector>

namespace {

bool AllZero(const void* block, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(block);
    return std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
}

TEST(OxaMM, AllocateGivesZeroFilledBlockChargedToOwner) {
    const uint64_t before = OxaMMTestOwnerBytes(7);
    void* block = nullptr;
    ASSERT_EQ(AllocateMemory(7, &block, 1000), OXAMM_OK);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(AllZero(block, 1000));
    EXPECT_EQ(GetMemorySize(7, block), 1000u);
    EXPECT_EQ(OxaMMTestOwnerBytes(7), before + 1000);
    EXPECT_EQ(OxaMMTestOwnerBlocks(7), 1u);
    FreeMemory(7, block);
    EXPECT_EQ(OxaMMTestOwnerBytes(7), before);
    EXPECT_EQ(OxaMMTestOwnerBlocks(7), 0u);
}

TEST(OxaMM, ZeroSizeGivesDistinctLiveBlocks) {
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ(AllocateMemory(3, &a, 0), OXAMM_OK);
    ASSERT_EQ(AllocateMemory(3, &b, 0), OXAMM_OK);
    EXPECT_NE(a, b);
    EXPECT_TRUE(IsOurHandle(3, a));
    EXPECT_EQ(OxaMMTestOwnerBlocks(3), 2u);
    FreeMemory(3, a);
    FreeMemory(3, b);
    EXPECT_EQ(OxaMMTestOwnerBlocks(3), 0u);
}

TEST(OxaMM, BadArgumentsAreRefusedAndLeaveTheReferenceAlone) {
    void* sentinel = &sentinel;
    void* block = sentinel;
    EXPECT_EQ(AllocateMemory(65, &block, 16), OXAMM_E_ARGUMENT);
    EXPECT_EQ(AllocateMemory(-2, &block, 16), OXAMM_E_ARGUMENT);
    EXPECT_EQ(ArcAllocateMemory(1000, &block, 16), OXAMM_E_ARGUMENT);
    EXPECT_EQ(block, sentinel);
    EXPECT_EQ(AllocateMemory(1, nullptr, 16), OXAMM_E_ARGUMENT);
    EXPECT_EQ(OxaMMTestOwnerBytes(65), 0u);
}

TEST(OxaMM, IsOurHandleIsExact) {
    void* block = nullptr;
    ASSERT_EQ(AllocateMemory(-1, &block, 64), OXAMM_OK);
    int local = 0;
    EXPECT_TRUE(IsOurHandle(-1, block));
    EXPECT_TRUE(IsOurHandle(5, block)) << "ownership is the library's, not the owner's";
    EXPECT_FALSE(IsOurHandle(-1, static_cast<char*>(block) + 1)) << "interior address";
    EXPECT_FALSE(IsOurHandle(-1, &local));
    EXPECT_FALSE(IsOurHandle(-1, nullptr));
    FreeMemory(-1, block);
    EXPECT_FALSE(IsOurHandle(-1, block)) << "released";
    EXPECT_EQ(GetMemorySize(-1, block), 0u);
}

TEST(OxaMM, ReleaseThroughAnotherOwnerChargesTheRealOne) {
    void* block = nullptr;
    ASSERT_EQ(AllocateMemory(9, &block, 300), OXAMM_OK);
    FreeMemory(10, block);
    EXPECT_EQ(OxaMMTestOwnerBytes(9), 0u);
    EXPECT_EQ(OxaMMTestOwnerBytes(10), 0u);
    EXPECT_FALSE(IsOurHandle(9, block));
}

TEST(OxaMM, ReleasingUnknownOrNullAddressesChangesNothing) {
    void* block = nullptr;
    ASSERT_EQ(AllocateMemory(2, &block, 128), OXAMM_OK);
    int local = 0;
    FreeMemory(2, &local);
    FreeMemory(2, nullptr);
    ArcFreeMemory(2, static_cast<char*>(block) + 8);
    EXPECT_TRUE(IsOurHandle(2, block));
    EXPECT_EQ(OxaMMTestOwnerBytes(2), 128u);
    FreeMemory(2, block);
    FreeMemory(2, block); // a second release of the same address is ignored
    EXPECT_EQ(OxaMMTestOwnerBytes(2), 0u);
}

// The engine's per-object records are allocated and released per object, so big blocks
// come back from the cache: they must be zero again however the last user left them.
TEST(OxaMM, CachedBlocksAreZeroFilledOnReuse) {
    constexpr uint32_t kRecord = 284'427;
    for (uint32_t second : {kRecord, kRecord - 1000u}) { // same page-rounded capacity
        void* first = nullptr;
        ASSERT_EQ(AllocateMemory(1, &first, kRecord), OXAMM_OK);
        std::memset(first, 0xAB, kRecord);
        FreeMemory(1, first);
        void* again = nullptr;
        ASSERT_EQ(AllocateMemory(1, &again, second), OXAMM_OK);
        EXPECT_EQ(again, first) << "the released block is reused";
        EXPECT_TRUE(AllZero(again, second));
        EXPECT_EQ(GetMemorySize(1, again), second);
        FreeMemory(1, again);
    }
    EXPECT_EQ(OxaMMTestOwnerBytes(1), 0u);
}

// Items of an archive come one after another in every size; a released item block serves the
// next item of about its size (up to the largest cached item block), so no fresh pages are
// touched per item.
TEST(OxaMM, ItemBlocksOfNearSizesAreReused) {
    for (uint32_t size : {100'000u, 1'000'000u, 20'000'000u}) {
        void* first = nullptr;
        ASSERT_EQ(ArcAllocateMemory(1, &first, size), OXAMM_OK);
        ArcFreeMemory(1, first);
        void* again = nullptr;
        ASSERT_EQ(ArcAllocateMemory(1, &again, size - size / 10), OXAMM_OK);
        EXPECT_EQ(again, first) << size;
        EXPECT_EQ(GetMemorySize(1, again), size - size / 10);
        ArcFreeMemory(1, again);
    }
    EXPECT_EQ(OxaMMTestOwnerBytes(1), 0u);
}

TEST(OxaMM, ReallocateKeepsContentsAndZeroesTheRest) {
    void* block = nullptr;
    ASSERT_EQ(ReAllocateMemory(4, &block, 10), OXAMM_OK) << "null reference allocates";
    std::memset(block, 0x5A, 10);
    ASSERT_EQ(ReAllocateMemory(4, &block, 100), OXAMM_OK);
    const auto* bytes = static_cast<const unsigned char*>(block);
    EXPECT_TRUE(std::all_of(bytes, bytes + 10, [](unsigned char b) { return b == 0x5A; }));
    EXPECT_TRUE(AllZero(bytes + 10, 90));
    ASSERT_EQ(ArcReAllocateMemory(4, &block, 4), OXAMM_OK);
    EXPECT_EQ(GetMemorySize(4, block), 4u);
    EXPECT_EQ(OxaMMTestOwnerBytes(4), 4u);
    EXPECT_EQ(OxaMMTestOwnerBlocks(4), 1u);

    int local = 0;
    void* foreign = &local;
    EXPECT_EQ(ReAllocateMemory(4, &foreign, 8), OXAMM_E_ARGUMENT);
    EXPECT_EQ(foreign, &local);
    ArcFreeMemory(4, block);
    EXPECT_EQ(OxaMMTestOwnerBytes(4), 0u);
}

TEST(OxaMM, RegistrationCountsOwnersZeroToSixtyFour) {
    const int32_t before = GetHandlesCount();
    EXPECT_TRUE(RegisterCopy(0));
    EXPECT_TRUE(RegisterCopy(64));
    EXPECT_TRUE(RegisterCopy(64)); // twice counts once
    EXPECT_FALSE(RegisterCopy(-1));
    EXPECT_FALSE(RegisterCopy(65));
    EXPECT_EQ(GetHandlesCount(), before + 2);

    void* block = nullptr;
    ASSERT_EQ(AllocateMemory(64, &block, 32), OXAMM_OK);
    UnregisterCopy(64);
    UnregisterCopy(0);
    EXPECT_EQ(GetHandlesCount(), before);
    EXPECT_TRUE(IsOurHandle(64, block)) << "unregistering does not pull blocks away";
    FreeMemory(64, block);
    EXPECT_EQ(OxaMMTestOwnerBytes(64), 0u);
    SaveFunctions(nullptr); // accepted and ignored
}

TEST(OxaMM, LibraryMappingIsNotAvailableYet) {
    const unsigned char image[4] = {0x7F, 'E', 'L', 'F'};
    EXPECT_EQ(DynamicLoadLibrary(image, sizeof image, 1), nullptr);
    EXPECT_EQ(DynamicGetProcAddress(nullptr, "SaveFunctions"), nullptr);
    EXPECT_FALSE(DynamicFreeLibrary(nullptr));
}

// Owner 0 is shared by all threads; the others each have one of their own.
TEST(OxaMM, EightThreadsAllocateAndReleaseConcurrently) {
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    std::vector<int> corrupt(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &corrupt] {
            std::mt19937 random(static_cast<unsigned>(t));
            std::vector<std::pair<void*, uint32_t>> live;
            const auto tag = static_cast<unsigned char>(t + 1);
            for (int i = 0; i < 2000; ++i) {
                if (live.size() < 16 && (random() % 3 != 0 || live.empty())) {
                    const int32_t owner = (random() % 2 == 0) ? 0 : 10 + t;
                    const uint32_t size =
                        (random() % 8 == 0) ? 70'000 + random() % 8192 : random() % 512;
                    void* block = nullptr;
                    if (AllocateMemory(owner, &block, size) != OXAMM_OK) continue;
                    if (!AllZero(block, size)) corrupt[t]++;
                    std::memset(block, tag, size);
                    live.emplace_back(block, size);
                } else {
                    auto [block, size] = live.back();
                    live.pop_back();
                    const auto* bytes = static_cast<const unsigned char*>(block);
                    if (std::any_of(bytes, bytes + size, [tag](auto b) { return b != tag; }))
                        corrupt[t]++;
                    FreeMemory(0, block);
                }
            }
            for (auto [block, size] : live)
                FreeMemory(0, block);
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(corrupt[t], 0) << "thread " << t;
        EXPECT_EQ(OxaMMTestOwnerBytes(10 + t), 0u);
    }
    EXPECT_EQ(OxaMMTestOwnerBytes(0), 0u);
    EXPECT_EQ(OxaMMTestOwnerBlocks(0), 0u);
}

// The engine dlopens the same file the primitives library imports from; both must reach one
// instance, which the SONAME "oxamm.so" and the path in build/dist give.
TEST(OxaMM, OpeningTheDistributedFileYieldsTheLinkedInstance) {
    void* handle = dlopen(OXA_DIST_DIR "/oxamm.so", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr) << dlerror();
    EXPECT_EQ(dlsym(handle, "AllocateMemory"), reinterpret_cast<void*>(&AllocateMemory));
    for (const char* internal : {"_ZN3oxa2mm7TheHeapEv", "ReadTestControls"})
        EXPECT_EQ(dlsym(handle, internal), nullptr) << internal << " is exported";
    dlclose(handle);
}

} // namespace
