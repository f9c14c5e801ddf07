/*
 * Answers two hooks: one declines without looking at the name, the other schedules a file for
 * deletion under the current boot id.
 */
#include "oxa/client/pending_hooks.h"

#include "oxa/platform/text.h"

namespace oxa::client {

bool QuarantineHook(std::u16string_view) {
    return false;
}

bool DeleteAtRebootHook(std::u16string_view fileName, platform::PendingStore* store,
                        const platform::FileState* scanned) {
    if (fileName.empty()) return false;
    const auto bootId = platform::CurrentBootId();
    if (!bootId) return false;
    std::unique_ptr<platform::PendingStore> ownStore;
    if (!store) {
        // The local pointer owns the default store until the function returns; `store` merely
        // borrows it.
        ownStore = platform::DefaultPendingStore();
        store = ownStore.get();
    }
    return platform::ScheduleDeletion(*store, platform::Utf16ToUtf8(fileName), *bootId, scanned)
        .has_value();
}

} // namespace oxa::client
