/*
 * Keeps the on-disk record of a cure and does the in-place rewriting that this record makes
 * repeatable. Encode and Decode turn a Record into text and back, Write and Read add the file
 * access, and WritePages and ReadPages store raw page digests. Both writers go through
 * WriteAtomically and both readers through ReadSmall, which caps the size. Rewrite puts the cured
 * bytes over the target; HalfWritten later judges from the copy, the Record and the digests
 * whether that rewrite may be run again.
 */
#include "cure_journal.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <openssl/evp.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace oxa::platform::journal {
namespace {

// A journal is a few paths; anything much larger is not one of ours.
constexpr std::uint64_t kMaxJournalBytes = 64 * 1024;
// Bytes per write of a rewrite; a step for the tests between two.
constexpr std::size_t kRewriteChunk = 1u << 20;
// A page file for a file of 4 GiB: the largest a cure may produce is 2 GiB.
constexpr std::uint64_t kMaxPagesBytes = (std::uint64_t{4} << 30) / kPageBytes * kPageDigestBytes;

// Keeps a value on one line, since Decode splits at newlines before it unescapes. The backslash is
// escaped too, or a name with a real backslash followed by n would come back with a newline.
std::string Escaped(std::string_view value) {
    std::string out;
    for (const char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// Undoes Escaped: a backslash before n gives a newline, before any other character that character.
// One at the very end has nothing to pair with and is kept.
std::string Unescaped(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            out += value[i + 1] == 'n' ? '\n' : value[i + 1];
            ++i;
        } else {
            out += value[i];
        }
    }
    return out;
}

// Accepts only text that is a number from end to end: 12 parses, while an empty value, 12x or a
// number too large for T fails.
template <class T> bool ParseNumber(std::string_view text, T& out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc{} && end == text.data() + text.size();
}

Result<std::string> ReadSmall(const File& folder, std::string_view fileName, std::uint64_t cap) {
    const std::string name(fileName);
    auto file =
        AdoptDescriptor(::openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC),
                        "open journal " + name);
    if (!file) return std::unexpected(file.error());
    auto size = file->Size();
    if (!size) return std::unexpected(size.error());
    // Checked before the buffer is allocated, so a huge file under this name costs no memory.
    if (*size > cap)
        return std::unexpected(MakeError(kErrTooLarge, "journal " + name, "too large"));
    std::string text(static_cast<std::size_t>(*size), '\0');
    auto got = file->ReadAt(0, std::as_writable_bytes(std::span(text)));
    if (!got) return std::unexpected(got.error());
    text.resize(*got);
    return text;
}

// The content is complete and synced under a temporary name before the rename, and the folder is
// synced so that the rename itself survives a power loss. The temporary name is fixed, so two
// writers must not use one file name at once; the random tokens keep cures apart.
Status WriteAtomically(const File& folder, std::string_view fileName,
                       std::span<const std::byte> bytes) {
    const std::string name(fileName);
    const std::string temporary = name + ".new";
    ::unlinkat(folder.fd(), temporary.c_str(), 0); // a leftover of a process that died here
    auto file =
        AdoptDescriptor(::openat(folder.fd(), temporary.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600),
                        "create journal " + temporary);
    if (!file) return std::unexpected(file.error());
    if (auto put = file->WriteAt(0, bytes); !put) return put;
    if (auto synced = file->Sync(); !synced) return synced;
    if (::renameat(folder.fd(), temporary.c_str(), folder.fd(), name.c_str()) != 0)
        return std::unexpected(LastError("rename journal " + name));
    if (::fsync(folder.fd()) != 0) return std::unexpected(LastError("sync journal folder"));
    return {};
}

} // namespace

std::string Encode(const Record& record) {
    std::string out;
    const auto line = [&](std::string_view key, std::string_view value) {
        out += key;
        out += ' ';
        out += Escaped(value);
        out += '\n';
    };
    line("kind", record.kind);
    line("folder", record.folder);
    line("name", record.name);
    line("work-folder", record.workFolder);
    line("work", record.work);
    line("device", std::to_string(record.identity.device));
    line("inode", std::to_string(record.identity.inode));
    line("size", std::to_string(record.size));
    line("mode", std::to_string(record.mode));
    line("cured-size", std::to_string(record.curedSize));
    // The value is empty, but the blank is still written and Decode needs it to find the key. This
    // line must stay last: it shows that the lines before it arrived.
    line("end", "");
    return out;
}

// Takes the lines in any order: a repeated key gets its last value, an unknown key is skipped and
// a missing one keeps the default of Record.
Result<Record> Decode(std::string_view text) {
    Record record;
    bool ended = false;
    const auto bad = [](std::string_view why) {
        return std::unexpected(MakeError(EINVAL, "journal", why));
    };
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        if (newline == std::string_view::npos) return bad("last line not ended");
        const std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline + 1);
        // Only the first blank separates, so a value may hold blanks: the line "name my file"
        // gives the value "my file".
        const std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos) return bad("line without a value");
        const std::string_view key = line.substr(0, blank);
        const std::string value = Unescaped(line.substr(blank + 1));
        bool ok = true;
        if (key == "kind")
            record.kind = value;
        else if (key == "folder")
            record.folder = value;
        else if (key == "name")
            record.name = value;
        else if (key == "work-folder")
            record.workFolder = value;
        else if (key == "work")
            record.work = value;
        else if (key == "device")
            ok = ParseNumber(value, record.identity.device);
        else if (key == "inode")
            ok = ParseNumber(value, record.identity.inode);
        else if (key == "size")
            ok = ParseNumber(value, record.size);
        else if (key == "mode")
            ok = ParseNumber(value, record.mode);
        else if (key == "cured-size")
            ok = ParseNumber(value, record.curedSize);
        else if (key == "end")
            ended = true;
        if (!ok) return bad(std::string(key) + ": not a number");
    }
    // A journal cut short is one whose writer died before the rename: never acted on.
    if (!ended) return bad("no end line");
    if (record.kind != kSwap && record.kind != kInPlace) return bad("unknown kind " + record.kind);
    // Both names are later used relative to a folder descriptor, so a slash would lead out of that
    // folder.
    if (record.name.empty() || record.work.empty() || record.name.find('/') != std::string::npos ||
        record.work.find('/') != std::string::npos)
        return bad("names missing or not plain names");
    return record;
}

Status Write(const File& folder, std::string_view fileName, const Record& record) {
    const std::string text = Encode(record);
    return WriteAtomically(folder, fileName, std::as_bytes(std::span(text)));
}

Result<Record> Read(const File& folder, std::string_view fileName) {
    auto text = ReadSmall(folder, fileName, kMaxJournalBytes);
    if (!text) return std::unexpected(text.error());
    return Decode(*text);
}

// Keeps the first 16 of the 32 bytes of SHA-256. A short last page is hashed without padding, so
// the writer and the checker must cut it at the same length.
PageDigest DigestOfPage(std::span<const std::byte> page) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> full{};
    unsigned int length = 0;
    EVP_Digest(page.data(), page.size(), full.data(), &length, EVP_sha256(), nullptr);
    PageDigest digest{};
    std::memcpy(digest.data(), full.data(), digest.size());
    return digest;
}

// The digests lie back to back without a header: that of page n starts at byte 16 * n.
Status WritePages(const File& folder, std::string_view fileName,
                  std::span<const PageDigest> pages) {
    return WriteAtomically(folder, fileName, std::as_bytes(pages));
}

Result<std::vector<PageDigest>> ReadPages(const File& folder, std::string_view fileName) {
    auto text = ReadSmall(folder, fileName, kMaxPagesBytes);
    if (!text) return std::unexpected(text.error());
    if (text->size() % kPageDigestBytes != 0)
        return std::unexpected(
            MakeError(EINVAL, "page digests", "length not a whole number of pages"));
    std::vector<PageDigest> pages(text->size() / kPageDigestBytes);
    std::memcpy(pages.data(), text->data(), text->size());
    return pages;
}

std::string RandomToken() {
    std::random_device device;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 4; ++i) {
        std::uint32_t value = device();
        for (int j = 0; j < 8; ++j, value >>= 4)
            out += kHex[value & 15];
    }
    return out;
}

// Opening the entry in /proc gives a second open of the same inode with its own access mode. The
// kernel checks the permission bits again, so a read-only file must be made writable before this
// call. A flock stays with the first descriptor.
Result<File> ReopenForWriting(const File& file, const FileIdentity& expected) {
    auto writer = AdoptDescriptor(
        ::open(("/proc/self/fd/" + std::to_string(file.fd())).c_str(), O_WRONLY | O_CLOEXEC),
        "open for writing");
    if (!writer) return writer;
    struct stat status {};
    if (::fstat(writer->fd(), &status) != 0 ||
        !(FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                       static_cast<std::uint64_t>(status.st_ino)} == expected))
        return std::unexpected(
            MakeError(kErrChangedOnOpen, "open for writing", "reopened another file"));
    return writer;
}

// Starts at offset 0 and takes its bytes from the copy, so it can be repeated after a stop. A size
// of 2.5 MiB gives writes of 1, 1 and 0.5 MiB and three calls of step; a size of 0 only truncates
// and syncs.
Status Rewrite(const File& from, const File& to, std::uint64_t size,
               const std::function<void()>& step) {
    std::vector<std::byte> chunk(kRewriteChunk);
    for (std::uint64_t offset = 0; offset < size;) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kRewriteChunk, size - offset));
        auto got = from.ReadAt(offset, std::span(chunk).first(want));
        if (!got) return std::unexpected(got.error());
        if (*got != want)
            return std::unexpected(MakeError(EIO, "rewrite", "cured copy shorter than its size"));
        if (auto put = to.WriteAt(offset, std::span(chunk).first(want)); !put) return put;
        offset += want;
        step();
    }
    if (auto cut = to.Truncate(size); !cut) return cut;
    return to.Sync();
}

Result<bool> HalfWritten(const File& target, const File& cured, const Record& record,
                         std::span<const PageDigest> pages) {
    auto size = target.Size();
    if (!size) return std::unexpected(size.error());
    // A growing file gets longer as chunks arrive and a shrinking one is cut only at the end, so a
    // stopped rewrite leaves a length between the two sizes.
    if (*size < std::min(record.size, record.curedSize) ||
        *size > std::max(record.size, record.curedSize))
        return false;
    std::vector<std::byte> mine(kPageBytes);
    std::vector<std::byte> theirs(kPageBytes);
    for (std::uint64_t offset = 0, page = 0; offset < *size; offset += kPageBytes, ++page) {
        const auto length =
            static_cast<std::size_t>(std::min<std::uint64_t>(kPageBytes, *size - offset));
        const auto view = std::span(mine).first(length);
        auto got = target.ReadAt(offset, view);
        if (!got || *got != length) return false;
        // A page reaching past the cured length is cured when its part inside it is: the rest
        // is what the final truncation of the rewrite cuts off.
        bool curedPage = false;
        // With an original of 10000 bytes and a cured size of 6000, page 1 starts at 4096 and its
        // first 1904 bytes are compared with the copy. Page 2 starts at 8192, past the cured size,
        // and can only pass as an original page.
        if (offset < record.curedSize) {
            const auto inside = static_cast<std::size_t>(
                std::min<std::uint64_t>(length, record.curedSize - offset));
            auto other = cured.ReadAt(offset, std::span(theirs).first(inside));
            curedPage =
                other && *other == inside && std::memcmp(mine.data(), theirs.data(), inside) == 0;
        }
        // The length counts too: in an original of 6000 bytes page 1 had 1904 bytes, so once it is
        // longer it must be the cured page. Testing the index first keeps record.size - offset
        // from wrapping, given digests made for that size.
        const bool originalPage =
            page < pages.size() &&
            length == std::min<std::uint64_t>(kPageBytes, record.size - offset) &&
            DigestOfPage(view) == pages[page];
        if (!curedPage && !originalPage) return false;
    }
    return true;
}

} // namespace oxa::platform::journal
