#include "unshield/header_check.h"

#include "oxa/bytes/cursor.h"
#include "unshield/unshield_format.h"

#include <set>

namespace oxa::unp::unshield {
namespace {

// The major version as libunshield derives it from the common header's version field.
int MajorVersion(std::uint32_t version) {
    if (version >> 24 == 1) return static_cast<int>((version >> 12) & 0xf);
    if (version >> 24 == 2 || version >> 24 == 4) return static_cast<int>((version & 0xffff) / 100);
    return 0;
}

class Checker {
  public:
    Checker(bytes::ByteView header, std::string* why) : header_(header), why_(why) {}

    std::optional<CheckedHeader> Run() {
        bytes::Cursor c(header_);
        if (!c.Expect(kSignature, "signature")) return Fail(c.Message());
        const std::uint32_t version = c.U32le("version");
        c.Skip(4, "volume info");
        base_ = c.U32le("cabinet descriptor offset");
        const std::uint32_t descriptorSize = c.U32le("cabinet descriptor size");
        if (!c.ok()) return Fail(c.Message());
        if (descriptorSize == 0) return Fail("no cabinet descriptor");
        major_ = MajorVersion(version);
        if (!Fits(0, kCabDescriptorBytes)) return Fail("cabinet descriptor past the header");

        fileTable_ = U32(kFileTableOffsetAt);
        directories_ = U32(kDirectoryCountAt);
        files_ = U32(kFileCountAt);
        fileTable2_ = U32(kFileTableOffset2At);
        if (directories_ > kMaxEntries || files_ > kMaxEntries ||
            directories_ + files_ > kMaxEntries) {
            return Fail("directory count " + std::to_string(directories_) + " and file count " +
                        std::to_string(files_) + " exceed " + std::to_string(kMaxEntries));
        }
        if (!Fits(fileTable_, 4ull * (directories_ + files_))) return Fail("file table");
        if (!Lists(kComponentOffsetsAt, true) || !Lists(kFileGroupOffsetsAt, false)) {
            return std::nullopt;
        }
        for (std::uint32_t d = 0; d < directories_; ++d) {
            if (!String(std::uint64_t{fileTable_} + TableEntry(d), "directory name", false))
                return std::nullopt;
        }
        for (std::uint32_t f = 0; f < files_; ++f) {
            if (!FileDescriptor(f)) return std::nullopt;
        }
        return CheckedHeader{major_, files_};
    }

  private:
    std::nullopt_t Fail(std::string reason) {
        if (why_ != nullptr) *why_ = std::move(reason);
        return std::nullopt;
    }

    // Offsets are from the cabinet descriptor, in 64 bits so that no sum wraps.
    bool Fits(std::uint64_t offset, std::uint64_t length) const {
        return header_.Fits(std::uint64_t{base_} + offset, length);
    }
    std::uint64_t At(std::uint64_t offset) const { return std::uint64_t{base_} + offset; }
    std::uint32_t U32(std::uint64_t offset) const { return header_.U32le(At(offset)).value_or(0); }
    std::uint16_t U16(std::uint64_t offset) const { return header_.U16le(At(offset)).value_or(0); }
    std::uint8_t U8(std::uint64_t offset) const {
        return std::to_integer<std::uint8_t>(header_.data()[At(offset)]);
    }
    std::uint32_t TableEntry(std::uint32_t index) const {
        return U32(std::uint64_t{fileTable_} + 4ull * index);
    }

    // A name at `offset`: zero-terminated inside the header (UTF-16 in wide versions). A
    // name offset of 0 is no name, which libunshield handles (`nullable`); file and directory
    // names are read wherever their offset points.
    bool String(std::uint64_t offset, std::string_view what, bool nullable = true) {
        if (offset == 0 && nullable) return true;
        if (major_ >= kFirstWideVersion) return WideString(offset, what);
        for (std::uint64_t at = offset;; ++at) {
            if (!Fits(at, 1)) return PastTheHeader(offset, what);
            if (U8(at) == 0) return true;
        }
    }

    // libunshield converts a wide name to UTF-8 into a buffer of twice its units (the
    // terminator counted) plus one, and converts one unit more than the name and its
    // terminator. It aborts the process when the bytes do not fit, or when that last unit is
    // a high surrogate (a pair cut short); and the unit must lie inside the header.
    bool WideString(std::uint64_t offset, std::string_view what) {
        std::uint64_t units = 0;
        std::uint64_t utf8 = 0;
        for (std::uint64_t at = offset;; at += 2) {
            if (!Fits(at, 2)) return PastTheHeader(offset, what);
            const std::uint16_t unit = U16(at);
            ++units;
            if (unit == 0) break;
            if (IsHighSurrogate(unit) && Fits(at + 2, 2) && IsLowSurrogate(U16(at + 2))) {
                ++units;
                utf8 += 4;
                at += 2;
                continue;
            }
            utf8 += Utf8Bytes(unit);
        }
        const std::uint64_t after = offset + 2 * units;
        if (!Fits(after, 2)) return PastTheHeader(offset, what);
        const std::uint16_t extra = U16(after);
        utf8 += 1 + Utf8Bytes(extra); // the terminator and the unit after it
        if (IsHighSurrogate(extra) || utf8 > 2 * units + 1) {
            Fail(std::string(what) + " at " + std::to_string(offset) +
                 " does not convert to UTF-8 in libunshield's buffer");
            return false;
        }
        return true;
    }
    static bool IsHighSurrogate(std::uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
    static bool IsLowSurrogate(std::uint16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
    // A unit outside a pair takes 1 to 3 bytes; a lone surrogate is kept as 3.
    static std::uint64_t Utf8Bytes(std::uint16_t unit) {
        return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    }
    bool PastTheHeader(std::uint64_t offset, std::string_view what) {
        Fail(std::string(what) + " at " + std::to_string(offset) + " runs past the header");
        return false;
    }

    // The 71 list heads at `slots`, each a chain of links; components or file groups.
    bool Lists(std::size_t slots, bool components) {
        for (std::size_t i = 0; i < kListSlots; ++i) {
            for (std::uint32_t link = U32(slots + 4 * i); link != 0;) {
                if (++links_ > kMaxListLinks || !seen_.insert(link).second) {
                    Fail("list link at " + std::to_string(link) + " loops");
                    return false;
                }
                if (!Fits(link, kListLinkBytes)) {
                    Fail("list link at " + std::to_string(link) + " past the header");
                    return false;
                }
                const std::uint32_t descriptor = U32(std::uint64_t{link} + 4);
                if (!(components ? Component(descriptor) : FileGroup(descriptor))) return false;
                link = U32(std::uint64_t{link} + 8);
            }
        }
        return true;
    }

    bool Component(std::uint32_t offset) {
        const std::uint64_t skip =
            major_ == 0 || major_ == 5 ? kComponentSkipOld : kComponentSkipNew;
        if (offset == 0 || !Fits(offset, 4 + skip + 2 + 4)) {
            Fail("component descriptor at " + std::to_string(offset) + " past the header");
            return false;
        }
        if (!String(U32(offset), "component name")) return false;
        const std::uint16_t groups = U16(offset + 4 + skip);
        const std::uint32_t table = U32(offset + 4 + skip + 2);
        if (groups > kListSlots) { // libunshield aborts the process on more
            Fail("component at " + std::to_string(offset) + " names " + std::to_string(groups) +
                 " file groups");
            return false;
        }
        if (groups == 0) return true;
        if (table == 0 || !Fits(table, 4ull * groups)) {
            Fail("file-group table of component at " + std::to_string(offset));
            return false;
        }
        for (std::uint16_t g = 0; g < groups; ++g) {
            if (!String(U32(std::uint64_t{table} + 4ull * g), "file-group name")) return false;
        }
        return true;
    }

    bool FileGroup(std::uint32_t offset) {
        const std::uint64_t skip = major_ <= 5 ? kFileGroupSkipOld : kFileGroupSkipNew;
        if (offset == 0 || !Fits(offset, 4 + skip + 8)) {
            Fail("file-group descriptor at " + std::to_string(offset) + " past the header");
            return false;
        }
        return String(U32(offset), "file-group name");
    }

    bool FileDescriptor(std::uint32_t index) {
        std::uint64_t at = 0;
        std::uint32_t nameOffset = 0;
        std::uint16_t directory = 0;
        if (major_ == 0 || major_ == 5) {
            at = std::uint64_t{fileTable_} + TableEntry(directories_ + index);
            if (!Fits(at, major_ == 5 ? kFileDescriptorV5Bytes : kFileDescriptorOldBytes)) {
                Fail("file descriptor " + std::to_string(index) + " past the header");
                return false;
            }
            nameOffset = U32(at);
            directory = U16(at + 4);
        } else {
            at = std::uint64_t{fileTable_} + fileTable2_ +
                 std::uint64_t{index} * kFileDescriptorNewBytes;
            if (!Fits(at, kFileDescriptorNewBytes)) {
                Fail("file descriptor " + std::to_string(index) + " past the header");
                return false;
            }
            nameOffset = U32(at + 0x3a);
            directory = U16(at + 0x3e);
            const std::uint32_t previous = U32(at + 0x4c);
            const std::uint8_t linkFlags = U8(at + 0x54);
            // libunshield saves a linked file by saving the one it links back to, recursively:
            // only links to an earlier descriptor are sure to end.
            if ((linkFlags & kLinkPrevious) != 0 && previous >= index) {
                Fail("file descriptor " + std::to_string(index) + " links to " +
                     std::to_string(previous));
                return false;
            }
        }
        // libunshield asserts this on every descriptor it reads.
        if (directory >= directories_) {
            Fail("file descriptor " + std::to_string(index) + ": directory " +
                 std::to_string(directory) + " of " + std::to_string(directories_));
            return false;
        }
        return String(std::uint64_t{fileTable_} + nameOffset, "file name", false);
    }

    bytes::ByteView header_;
    std::string* why_;
    std::uint32_t base_ = 0;
    int major_ = 0;
    std::uint32_t fileTable_ = 0;
    std::uint32_t fileTable2_ = 0;
    std::uint32_t directories_ = 0;
    std::uint32_t files_ = 0;
    std::uint32_t links_ = 0;
    std::set<std::uint32_t> seen_;
};

} // namespace

std::optional<CheckedHeader> CheckHeader(bytes::ByteView header, std::string* why) {
    return Checker(header, why).Run();
}

} // namespace oxa::unp::unshield
