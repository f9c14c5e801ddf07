// The scan driver: folder walk, process images, the registry, and for each object the
// engine call with its follow-up (free and retry, deletion by the program itself, deletion at
// the next boot, the quarantine hook), result lines and counters.
#pragma once

#include "io.h"
#include "oxa/client/engine_binding.h"
#include "oxa/platform/error.h"
#include "oxa/platform/pending.h"
#include "var_params.h"

#include <cstdint>
#include <optional>
#include <string>

namespace oxa::console {

struct Counters {
    std::int32_t foldersScanned = 0; // subfolders entered; the starting folder is not counted
    std::int32_t filesScanned = 0;   // objects the engine reports scanned, items included
    std::int32_t infectedFound = 0;
    std::int32_t suspiciousFound = 0;
    std::int32_t notScanned = 0; // lines shown with " - Error !": objects, items, containers
};

enum class ObjectKind { File, ProcessImage };

// "!EXE!COM!...!": whether `upperExtension` is one of the program-file extensions.
bool IsProgramExtension(std::string_view upperExtension);
bool IsArchiveExtension(std::string_view upperExtension);
// The extension of the path's file name in upper case, without the dot.
std::string UpperExtension(std::string_view path);
// The cause in a platform error's message ("Permission denied"), without the operation and
// the path it names.
std::string ErrorCause(const platform::Error& error);

class Scanner {
  public:
    // `pending`: where deletions at the next boot are recorded; the product's own list when
    // null.
    Scanner(const Switches& switches, Console& console, const client::Engine& engine,
            platform::PendingStore* pending = nullptr);
    ~Scanner();
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    // The folder's files, then (unless switched off) its subfolders', depth first, at any
    // path length. Entries the walk cannot reach (unreadable) each get an error line.
    // Answers the cause when the folder itself cannot be listed.
    std::optional<std::string> ScanFolder(const std::string& folder);
    void ScanProcessImages();
    void ScanRegistry();
    // A path longer than the engine takes is handed to it as its open descriptor's name;
    // the lines show the path itself.
    void ScanObject(const std::string& path, ObjectKind kind);

    const Counters& counters() const { return counters_; }

    // Targets of the engine's callbacks, which carry no user value: the scanner in use.
    void ItemResult(std::u16string_view itemName, std::int32_t result, const char* virusName);
    void RegistryResult(std::int32_t root, const char* keyName, const char* valueName,
                        std::int32_t result, const char* virusName);

  private:
    bool WantsFile(const std::string& path) const;
    std::int32_t Action() const;
    void ShowNotScanned(const std::string& path, std::string_view reason);

    const Switches& switches_;
    Console& console_;
    const client::Engine& engine_;
    platform::PendingStore* pending_;
    Counters counters_;
    std::int32_t itemsNotScanned_ = 0; // of the object being scanned
    // The name the engine has for the object being scanned, when it is not the path itself,
    // and the path: item names beginning with the one are shown with the other.
    std::u16string engineName_;
    std::u16string shownName_;
};

} // namespace oxa::console

// The engine's callbacks, given to AVEInit. UnpackingInfoCallBack is exported from the
// program by name.
extern "C" {
__attribute__((visibility("default"))) std::int32_t UnpackingInfoCallBack(std::int32_t handle,
                                                                          const char16_t* itemName,
                                                                          std::int32_t result,
                                                                          const char* virusName);
std::int32_t RegistryScanCallback(std::int32_t handle, std::int32_t root, const char* keyName,
                                  const char* valueName, std::int32_t result,
                                  const char* virusName);
}
