#include "oxa/platform/dynlib.h"
#include "scratch.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace oxa::platform {
namespace {

constexpr const char* kFixture = OXA_DYNLIB_FIXTURE;
using AnswerFn = int (*)();

bool StillLoaded(const char* path) {
    void* handle = ::dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) ::dlclose(handle);
    return handle != nullptr;
}

TEST(DynamicLibrary, MissingFileReportsDlerrorText) {
    auto lib = DynamicLibrary::Load("/nonexistent/oxa-missing.so");
    ASSERT_FALSE(lib);
    EXPECT_EQ(lib.error().code, kErrDynamicLibrary);
    EXPECT_NE(lib.error().message.find("/nonexistent/oxa-missing.so"), std::string::npos);
    EXPECT_NE(lib.error().message.find("No such file or directory"), std::string::npos)
        << lib.error().message;
}

TEST(DynamicLibrary, NonElfFileReportsDlerrorText) {
    test::ScratchFolder scratch;
    const std::string path = scratch / "text.so";
    test::WriteBytes(path, std::string(200, 'x'));
    auto lib = DynamicLibrary::Load(path);
    ASSERT_FALSE(lib);
    EXPECT_NE(lib.error().message.find("invalid ELF header"), std::string::npos)
        << lib.error().message;
}

TEST(DynamicLibrary, ResolvesSymbolsAndUnloadsOnDestruction) {
    {
        auto lib = DynamicLibrary::Load(kFixture);
        ASSERT_TRUE(lib) << lib.error().message;
        ASSERT_TRUE(lib->loaded());
        const auto answer = lib->Function<AnswerFn>("oxa_platform_fixture_answer");
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer(), 42);
        EXPECT_EQ(lib->Symbol("oxa_platform_fixture_absent"), nullptr);
        EXPECT_TRUE(StillLoaded(kFixture));
    }
    EXPECT_FALSE(StillLoaded(kFixture));
}

TEST(DynamicLibrary, MoveTransfersOwnership) {
    auto lib = DynamicLibrary::Load(kFixture);
    ASSERT_TRUE(lib) << lib.error().message;
    DynamicLibrary moved = std::move(*lib);
    EXPECT_FALSE(lib->loaded());
    EXPECT_EQ(lib->Symbol("oxa_platform_fixture_answer"), nullptr);
    ASSERT_TRUE(moved.loaded());
    EXPECT_EQ(moved.Function<AnswerFn>("oxa_platform_fixture_answer")(), 42);
    moved = DynamicLibrary();
    EXPECT_FALSE(StillLoaded(kFixture));
}

TEST(DynamicLibrary, ReleaseKeepsTheLibraryLoaded) {
    void* handle = nullptr;
    {
        auto lib = DynamicLibrary::Load(kFixture);
        ASSERT_TRUE(lib) << lib.error().message;
        handle = lib->release();
        EXPECT_FALSE(lib->loaded());
    }
    EXPECT_TRUE(StillLoaded(kFixture));
    ::dlclose(handle);
    EXPECT_FALSE(StillLoaded(kFixture));
}

} // namespace
} // namespace oxa::platform
