// Large payloads are decoded once and then taken from the cache; an entry that does not match
// the container's signed contents, or whose bytes fail the payload check, is never taken.
#include "module_file/payload_cache.h"
#include "module_file_fixture.h"
#include "oxa/test/scratch_folder.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace oxa::test {
namespace {

constexpr std::size_t kLarge = ct::kCachedPayloadMinBytes + 4099;

class PayloadCacheTest : public ::testing::Test {
  protected:
    PayloadCacheTest() { loader_.UsePayloadCache(&cache_); }

    void WriteContainer(const std::vector<std::uint8_t>& payload) {
        scratch_.File("big.avb", std::span<const std::uint8_t>(Pack(payload)));
    }
    // Loads the container and checks it yields `payload`; answers whether it came from the cache.
    bool LoadYields(const std::vector<std::uint8_t>& payload) {
        EXPECT_TRUE(loader_.LoadContainer(container_.c_str()));
        EXPECT_TRUE(std::ranges::equal(loader_.payload(), payload)) << "wrong payload";
        return loader_.payloadFromCache();
    }
    std::string Entry() const {
        return scratch_ / ("cache/" + ct::PayloadCache::EntryName(container_));
    }

    ScratchFolder scratch_{"payload-cache"};
    ct::PayloadCache cache_{scratch_.Folder("cache")};
    std::string container_ = scratch_ / "big.avb";
    ct::ContainerLoader loader_{ob::HalPrimitives(), ct::EnginePublicKey()};
};

TEST_F(PayloadCacheTest, ALargePayloadIsDecodedOnceThenTakenFromTheCache) {
    const auto payload = SampleBytes(kLarge, 7);
    WriteContainer(payload);
    EXPECT_FALSE(LoadYields(payload));
    EXPECT_EQ(std::filesystem::file_size(Entry()), kLarge + 24);
    EXPECT_TRUE(LoadYields(payload));
    EXPECT_TRUE(LoadYields(payload));
}

TEST_F(PayloadCacheTest, SmallPayloadsAreNotKept) {
    const auto payload = SampleBytes(64 * 1024, 3);
    WriteContainer(payload);
    EXPECT_FALSE(LoadYields(payload));
    EXPECT_FALSE(LoadYields(payload));
    EXPECT_TRUE(NamesIn(scratch_ / "cache").empty());
}

TEST_F(PayloadCacheTest, AnUpdatedContainerIsDecodedAgainNotTakenFromTheOldEntry) {
    const auto before = SampleBytes(kLarge, 11), after = SampleBytes(kLarge, 12);
    WriteContainer(before);
    EXPECT_FALSE(LoadYields(before));
    WriteContainer(after); // same path and size, other contents
    EXPECT_FALSE(LoadYields(after));
    EXPECT_TRUE(LoadYields(after));
}

TEST_F(PayloadCacheTest, AnEntryThatDoesNotFitIsDecodedAroundAndReplaced) {
    struct Case {
        const char* what;
        std::function<void(const std::string& entry)> spoil;
        bool replaced; // whether a good entry can be written over it
    };
    const auto flipByte = [](std::size_t at) {
        return [at](const std::string& entry) {
            std::fstream file(entry, std::ios::in | std::ios::out | std::ios::binary);
            file.seekg(static_cast<std::streamoff>(at));
            const char c = static_cast<char>(file.get());
            file.seekp(static_cast<std::streamoff>(at));
            file.put(static_cast<char>(c ^ 0x20));
        };
    };
    const Case cases[] = {
        {"a payload byte changed (fails the check value)", flipByte(24 + kLarge / 2), true},
        {"the tag changed", flipByte(0), true},
        {"the stated body check changed", flipByte(8), true},
        {"cut short",
         [](const std::string& entry) { std::filesystem::resize_file(entry, kLarge + 23); }, true},
        {"a FIFO in its place",
         [](const std::string& entry) {
             std::filesystem::remove(entry);
             ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0);
         },
         true},
        {"a folder in its place (cannot be replaced)",
         [](const std::string& entry) {
             std::filesystem::remove(entry);
             std::filesystem::create_directory(entry);
         },
         false},
    };
    const auto payload = SampleBytes(kLarge, 21);
    WriteContainer(payload);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(Entry());
        EXPECT_FALSE(LoadYields(payload)); // decodes and keeps a good entry
        c.spoil(Entry());
        EXPECT_FALSE(LoadYields(payload));
        EXPECT_EQ(LoadYields(payload), c.replaced);
    }
}

} // namespace
} // namespace oxa::test
