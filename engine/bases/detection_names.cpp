#include "detection_names.h"

#include <array>
#include <cstdio>

namespace oxa::engine::bases {
namespace {

constexpr std::array<std::string_view, 50> kFullNames = {
    "Win32/Downloader.Tibs",    "Win32/Backdoor.Agent",     "Win32/Backdoor.Agobot",
    "Win32/Backdoor.AimBot",    "Win32/Backdoor.Beastdoor", "Win32/Backdoor.Bifrose",
    "Win32/Backdoor.Ciadoor",   "Win32/Backdoor.Delf",      "Win32/Backdoor.Graybird",
    "Win32/Backdoor.Hacdef",    "Win32/Backdoor.Haxdoor",   "Win32/Backdoor.Hupigon",
    "Win32/Backdoor.PcClient",  "Win32/Backdoor.RBot",      "Win32/Backdoor.SdBot",
    "Win32/Backdoor.Optix",     "Win32/Backdoor.Prorat",    "Win32/Backdoor.Rukap",
    "Win32/Backdoor.Small",     "Win32/Backdoor.Spyboter",  "Win32/Backdoor.SubSeven",
    "Win32/Trojan.Agent",       "Win32/Trojan.Banbra",      "Win32/Trojan.Bancos",
    "Win32/Trojan.Banker",      "Win32/Trojan.Delf",        "Win32/Trojan.Dialer",
    "Win32/Trojan.DNSChanger",  "Win32/Trojan.Horst",       "Win32/Trojan.Joiner",
    "Win32/Trojan.Keylogger",   "Win32/Trojan.LdPinch",     "Win32/Trojan.Lineage",
    "Win32/Trojan.OnLineGames", "Win32/Trojan.QQPass",      "Win32/Trojan.Small",
    "Win32/Trojan.StartPage",   "Win32/Downloader.Adload",  "Win32/Downloader.Agent",
    "Win32/Downloader.Banload", "Win32/Downloader.Delf",    "Win32/Downloader.Obfuscated",
    "Win32/Downloader.Small",   "Win32/Downloader.Swizzor", "Win32/Downloader.Zlob",
    "Win32/Adware.Look2Me",     "Win32/Adware.Virtumonde",  "Win32/Dialer.Agent",
    "Win32/Dialer.GBDialer",    "Win32/Dialer.PlayGames",
};

constexpr std::array<std::string_view, 16> kFamilyPrefixes = {
    "",
    "Win32/Backdoor.",
    "Win32/Trojan.",
    "Win32/Downloader.",
    "Win32/Dropper.",
    "Win32/Adware.",
    "Win32/Dialer.",
    "Win32/Exploit.",
    "Win32/Rootkit.",
    "Win32/Tool.",
    "DOS/Backdoor.",
    "DOS/Trojan.",
    "DOS/Downloader.",
    "DOS/Dropper.",
    "DOS/Exploit.",
    "DOS/Tool.",
};

constexpr std::array<std::string_view, 8> kPlatformPrefixes = {
    "UNIX/", "SymbOS/", "Linux/", "FreeBSD/", "Win16/", "Script/", "DOS/", "Win32/",
}; // codes 92..99

std::string WithSuffix(std::string name, std::uint32_t value) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ".$%04X", static_cast<unsigned>(value & 0xFFFF));
    return name + suffix;
}

} // namespace

std::string NamesConvert(std::string_view name, std::uint8_t code) {
    if (code >= 1 && code <= 15) return std::string(kFamilyPrefixes[code]) + std::string(name);
    if (code >= 92 && code <= 99)
        return std::string(kPlatformPrefixes[code - 92]) + std::string(name);
    if (code >= 100 && code <= 149) return std::string(kFullNames[code - 100]);
    return std::string(name);
}

std::string ChecksumDetectionName(const AutoRecNoWin& record) {
    return WithSuffix(NamesConvert(record.Name(), record.Family()), record.Check1());
}

std::string ChecksumDetectionName(const AutoRecWin& record) {
    return WithSuffix(NamesConvert(record.Name(), record.Family()),
                      record.Check1() ^ record.Check2());
}

void ForEachName(const BaseTables& tables,
                 const std::function<bool(std::string_view name)>& visit) {
    for (const DetectionName& name : tables.DetectionNames())
        if (!visit(name.data())) return;
    const auto visitBuckets = [&](const auto& buckets) {
        for (const auto& bucket : buckets)
            for (const auto& record : bucket)
                if (!visit(ChecksumDetectionName(record))) return false;
        return true;
    };
    if (visitBuckets(tables.AutoWin32()) && visitBuckets(tables.AutoWin64()))
        visitBuckets(tables.AutoNoWin());
}

} // namespace oxa::engine::bases
