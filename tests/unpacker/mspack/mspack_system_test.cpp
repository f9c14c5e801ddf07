// The mspack_system layer alone, as libmspack drives it: reads over memory, file and stingy
// inputs from a start offset, seeks (one before the first byte is refused), writes into a
// sink bounded by its cap, and the modes it refuses.
#include "../support.h"
#include "peer_walk.h"
#include "shims/mspack_system.h"

#include <gtest/gtest.h>
#include <numeric>

namespace oxa::unptest {
namespace {

using unp::shims::MspackEndpoint;
using unp::shims::MspackSystem;

// 300 bytes 0..255,0..43 behind a 10-byte stub; inputs start past the stub.
std::vector<std::byte> Image() {
    std::vector<std::byte> image(310);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::byte>(i < 10 ? 0xEE : (i - 10) & 0xFF);
    return image;
}

struct InputCase {
    const char* name;
    bool file;
    bool stingy;
};
const InputCase kInputs[] = {{"memory", false, false},
                             {"file", true, false},
                             {"stingy_memory", false, true},
                             {"stingy_file", true, true}};

class MspackSystemInput : public ::testing::TestWithParam<InputCase> {
  protected:
    void SetUp() override {
        const auto path = dir_ / "image";
        WriteFile(path, image_);
        auto input =
            GetParam().file ? unp::Input::FromFile(path, 10) : unp::Input::FromMemory(image_, 10);
        ASSERT_TRUE(input);
        input_ = GetParam().stingy ? input->Stingy() : *input;
    }
    ScratchDir dir_;
    std::vector<std::byte> image_ = Image();
    unp::Input input_;
};

TEST_P(MspackSystemInput, ReadsSeeksAndTellsLikeAFileFromTheStartOffset) {
    MspackSystem system;
    mspack_system* sys = system.get();
    const auto source = MspackEndpoint::Reading(input_, nullptr);
    mspack_file* fh = sys->open(sys, source.name(), MSPACK_SYS_OPEN_READ);
    ASSERT_NE(fh, nullptr);
    unsigned char buf[400] = {};
    // Full counts even from the stingy input; offset 0 is the byte past the stub.
    ASSERT_EQ(sys->read(fh, buf, 100), 100);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[99], 99);
    EXPECT_EQ(sys->tell(fh), 100);

    struct Seek {
        off_t offset;
        int mode;
        int answer;
        off_t position; // after the seek
    };
    const Seek seeks[] = {
        {-1, MSPACK_SYS_SEEK_START, -1, 100}, // before the first byte: refused, unmoved
        {-101, MSPACK_SYS_SEEK_CUR, -1, 100},
        {-301, MSPACK_SYS_SEEK_END, -1, 100},
        {-100, MSPACK_SYS_SEEK_CUR, 0, 0},
        {-300, MSPACK_SYS_SEEK_END, 0, 0},
        {260, MSPACK_SYS_SEEK_START, 0, 260},
        {50, MSPACK_SYS_SEEK_END, 0, 350}, // past the end: allowed
        {0, 7, -1, 350},                   // no such mode
    };
    for (const Seek& s : seeks) {
        SCOPED_TRACE(std::to_string(s.offset) + " mode " + std::to_string(s.mode));
        EXPECT_EQ(sys->seek(fh, s.offset, s.mode), s.answer);
        EXPECT_EQ(sys->tell(fh), s.position);
    }
    EXPECT_EQ(sys->read(fh, buf, 10), 0); // past the end: nothing
    ASSERT_EQ(sys->seek(fh, 260, MSPACK_SYS_SEEK_START), 0);
    EXPECT_EQ(sys->read(fh, buf, 400), 40); // short at the end
    EXPECT_EQ(buf[0], 4);                   // (260 & 0xFF)
    EXPECT_EQ(sys->read(fh, buf, -1), -1);
    EXPECT_EQ(sys->write(fh, buf, 1), -1); // an input is never written
    sys->close(fh);
}

INSTANTIATE_TEST_SUITE_P(Inputs, MspackSystemInput, ::testing::ValuesIn(kInputs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MspackSystem, OpensAnInputOnlyToReadAndASinkOnlyToWrite) {
    const auto image = Image();
    const auto input = unp::Input::FromMemory(image, 0);
    ASSERT_TRUE(input);
    ScratchDir dir;
    unp::SinkSettings settings;
    settings.maxItemSize = 1000;
    settings.tempName = [&](int32_t i) { return dir / std::to_string(i); };
    unp::ItemSink sink(settings, 0, 100);
    MspackSystem system;
    mspack_system* sys = system.get();
    const auto source = MspackEndpoint::Reading(*input, nullptr);
    const auto target = MspackEndpoint::Writing(sink);
    for (int mode : {MSPACK_SYS_OPEN_WRITE, MSPACK_SYS_OPEN_UPDATE, MSPACK_SYS_OPEN_APPEND, 9}) {
        EXPECT_EQ(sys->open(sys, source.name(), mode), nullptr) << mode;
    }
    for (int mode : {MSPACK_SYS_OPEN_READ, MSPACK_SYS_OPEN_UPDATE, MSPACK_SYS_OPEN_APPEND}) {
        EXPECT_EQ(sys->open(sys, target.name(), mode), nullptr) << mode;
    }
    EXPECT_EQ(sys->open(sys, nullptr, MSPACK_SYS_OPEN_READ), nullptr);

    mspack_file* out = sys->open(sys, target.name(), MSPACK_SYS_OPEN_WRITE);
    ASSERT_NE(out, nullptr);
    char bytes[60];
    std::iota(bytes, bytes + 60, 'A' - 0);
    EXPECT_EQ(sys->write(out, bytes, 60), 60);
    EXPECT_EQ(sys->tell(out), 60);
    EXPECT_EQ(sys->write(out, bytes, 41), -1); // past the declared size: refused whole
    EXPECT_EQ(sys->read(out, bytes, 1), -1);   // a sink is never read
    EXPECT_EQ(sys->seek(out, 0, MSPACK_SYS_SEEK_START), -1);
    sys->close(out);
    EXPECT_EQ(sink.code(), OXA_UNP_DATA_ERROR);
}

// The budget's stop flag reaches a running read: libmspack sees a read error and gives up.
TEST(MspackSystem, AStoppedBudgetFailsTheNextRead) {
    const auto image = Image();
    const auto input = unp::Input::FromMemory(image, 0);
    ASSERT_TRUE(input);
    std::atomic<bool> stop{false};
    unp::BudgetLimits limits;
    limits.stop = &stop;
    unp::Budget budget(limits);
    MspackSystem system;
    mspack_system* sys = system.get();
    const auto source = MspackEndpoint::Reading(*input, &budget);
    mspack_file* fh = sys->open(sys, source.name(), MSPACK_SYS_OPEN_READ);
    ASSERT_NE(fh, nullptr);
    char buf[8];
    EXPECT_EQ(sys->read(fh, buf, 8), 8);
    stop = true;
    EXPECT_EQ(sys->read(fh, buf, 8), -1);
    EXPECT_EQ(budget.refusal(), unp::Refusal::Stopped);
    sys->close(fh);
}

} // namespace
} // namespace oxa::unptest
