// The 7-Zip format library, loaded once per process with dlopen and checked against the
// layout declared in abi.h.
#pragma once

#include "sevenzip/abi.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace oxa::unp::sevenzip {

// Where a handler looks for its header.
enum class HeaderSearch : uint8_t {
    AtStart,    // only at the first byte
    BehindStub, // at the start first; behind a stub once no format opens at the start
    Installer,  // anywhere in the first kInstallerSearchBytes at once
};

// How a handler turns the bytes of an item name into its wide text.
enum class NameText : uint8_t {
    Unicode,     // the format stores Unicode, or the handler decodes it properly
    Utf8Escaped, // valid UTF-8 decoded; every other byte b as U+EF00 + b
    Latin1,      // byte b as U+00b, whatever the bytes were
};

struct Format {
    std::string_view name;
    uint8_t id;                  // the handler class id's format byte
    std::string_view extensions; // blank-separated, lower case
    HeaderSearch search;
    // One compressed stream (gzip, bzip2, xz, ...): its size field is a trailer or a header
    // that only the encoder vouches for, so the item is sized by what decodes.
    bool singleStream;
    NameText names = NameText::Unicode;
    // Bytes the handler refuses a stream without, at its first byte; checked before the
    // handler is made, for handlers that set up their decoder (a megabyte of input buffer)
    // before they look at the stream. Empty: the handler decides alone.
    std::string_view magic = {};
};

inline constexpr std::size_t kLongestMagic = 8;

// The formats this family opens, in the order they are tried (cheap signature checks first,
// formats without a fixed signature at offset 0 last).
std::span<const Format> Formats();

class Library {
  public:
    // The process-wide library; null when it cannot be loaded or its layout is not ours
    // (LoadError() says why).
    static const Library* Get();
    static const std::string& LoadError();

    uint32_t version() const { return version_; } // major << 16 | minor
    HRESULT CreateArchive(const Format& format, IInArchive** out) const;
    void Clear(PropVariant& value) const { clear_(&value); }
    BSTR AllocString(const wchar_t* text) const { return allocString_(text); }

  private:
    friend struct LibraryLoader;
    uint32_t version_ = 0;
    CreateObjectFn create_ = nullptr;
    VariantClearFn clear_ = nullptr;
    SysAllocStringFn allocString_ = nullptr;
};

// A property value that the library filled; cleared through the library on destruction.
class Property {
  public:
    explicit Property(const Library& library) : library_(library) {}
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;
    ~Property() { library_.Clear(value_); }
    PropVariant* get() { return &value_; }
    const PropVariant& operator*() const { return value_; }

  private:
    const Library& library_;
    PropVariant value_{};
};

} // namespace oxa::unp::sevenzip
