// A test-only unpacker (built as oxaunp1.so into a private product folder) with two small
// families whose containers are text files, so that tests describe a container line by line:
//
// OLE_ (documents: the OLE2 magic, then "OXADOC1" and a line break, then one line each):
//   MACRO text        the document's macro source text; '|' stands for a line break
//   ITEM name text    an embedded stream delivered in memory
//   FILEITEM name text  an embedded stream delivered as a temporary file
//   MISSING name      a stream whose temporary file does not exist
//   STUBBORN          OLE_Clear answers 0 but leaves the macros in place
//   CLEARFAILS        OLE_Clear answers -3
// The first item is the macro text (marked U+0002 in the temporary path), or a skipped item
// when the document has none. OLE_Clear drops the MACRO lines from the file.
//
// ZIP_ (a ZIP magic "PK\3\4", then "OXAQUINE"): one item, the container's own bytes (a
// self-containing archive); with "OXAQUINE+" the item is the container's bytes and one byte more,
// so every level differs from the one that encloses it.
#include "oxa/unpacker.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string gTempFolder;

std::string Narrow(const oxa_wchar* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text)
        out.push_back(static_cast<char>(*text));
    return out;
}

void Wide(const std::string& text, oxa_wchar* out, std::size_t capacity) {
    const std::size_t n = std::min(text.size(), capacity - 1);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>(text[i]);
    out[n] = 0;
}

bool ReadSource(const void* source, int32_t size, std::string& bytes, std::string& path) {
    if (source == nullptr) return false;
    if (size > 0) {
        bytes.assign(static_cast<const char*>(source), static_cast<std::size_t>(size));
        return true;
    }
    path = Narrow(static_cast<const oxa_wchar*>(source));
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    bytes = all.str();
    return true;
}

struct Item {
    std::string name;
    std::string bytes;
    enum Kind { Memory, File, Missing, Macro } kind = Memory;
};

struct Container {
    std::vector<Item> items;
    std::size_t next = 0;
    int index = -1;
    std::unique_ptr<char[]> buffer;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

constexpr std::string_view kDocumentMagic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1OXADOC1\n";
constexpr std::string_view kQuineMagic = "PK\x03\x04OXAQUINE";

std::unique_ptr<Container> ParseDocument(const std::string& bytes) {
    if (!bytes.starts_with(kDocumentMagic)) return nullptr;
    const auto lines = Lines(bytes.substr(kDocumentMagic.size()));
    auto container = std::make_unique<Container>();
    Item macro{"MACROS", "", Item::Macro};
    for (const std::string& line : lines) {
        std::istringstream fields(line);
        std::string word, name, text;
        fields >> word;
        if (word == "MACRO") {
            std::getline(fields >> std::ws, text);
            for (char& c : text)
                if (c == '|') c = '\n';
            macro.bytes += text + "\n";
        } else if (word == "ITEM" || word == "FILEITEM" || word == "MISSING") {
            fields >> name;
            std::getline(fields >> std::ws, text);
            const Item::Kind kind = word == "ITEM"       ? Item::Memory
                                    : word == "FILEITEM" ? Item::File
                                                         : Item::Missing;
            container->items.push_back({name, text, kind});
        }
    }
    // The macro text always comes first; a document without macros skips it.
    container->items.insert(container->items.begin(), macro);
    return container;
}

std::unique_ptr<Container> ParseQuine(const std::string& bytes) {
    if (!bytes.starts_with(kQuineMagic)) return nullptr;
    const bool growing = bytes.size() > kQuineMagic.size() && bytes[kQuineMagic.size()] == '+';
    auto container = std::make_unique<Container>();
    container->items.push_back({"self", growing ? bytes + "+" : bytes, Item::Memory});
    return container;
}

int32_t Deliver(Container& container, const char* tag, oxa_wchar* itemName, oxa_wchar* tempPath,
                void** buffer, int32_t* size) {
    container.buffer.reset();
    *buffer = nullptr;
    *size = 0;
    if (container.next >= container.items.size()) return OXA_UNP_END;
    const Item& item = container.items[container.next++];
    ++container.index;
    Wide(item.name, itemName, OXA_UNP_NAME_CHARS);
    if (item.kind == Item::Macro && item.bytes.empty()) return OXA_UNP_SKIPPED;
    const std::string path = gTempFolder + "/" + tag + "_" +
                             std::to_string(reinterpret_cast<std::uintptr_t>(&container)) + "_" +
                             std::to_string(container.index) + ".tmp";
    if (item.kind == Item::File || item.kind == Item::Missing) {
        if (item.kind == Item::File) std::ofstream(path, std::ios::binary) << item.bytes;
        Wide(path, tempPath, OXA_UNP_PATH_CHARS);
        return OXA_UNP_ITEM;
    }
    if (item.kind == Item::Macro) tempPath[0] = 2;
    container.buffer = std::make_unique<char[]>(item.bytes.size());
    std::memcpy(container.buffer.get(), item.bytes.data(), item.bytes.size());
    *buffer = container.buffer.get();
    *size = static_cast<int32_t>(item.bytes.size());
    return OXA_UNP_ITEM;
}

int32_t GetItem(OxaUnpHandle handle, const char* tag, oxa_wchar* itemName, oxa_wchar* tempPath,
                void** buffer, int32_t* size) {
    auto* container = reinterpret_cast<Container*>(handle);
    if (container == nullptr || buffer == nullptr || size == nullptr) return OXA_UNP_BAD_HANDLE;
    try {
        return Deliver(*container, tag, itemName, tempPath, buffer, size);
    } catch (...) {
        return OXA_UNP_BAD_HANDLE;
    }
}

template <class Parse> OxaUnpHandle Open(const void* source, int32_t size, Parse parse) {
    try {
        std::string bytes, path;
        if (!ReadSource(source, size, bytes, path)) return 0;
        return reinterpret_cast<OxaUnpHandle>(parse(bytes).release());
    } catch (...) {
        return 0;
    }
}

} // namespace

TEST_EXPORT int32_t MemInit(OxaUnpAllocate, OxaUnpReallocate, OxaUnpRelease, OxaUnpOwns,
                            OxaUnpAllocate, OxaUnpReallocate, OxaUnpRelease) {
    return 0;
}
TEST_EXPORT int32_t Init(const oxa_wchar* folder) {
    gTempFolder = Narrow(folder);
    return 0;
}
TEST_EXPORT int32_t isTar(const void*, uint32_t) {
    return 0;
}
TEST_EXPORT int32_t isWise(const void*, uint32_t, uint32_t, uint32_t*) {
    return 0;
}

TEST_EXPORT OxaUnpHandle OLE_Open(int32_t, const void* source, int32_t size, const char*, int32_t,
                                  int32_t) {
    return Open(source, size, ParseDocument);
}
TEST_EXPORT int32_t OLE_GetFirst(OxaUnpHandle h, oxa_wchar* n, oxa_wchar* t, void** b, int32_t* s,
                                 void*) {
    return GetItem(h, "OLE", n, t, b, s);
}
TEST_EXPORT int32_t OLE_GetNext(OxaUnpHandle h, oxa_wchar* n, oxa_wchar* t, void** b, int32_t* s,
                                void*) {
    return GetItem(h, "OLE", n, t, b, s);
}
TEST_EXPORT int32_t OLE_Close(OxaUnpHandle handle) {
    delete reinterpret_cast<Container*>(handle);
    return 0;
}
TEST_EXPORT int32_t OLE_Clear(int32_t, const void* source, int32_t size, const char*, int32_t,
                              int32_t) {
    try {
        std::string bytes, path;
        if (size != 0 || !ReadSource(source, size, bytes, path)) return 0;
        if (bytes.find("CLEARFAILS") != std::string::npos) return -3;
        if (bytes.find("STUBBORN") != std::string::npos) return 0;
        std::string kept;
        for (const std::string& line : Lines(bytes))
            if (line.rfind("MACRO", 0) != 0) kept += line + "\n";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << kept;
        return 0;
    } catch (...) {
        return -3;
    }
}

TEST_EXPORT OxaUnpHandle ZIP_Open(int32_t, const void* source, int32_t size, const char*, int32_t,
                                  int32_t) {
    return Open(source, size, ParseQuine);
}
TEST_EXPORT int32_t ZIP_GetFirst(OxaUnpHandle h, oxa_wchar* n, oxa_wchar* t, void** b, int32_t* s,
                                 void*) {
    return GetItem(h, "ZIP", n, t, b, s);
}
TEST_EXPORT int32_t ZIP_GetNext(OxaUnpHandle h, oxa_wchar* n, oxa_wchar* t, void** b, int32_t* s,
                                void*) {
    return GetItem(h, "ZIP", n, t, b, s);
}
TEST_EXPORT int32_t ZIP_Close(OxaUnpHandle handle) {
    delete reinterpret_cast<Container*>(handle);
    return 0;
}
