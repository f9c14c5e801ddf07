// Large blocks: zero-filled, writable to their last byte, on 2 MiB boundaries (so that huge
// pages can back them), and containers on the allocator keep their contents across growth
// from heap blocks into mapped ones and back.
#include "oxa/platform/large_memory.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <numeric>
#include <vector>

namespace oxa::platform {
namespace {

TEST(LargeMemory, BlocksAreZeroAlignedAndWritableToTheirEnd) {
    for (const std::size_t bytes :
         {std::size_t{1}, std::size_t{4095}, std::size_t{4097}, kLargeBlockBytes,
          (std::size_t{2} << 20) + 1, std::size_t{5} << 20}) {
        SCOPED_TRACE(bytes);
        auto* block = static_cast<std::uint8_t*>(AllocateLarge(bytes));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % (std::size_t{2} << 20), 0u);
        std::size_t nonzero = 0;
        for (std::size_t i = 0; i < bytes; i += 997)
            nonzero += block[i] != 0;
        EXPECT_EQ(nonzero + block[bytes - 1], 0u);
        block[0] = 1;
        block[bytes - 1] = 2;
        EXPECT_EQ(block[bytes - 1], 2);
        ReleaseLarge(block, bytes);
    }
}

TEST(LargeMemory, RefusesWhatCannotBeMapped) {
    EXPECT_EQ(AllocateLarge(0), nullptr);
    EXPECT_EQ(AllocateLarge(SIZE_MAX - 100), nullptr);
    ReleaseLarge(nullptr, 10); // nothing to release: no effect
}

// A block owned by a LargeBlock is zero, follows its owner through moves and is released
// once; a block that cannot be mapped is refused as an allocation failure.
TEST(LargeMemory, OwnedBlocksMoveAndRefuseWhatCannotBeMapped) {
    LargeBlock block(kLargeBlockBytes + 32);
    ASSERT_TRUE(block);
    EXPECT_EQ(block.size(), kLargeBlockBytes + 32);
    EXPECT_EQ(block.data()[kLargeBlockBytes + 31], std::byte{0});
    block.data()[0] = std::byte{5};
    std::byte* const at = block.data();
    LargeBlock moved(std::move(block));
    EXPECT_FALSE(block); // NOLINT(bugprone-use-after-move): a moved-from block is empty
    EXPECT_EQ(moved.data(), at);
    EXPECT_EQ(moved.data()[0], std::byte{5});
    LargeBlock other(100);
    other = std::move(moved);
    EXPECT_EQ(other.data(), at);
    EXPECT_THROW(LargeBlock(SIZE_MAX - 100), std::bad_alloc);
}

TEST(LargeMemory, VectorsKeepTheirContentsAcrossTheThreshold) {
    std::vector<std::uint32_t, LargeAllocator<std::uint32_t>> values;
    const std::size_t count = 3 * kLargeBlockBytes / sizeof(std::uint32_t);
    for (std::size_t i = 0; i < count; ++i)
        values.push_back(static_cast<std::uint32_t>(i * 2654435761u));
    for (std::size_t i = 0; i < count; i += 4099)
        ASSERT_EQ(values[i], static_cast<std::uint32_t>(i * 2654435761u));
    values.resize(100);
    values.shrink_to_fit(); // back to a heap block
    EXPECT_EQ(values[99], static_cast<std::uint32_t>(99 * 2654435761u));
    // A block that cannot be mapped is refused as an allocation failure.
    EXPECT_THROW(values.reserve(values.max_size()), std::bad_alloc);
}

// Advice over heap blocks of any size and alignment (and over nothing) leaves their bytes as
// they are and them usable.
TEST(LargeMemory, HugePageAdviceKeepsTheBytes) {
    for (const std::size_t bytes :
         {std::size_t{0}, std::size_t{100}, std::size_t{3} << 20, (std::size_t{5} << 20) + 17}) {
        SCOPED_TRACE(bytes);
        std::vector<std::uint8_t> block(bytes + 1);
        std::iota(block.begin(), block.end(), std::uint8_t{7});
        AdviseHugePages(block.data() + 1, bytes);
        for (std::size_t i = 0; i < block.size(); i += 4093)
            ASSERT_EQ(block[i], static_cast<std::uint8_t>(7 + i));
        block.back() = 1;
        EXPECT_EQ(block.back(), 1);
    }
    AdviseHugePages(nullptr, std::size_t{4} << 20);
}

} // namespace
} // namespace oxa::platform
