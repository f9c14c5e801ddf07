// The window program's settings: the scan settings of every scan kind, the update and proxy
// settings, the three program options and the status values, with the settings file
// "KVFree.INI" in the program's folder and the program's registry values.
#pragma once

#include "core/date_time.h"
#include "oxa/platform/error.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace oxa::platform {
class Registry;
}

namespace oxa::gui {

struct ScanParams {
    bool checkBootSectors = false; // kept and shown only
    bool checkMemory = false;
    bool checkStartUp = false;  // kept and shown only
    std::int32_t fileTypes = 0; // 0 all, 1 optimal set, 2 registered types, 3 the user's list
    std::string fileExtList;    // free text such as "exe, com, dll"
    bool checkArchives = false;
    std::int32_t maxSize = 0;    // megabytes; kept and shown only
    std::int32_t maxInclude = 0; // nesting; kept and shown only
    bool checkMailbases = false;
    bool checkInstallers = false;
    bool checkContainers = false;
    std::int32_t actionForInfected = 0; // 0 skip, 1 ask, 2 cure/skip, 3 cure/delete, 4 delete
    bool delArchives = false;           // kept and shown only
    bool showOk = false;
    bool useHeuristic = false;
    std::int32_t heurLevel = 0; // 0 minimal, 1 medium, 2 maximal
    bool useExtBases = false;
    bool operator==(const ScanParams&) const = default;
};

// The fixed values of the quick, critical-areas and full scans, and the defaults of the
// user's own settings.
ScanParams QuickScanParams();
ScanParams CriticalScanParams();
ScanParams FullScanParams();
ScanParams DefaultScanParams();

struct UpdateParams {
    bool useProxy = false;
    std::string proxyServer = "192.168.0.1";
    std::uint16_t proxyPort = 3128;
    bool proxyAutentification = false;
    std::string proxyLogin;
    std::string proxyPassword; // plain text in the settings file, which is therefore 0600
    bool checkForUpdates = true;
    bool operator==(const UpdateParams&) const = default;
};

enum class Language : std::int32_t { English = 0, Russian = 1 };

struct ProgramOptions {
    std::int32_t language = 0; // as stored; a value outside 0..1 is shown as English
    bool sendStatToServer = true;
    bool createReport = false;
    bool operator==(const ProgramOptions&) const = default;
};

enum class ScanResult : std::int32_t { None = 0, Clean = 1, Suspicious = 2, Infected = 3 };

struct CurrentStatus {
    std::string engineVersionText;
    std::uint32_t recordCount = 0;
    DateTime basesDate = 0;
    DateTime lastUpdate = 0;
    std::string osName = "-";
    std::int32_t osCode = 0;
    DateTime lastScanDate = 0;
    std::int32_t lastScanResult = 0; // a ScanResult value
};

// Everything the window program keeps from start-up to exit; the window owns one.
struct Settings {
    std::string programFolder;
    ScanParams userScanParams = DefaultScanParams();
    ScanParams selectiveScanParams = DefaultScanParams(); // copied from the user's on each visit
    UpdateParams updateParams;
    ProgramOptions options;
    CurrentStatus status;
    std::int32_t countryCode = 0;
};

// "KVFree.INI" in a program folder. Loaders start from the defaults and keep the current
// value of every missing key, and of every key whose text is not a number where a number is
// expected. Savers rewrite only their own keys (see ProfileDocument) through a new file
// renamed over the old one, mode 0600. A file that exists but cannot be read is never
// overwritten: its loaders keep the defaults and its savers answer the read error.
class SettingsFile {
  public:
    static constexpr std::string_view kFileName = "KVFree.INI";

    explicit SettingsFile(std::string programFolder);
    const std::string& path() const { return path_; }

    ScanParams LoadScanParams() const;
    platform::Status SaveScanParams(const ScanParams& params) const;

    UpdateParams LoadUpdateParams() const;
    platform::Status SaveUpdateParams(const UpdateParams& params) const;

    // With a file: every option from its key (Language 0, SendStatToServer and CreateReport
    // on when missing). Without one: `options` unchanged.
    void LoadProgramOptions(ProgramOptions& options) const;
    platform::Status SaveProgramOptions(const ProgramOptions& options) const;

    std::string LoadLastUpdate() const; // "" when the file or the key is missing
    platform::Status SaveLastUpdate(std::string_view text) const;

  private:
    template <class Edit> platform::Status Modify(const Edit& edit) const;

    std::string path_;
    mutable std::mutex mutex_; // the updater thread saves "Status" beside the main thread
};

// Registry values of the window program.
inline constexpr std::u16string_view kInstallKey = u"\\Software\\Fendrel\\Fendrel Free";
inline constexpr std::u16string_view kUserKey = u"\\SOFTWARE\\Fendrel\\Fendrel Free";

// Local machine "InstallFolder" := `programFolder`, the key created when missing.
platform::Status SaveInstallFolder(const platform::Registry& registry,
                                   std::string_view programFolder);

struct LastScan {
    std::string dateText; // "yyyy:mm:dd:hh:nn"
    std::int32_t result = 0;
};
// Opens the current user's key without creating it; a missing key or value leaves that
// field of `scan` as it was.
void LoadLastScan(const platform::Registry& registry, LastScan& scan);
platform::Status SaveLastScan(const platform::Registry& registry, const LastScan& scan);

// "Nation" under the current user's "\Control Panel\International\Geo": its decimal digits
// as a number, 0 when missing or not a number.
std::int32_t ReadCountryCode(const platform::Registry& registry);
// "ThemeActive" under the current user's theme-manager key; nothing when missing.
std::optional<std::string> ReadThemeActive(const platform::Registry& registry);

// The bases date text of "updindex.dat" in `programFolder`: its second line when the first
// is exactly "[Ver]" and the second is exactly 16 characters; "" otherwise.
std::string ReadBasesDate(const std::string& programFolder);

// The settings part of start-up, in its order: the program options, the user's scan
// settings, the update settings and the last scan (date and result together); the last
// update and the bases date only when the engine loaded. `registry` is null when the
// program store cannot be opened: the last scan then stays "none".
void LoadAtStartUp(Settings& settings, const platform::Registry* registry, bool engineLoaded);

// Appends `line` and CR LF to `path` in one write, creating the file when missing. A failure
// (missing folder, no room, a symlink in the way) loses the line and is not reported: the
// caller goes on.
void AppendLineToFile(const std::string& path, std::string_view line);

} // namespace oxa::gui
