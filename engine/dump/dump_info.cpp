#include "error_dump.h"
#include "oxa/platform/text.h"

#include <cstdio>
#include <ctime>

namespace oxa::engine::dump {
namespace {

constexpr std::string_view kEol = "\r\n";
constexpr std::size_t kLabelWidth = 36; // including the '='

std::string Field(std::string_view name, long long value) {
    std::string line = "AGlobalParams[AVEHandle].";
    line += name;
    line.resize(kLabelWidth - 1, ' ');
    return line + "=" + std::to_string(value);
}

} // namespace

UtcTime SystemUtcNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm parts{};
    ::gmtime_r(&now.tv_sec, &parts);
    return UtcTime{parts.tm_year + 1900,
                   parts.tm_mon + 1,
                   parts.tm_mday,
                   parts.tm_hour,
                   parts.tm_min,
                   parts.tm_sec,
                   static_cast<int>(now.tv_nsec / 1'000'000)};
}

std::string DumpBaseName(const std::string& engineFolder, const UtcTime& t, std::int32_t handle) {
    using std::to_string;
    return engineFolder + "/" + to_string(t.year) + to_string(t.month) + to_string(t.day) + "_" +
           to_string(t.hour) + to_string(t.minute) + to_string(t.second) + "_" +
           to_string(t.millisecond) + to_string(handle);
}

std::string DumpInfoText(const DumpRequest& request) {
    const DumpObject& object = request.object;
    std::string text;
    auto line = [&](std::string_view content) {
        text += content;
        text += kEol;
    };
    line("Dump created by module: " + std::string(request.source));
    line("Error message: " + std::string(request.message));
    line("AVEHandle = " + std::to_string(request.handle));
    line("File name: " +
         oxa::platform::Utf16ToCodePage(object.fileName, oxa::platform::CodePage::Ansi));
    line("");
    line(Field("VMode", object.vMode));
    line(Field("FileHandle", object.fileHandle));
    line(Field("FileSize", static_cast<std::int32_t>(static_cast<std::uint32_t>(object.fileSize))));
    line(Field("ArchType", object.archType));
    line("");
    return text;
}

} // namespace oxa::engine::dump
