// Mapping library images from memory through oxamm's DynamicLoadLibrary.
#include "oxa/oxamm.h"

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using TwinValueFn = int (*)();

class ImageMappingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        first_ = ReadBytes(OXA_TWIN_A);
        second_ = ReadBytes(OXA_TWIN_B);
        ASSERT_FALSE(first_.empty());
        ASSERT_FALSE(second_.empty());
        ASSERT_NE(first_, second_);
    }
    static void* Map(const std::vector<unsigned char>& image) {
        return DynamicLoadLibrary(image.data(), static_cast<uint32_t>(image.size()), 1);
    }
    static int Value(void* module) {
        auto fn = reinterpret_cast<TwinValueFn>(DynamicGetProcAddress(module, "TwinValue"));
        return fn ? fn() : -1;
    }
    std::vector<unsigned char> first_, second_;
};

// Regression: with each descriptor closed after loading, the second image reused the first
// one's number, and the loader answered the first library by that name.
TEST_F(ImageMappingTest, TwoImagesWithTheSameNameStayApart) {
    void* a = Map(first_);
    void* b = Map(second_);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(Value(a), 1);
    EXPECT_EQ(Value(b), 2);
    EXPECT_TRUE(DynamicFreeLibrary(a));
    EXPECT_TRUE(DynamicFreeLibrary(b));
}

TEST_F(ImageMappingTest, MapAfterUnmapGivesTheNewImage) {
    for (int round = 0; round < 20; ++round) {
        const bool odd = round % 2 != 0;
        void* module = Map(odd ? second_ : first_);
        ASSERT_NE(module, nullptr) << round;
        EXPECT_EQ(Value(module), odd ? 2 : 1) << round;
        EXPECT_TRUE(DynamicFreeLibrary(module));
    }
}

TEST_F(ImageMappingTest, RefusesWhatIsNotALibraryAndUnknownHandles) {
    const std::string text = "not a library";
    EXPECT_EQ(DynamicLoadLibrary(text.data(), static_cast<uint32_t>(text.size()), 1), nullptr);
    EXPECT_EQ(DynamicLoadLibrary(nullptr, 100, 1), nullptr);
    EXPECT_EQ(DynamicLoadLibrary(first_.data(), 0, 1), nullptr);
    // A cut image has the magic but cannot be loaded.
    EXPECT_EQ(DynamicLoadLibrary(first_.data(), 64, 1), nullptr);
    int local = 0;
    EXPECT_EQ(DynamicGetProcAddress(&local, "TwinValue"), nullptr);
    EXPECT_FALSE(DynamicFreeLibrary(&local));
    EXPECT_FALSE(DynamicFreeLibrary(nullptr));
    void* module = Map(first_);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(DynamicGetProcAddress(module, "NoSuchName"), nullptr);
    EXPECT_EQ(DynamicGetProcAddress(module, nullptr), nullptr);
    EXPECT_TRUE(DynamicFreeLibrary(module));
    EXPECT_FALSE(DynamicFreeLibrary(module)); // released already
}

TEST_F(ImageMappingTest, KeptImagesAreWrittenToTheNamedFolder) {
    const std::string folder = ::testing::TempDir() + "/kept-images-" + std::to_string(getpid());
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ::setenv("OXA_MM_KEEP_IMAGES", folder.c_str(), 1);
    void* module = Map(second_);
    ::unsetenv("OXA_MM_KEEP_IMAGES");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(Value(module), 2);
    EXPECT_TRUE(DynamicFreeLibrary(module));

    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    ASSERT_NE(dir, nullptr);
    while (dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    ::closedir(dir);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(ReadBytes(folder + "/" + names[0]), second_);
    std::remove((folder + "/" + names[0]).c_str());
    ::rmdir(folder.c_str());
}

} // namespace
