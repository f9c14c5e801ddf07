/*
 * Keeps the program's settings in one file of sections and keys, with the last scan and the
 * install folder in the registry. Tables of keys tie a section and key name to a member of a
 * settings record, and ReadKeys and WriteKeys walk them, so loading and saving share one layout. A
 * loader fills a record with starting values and overwrites those the file holds; a saver goes
 * through SettingsFile::Modify, which parses the current file, edits that document and replaces
 * the file with its text. Both hold mutex_ while they use the file. LoadAtStartUp runs the loaders
 * in turn and also takes the bases date from updindex.dat.
 */
#include "settings.h"

#include "oxa/platform/file.h"
#include "oxa/platform/file_write.h"
#include "oxa/platform/path.h"
#include "oxa/platform/registry.h"
#include "oxa/platform/text.h"
#include "profile_document.h"
#include "settings_limits.h"
#include "text_format.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <variant>

namespace oxa::gui {

namespace {

using platform::Result;
using platform::Status;

// One key of the settings file and the field it holds. The tables below are the file's
// layout: sections, keys and their order of writing.
template <class Record> struct Key {
    std::string_view section;
    std::string_view name;
    // The alternative held here picks the conversion in ReadKey and WriteKey. A member of a new
    // type needs an alternative here and must suit one of the branches there.
    std::variant<bool Record::*, std::int32_t Record::*, std::uint16_t Record::*,
                 std::string Record::*>
        field;
};

// The key spellings are part of the file format: change one and the value in an existing file is
// no longer found, so the default silently takes its place. The array size must equal the number
// of rows, because a surplus element would hold a null member pointer that WriteKey would
// dereference.
constexpr std::array<Key<UpdateParams>, 7> kUpdateKeys{{
    {"Update params", "UseProxy", &UpdateParams::useProxy},
    {"Update params", "ProxyServer", &UpdateParams::proxyServer},
    {"Update params", "ProxyPort", &UpdateParams::proxyPort},
    {"Update params", "ProxyAutentification", &UpdateParams::proxyAutentification},
    {"Update params", "ProxyLogin", &UpdateParams::proxyLogin},
    {"Update params", "ProxyPassword", &UpdateParams::proxyPassword},
    {"Update params", "CheckForUpdates", &UpdateParams::checkForUpdates},
}};

// Loading goes over these rows on top of DefaultScanParams, so a key missing from the file keeps
// the value set there.
constexpr std::array<Key<ScanParams>, 17> kScanKeys{{
    {"Objects", "CheckBOOTSectors", &ScanParams::checkBootSectors},
    {"Objects", "CheckMemory", &ScanParams::checkMemory},
    {"Objects", "CheckStartUp", &ScanParams::checkStartUp},
    {"Objects", "FileTypes", &ScanParams::fileTypes},
    {"Objects", "FileExtList", &ScanParams::fileExtList},
    {"Archives", "CheckArchives", &ScanParams::checkArchives},
    {"Archives", "MaxSize", &ScanParams::maxSize},
    {"Archives", "MaxInclude", &ScanParams::maxInclude},
    {"Archives", "CheckMailbases", &ScanParams::checkMailbases},
    {"Archives", "CheckInstallers", &ScanParams::checkInstallers},
    {"Archives", "CheckContainers", &ScanParams::checkContainers},
    {"Action", "ActionForInfected", &ScanParams::actionForInfected},
    {"Action", "DelArchives", &ScanParams::delArchives},
    {"Scaning", "ShowOk", &ScanParams::showOk},
    {"Scaning", "UseHeuristic", &ScanParams::useHeuristic},
    {"Scaning", "HeurLevel", &ScanParams::heurLevel},
    {"Scaning", "UseExtBases", &ScanParams::useExtBases},
}};

constexpr std::array<Key<ProgramOptions>, 3> kOptionKeys{{
    {"Options", "Language", &ProgramOptions::language},
    {"Options", "SendStatToServer", &ProgramOptions::sendStatToServer},
    {"Options", "CreateReport", &ProgramOptions::createReport},
}};

constexpr std::string_view kStatusSection = "Status";
constexpr std::string_view kLastUpdateKey = "LastUpdate";

// An integer as the profile's integer reader takes it: blanks around, an optional sign,
// decimal digits, within 32 bits. Anything else is no number.
std::optional<std::int32_t> ProfileInteger(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    // std::from_chars takes a minus sign but no plus, so the plus is removed by hand. The digit
    // check after it refuses a lone "+" and keeps "+-5" from being read as -5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    }
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so the end check is what refuses
    // "12abc". Empty text and values beyond 32 bits, such as 2147483648, come back as an error.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Leaves the field as it was when the key is absent or its text is no number, so whatever the
// caller put in the record beforehand serves as the default. Strings are taken over without any
// check.
template <class Record>
void ReadKey(const ProfileDocument& document, const Key<Record>& key, Record& record) {
    const auto text = document.Get(key.section, key.name);
    if (!text) return;
    std::visit(
        [&](auto member) {
            using Field = std::remove_reference_t<decltype(record.*member)>;
            if constexpr (std::is_same_v<Field, std::string>) {
                record.*member = *text;
            } else {
                const auto number = ProfileInteger(*text);
                if (!number) return;
                // Any number but zero is true: "2" and "-1" both load as true, and the next save
                // writes them as "1".
                if constexpr (std::is_same_v<Field, bool>) record.*member = *number != 0;
                // The port keeps the low 16 bits of what the file says (70000 -> 4464).
                else
                    record.*member = static_cast<Field>(*number);
            }
        },
        key.field);
}

template <class Record>
void WriteKey(ProfileDocument& document, const Key<Record>& key, const Record& record) {
    std::visit(
        [&](auto member) {
            using Field = std::remove_cvref_t<decltype(record.*member)>;
            // The record is const here, unlike in ReadKey, so the const has to be stripped from
            // the field's type as well; otherwise strings and bools would match neither of their
            // branches and fall through to Digits.
            if constexpr (std::is_same_v<Field, std::string>) {
                document.Set(key.section, key.name, record.*member);
            } else if constexpr (std::is_same_v<Field, bool>) {
                document.Set(key.section, key.name, record.*member ? "1" : "0");
            } else {
                document.Set(key.section, key.name, Digits(record.*member));
            }
        },
        key.field);
}

template <class Record, std::size_t N>
void ReadKeys(const ProfileDocument& document, const std::array<Key<Record>, N>& keys,
              Record& record) {
    for (const auto& key : keys)
        ReadKey(document, key, record);
}

template <class Record, std::size_t N>
void WriteKeys(ProfileDocument& document, const std::array<Key<Record>, N>& keys,
               const Record& record) {
    for (const auto& key : keys)
        WriteKey(document, key, record);
}

// The file's document; nothing when it does not exist.
Result<std::optional<ProfileDocument>> ReadDocument(const std::string& path) {
    // A missing file is a success without a document, which lets Modify create the file. A failed
    // read is an error instead, so that Modify can tell the two apart.
    if (!platform::FileExists(path)) return std::optional<ProfileDocument>{};
    auto bytes = platform::ReadWholeFile(path, settings_limits::kMaxSettingsFileBytes);
    if (!bytes) return std::unexpected(bytes.error());
    return ProfileDocument::Parse(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

// The document for a loader: an unreadable file reads as no file.
std::optional<ProfileDocument> DocumentForLoading(const std::string& path) {
    auto document = ReadDocument(path);
    // The read error is dropped here, so loaders fall back to their defaults. Savers call
    // ReadDocument directly because they must not treat an unreadable file as an empty one.
    return document ? std::move(*document) : std::nullopt;
}

} // namespace

// The presets set only what differs from ScanParams' own initial values, so changing an
// initializer of that struct changes the presets too.
ScanParams QuickScanParams() {
    ScanParams p;
    p.checkBootSectors = p.checkMemory = p.checkStartUp = true;
    p.fileTypes = 1;
    p.actionForInfected = 1;
    p.heurLevel = 1;
    return p;
}

// Builds on the quick preset, so a change there carries over unless the field is set again below.
ScanParams CriticalScanParams() {
    ScanParams p = QuickScanParams();
    p.fileTypes = 2;
    p.useHeuristic = true;
    p.heurLevel = 2;
    return p;
}

ScanParams FullScanParams() {
    ScanParams p;
    p.checkBootSectors = p.checkMemory = p.checkStartUp = true;
    p.fileTypes = 0;
    p.checkArchives = p.checkMailbases = p.checkInstallers = p.checkContainers = true;
    p.maxSize = 256;
    p.maxInclude = 16;
    p.actionForInfected = 1;
    p.useHeuristic = true;
    p.heurLevel = 2;
    return p;
}

// The base that LoadScanParams reads the file over. It shares the archive settings and limits of
// the full preset, but uses fileTypes 1 with an extension list and heurLevel 1, and leaves
// useHeuristic at its initial value.
ScanParams DefaultScanParams() {
    ScanParams p;
    p.checkBootSectors = p.checkMemory = p.checkStartUp = true;
    p.fileTypes = 1;
    p.fileExtList = "exe, com, dll";
    p.checkArchives = p.checkMailbases = p.checkInstallers = p.checkContainers = true;
    p.maxSize = 256;
    p.maxInclude = 16;
    p.actionForInfected = 1;
    p.heurLevel = 1;
    return p;
}

SettingsFile::SettingsFile(std::string programFolder)
    : path_(platform::JoinPath(programFolder, kFileName)) {}

// Reads, edits and replaces the file under one lock, so two saves through this object cannot
// overwrite each other's keys. The edit runs with mutex_ held and must not call back into this
// object.
template <class Edit> Status SettingsFile::Modify(const Edit& edit) const {
    std::lock_guard guard(mutex_);
    auto document = ReadDocument(path_);
    // Giving up here protects the stored settings: going on with an empty document would replace
    // the whole file with just the keys of this one edit.
    if (!document) return std::unexpected(document.error());
    ProfileDocument changed = document->value_or(ProfileDocument{});
    edit(changed);
    // The bytes handed to ReplaceFile are a view into this string, so it has to stay alive until
    // that call returns.
    const std::string text = changed.Text();
    return platform::ReplaceFile(path_, std::as_bytes(std::span(text.data(), text.size())),
                                 settings_limits::kSettingsFileMode);
}

ScanParams SettingsFile::LoadScanParams() const {
    ScanParams params = DefaultScanParams();
    std::lock_guard guard(mutex_);
    if (const auto document = DocumentForLoading(path_)) ReadKeys(*document, kScanKeys, params);
    return params;
}

Status SettingsFile::SaveScanParams(const ScanParams& params) const {
    return Modify([&](ProfileDocument& document) { WriteKeys(document, kScanKeys, params); });
}

UpdateParams SettingsFile::LoadUpdateParams() const {
    UpdateParams params;
    std::lock_guard guard(mutex_);
    if (const auto document = DocumentForLoading(path_)) ReadKeys(*document, kUpdateKeys, params);
    return params;
}

Status SettingsFile::SaveUpdateParams(const UpdateParams& params) const {
    return Modify([&](ProfileDocument& document) { WriteKeys(document, kUpdateKeys, params); });
}

// Without a readable file the caller's values stay untouched, so options must be initialized
// before the call.
void SettingsFile::LoadProgramOptions(ProgramOptions& options) const {
    std::lock_guard guard(mutex_);
    const auto document = DocumentForLoading(path_);
    if (!document) return;
    // With a file, a missing key means the option's file default, not its start value:
    // reports are on for a file written before the key existed.
    options = ProgramOptions{0, true, true};
    ReadKeys(*document, kOptionKeys, options);
}

Status SettingsFile::SaveProgramOptions(const ProgramOptions& options) const {
    return Modify([&](ProfileDocument& document) { WriteKeys(document, kOptionKeys, options); });
}

// No file, an unreadable file and a missing key all give the same empty string.
std::string SettingsFile::LoadLastUpdate() const {
    std::lock_guard guard(mutex_);
    const auto document = DocumentForLoading(path_);
    if (!document) return {};
    return document->Get(kStatusSection, kLastUpdateKey).value_or("");
}

Status SettingsFile::SaveLastUpdate(std::string_view text) const {
    return Modify(
        [&](ProfileDocument& document) { document.Set(kStatusSection, kLastUpdateKey, text); });
}

namespace {

constexpr std::u16string_view kGeoKey = u"\\Control Panel\\International\\Geo";
constexpr std::u16string_view kThemeKey =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\ThemeManager";

} // namespace

Status SaveInstallFolder(const platform::Registry& registry, std::string_view programFolder) {
    auto key = registry.CreateKey(platform::RegistryHive::LocalMachine, kInstallKey);
    if (!key) return std::unexpected(key.error());
    return key->SetString(u"InstallFolder", platform::Utf8ToUtf16(programFolder));
}

// Each value is read on its own, and one that is missing leaves the caller's field alone, so scan
// must come in holding the fallbacks.
void LoadLastScan(const platform::Registry& registry, LastScan& scan) {
    const auto key = registry.OpenKey(platform::RegistryHive::CurrentUser, kUserKey);
    if (!key) return;
    if (const auto text = key->ReadString(u"LastScanDate"))
        scan.dateText = platform::Utf16ToUtf8(*text);
    if (const auto result = key->ReadDword(u"LastScanResult"))
        scan.result = static_cast<std::int32_t>(*result);
}

Status SaveLastScan(const platform::Registry& registry, const LastScan& scan) {
    auto key = registry.CreateKey(platform::RegistryHive::CurrentUser, kUserKey);
    if (!key) return std::unexpected(key.error());
    if (auto ok = key->SetString(u"LastScanDate", platform::Utf8ToUtf16(scan.dateText)); !ok)
        return ok;
    // The registry value is unsigned, so a negative result is stored as its bit pattern: -1 goes
    // out as 0xFFFFFFFF, and the cast in LoadLastScan turns it back into -1.
    return key->SetDword(u"LastScanResult", static_cast<std::uint32_t>(scan.result));
}

// Returns 0 whenever no usable number is found: no key, no value, a character other than a digit,
// or a number too large for 32 bits.
std::int32_t ReadCountryCode(const platform::Registry& registry) {
    const auto key = registry.OpenKey(platform::RegistryHive::CurrentUser, kGeoKey);
    if (!key) return 0;
    const auto text = key->ReadString(u"Nation");
    if (!text) return 0;
    const std::string digits = platform::Utf16ToUtf8(*text);
    // ProfileInteger alone would accept blanks and a sign, so " 12" or "-5" is refused here first.
    // Empty text passes this test and is refused by ProfileInteger.
    if (digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    return ProfileInteger(digits).value_or(0);
}

std::optional<std::string> ReadThemeActive(const platform::Registry& registry) {
    const auto key = registry.OpenKey(platform::RegistryHive::CurrentUser, kThemeKey);
    if (!key) return std::nullopt;
    const auto text = key->ReadString(u"ThemeActive");
    if (!text) return std::nullopt;
    return platform::Utf16ToUtf8(*text);
}

// Looks only at a fixed-size head of the file and wants "[Ver]" as the first line and a second
// line of exactly kBasesDateLength characters. The characters themselves are not checked, and
// every failure gives an empty string.
std::string ReadBasesDate(const std::string& programFolder) {
    // Opened as a scan opens files: a FIFO in its place is refused, not waited on.
    auto file = platform::OpenForScan(platform::JoinPath(programFolder, "updindex.dat"));
    if (!file) return {};
    std::array<char, settings_limits::kBasesDateHeadBytes> head{};
    const auto got = file->ReadAt(0, std::as_writable_bytes(std::span(head)));
    if (!got) return {};
    std::string_view text(head.data(), *got);
    // A full buffer means the file may go on beyond it. After a shorter read the last line is
    // taken as complete even without a newline.
    const bool cut = *got == head.size();
    // Each call takes one line off the front of text, so the header must be asked for before the
    // version. Once text is used up after a short read, it yields empty lines rather than nothing.
    auto nextLine = [&text, cut]() -> std::optional<std::string_view> {
        const auto end = text.find('\n');
        // A line cut off by the head's end is too long to be either line we accept.
        if (end == std::string_view::npos && cut) return std::nullopt;
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        return line;
    };
    const auto header = nextLine();
    if (!header || *header != "[Ver]") return {};
    const auto version = nextLine();
    if (!version || version->size() != settings_limits::kBasesDateLength) return {};
    return std::string(*version);
}

// settings.programFolder must be set before the call, since both the settings file and
// updindex.dat are looked up there. Without the engine, lastUpdate and basesDate keep their
// earlier values.
void LoadAtStartUp(Settings& settings, const platform::Registry* registry, bool engineLoaded) {
    const SettingsFile file(settings.programFolder);
    file.LoadProgramOptions(settings.options);
    settings.userScanParams = file.LoadScanParams();
    settings.updateParams = file.LoadUpdateParams();
    if (registry != nullptr) {
        // Starts with the present result, so a missing registry value keeps it. The date text
        // starts empty, so lastScanDate is assigned even when no date was stored.
        LastScan scan{{}, settings.status.lastScanResult};
        LoadLastScan(*registry, scan);
        settings.status.lastScanDate = SettingTextToDate(scan.dateText);
        settings.status.lastScanResult = scan.result;
    }
    if (engineLoaded) {
        settings.status.lastUpdate = SettingTextToDate(file.LoadLastUpdate());
        settings.status.basesDate = SettingTextToDate(ReadBasesDate(settings.programFolder));
    }
}

// The line comes without its ending. Text and CR LF are joined first so that both go out in a
// single append.
void AppendLineToFile(const std::string& path, std::string_view line) {
    std::string text(line);
    text += "\r\n";
    // Losing the line is the documented answer to every failure.
    (void)platform::AppendToFile(path, std::as_bytes(std::span(text.data(), text.size())));
}

} // namespace oxa::gui
