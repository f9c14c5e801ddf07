#include "folder_listing.h"
#include "oxa/platform/file.h"
#include "utf8.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace oxa::platform {

namespace {

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// '?' stands for one character: one valid UTF-8 sequence, or one byte that is not part of one.
std::size_t CharacterLength(std::string_view s, std::size_t pos) {
    const std::size_t n = utf8::Decode(s, pos).length;
    return n == 0 ? 1 : n;
}

} // namespace

// Greedy matching with a single backtrack point (the last '*'): on a mismatch the last star
// absorbs one more character and matching resumes after it. O(pattern * name) at worst, no
// recursion, so a hostile pattern cannot exhaust the stack.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
    if (pattern == "*.*") pattern = "*";
    constexpr std::size_t npos = std::string_view::npos;
    std::size_t p = 0, n = 0, starP = npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = ++p;
            starN = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            n += CharacterLength(name, n);
        } else if (p < pattern.size() && AsciiLower(pattern[p]) == AsciiLower(name[n])) {
            ++p;
            ++n;
        } else if (starP != npos) {
            p = starP;
            starN += CharacterLength(name, starN);
            n = starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

Result<std::vector<std::string>> FindFiles(const std::string& folder, std::string_view pattern) {
    auto listing = ListFolder(folder, false);
    if (!listing) return std::unexpected(listing.error());
    if (listing->readError) return std::unexpected(*listing->readError);
    std::vector<std::string> names;
    for (FolderEntry& entry : listing->entries) {
        if (!WildcardMatch(pattern, entry.name)) continue;
        if (entry.type != DT_REG) {
            if (entry.type != DT_LNK && entry.type != DT_UNKNOWN) continue;
            struct stat st {};
            if (::fstatat(listing->folder.fd(), entry.name.c_str(), &st, 0) != 0 ||
                !S_ISREG(st.st_mode))
                continue;
        }
        names.push_back(std::move(entry.name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace oxa::platform
