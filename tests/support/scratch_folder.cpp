/*
 * Makes a uniquely named folder with mkdtemp, resolves names given to its methods against that
 * path, and deletes the tree in the destructor. The File overloads all end in WriteText, and Text
 * and Bytes both read through ReadText, so contents pass through unchanged as binary.
 */
#include "oxa/test/scratch_folder.h"

#include "oxa/test/command.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace oxa::test {

namespace fs = std::filesystem;

namespace {

std::string TemporaryBase() {
    // An empty TMPDIR counts as unset; it would otherwise put the folder directly under the root.
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

} // namespace

ScratchFolder::ScratchFolder(std::string_view prefix) : ScratchFolder(prefix, TemporaryBase()) {}

ScratchFolder::ScratchFolder(std::string_view prefix, std::string_view parent) {
    std::string pattern = std::string(parent) + "/" + std::string(prefix) + "-XXXXXX";
    // mkdtemp replaces the six X characters in place, so pattern holds the real name afterwards.
    // The parent must already exist.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern);
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code failed;
    // The error_code form reports a filesystem error instead of throwing out of a destructor; the
    // external tools run only after such an error.
    fs::remove_all(path_, failed);
    if (!failed) return;
    // rm descends only into folders it may read; std::filesystem stops at PATH_MAX.
    RunTool({"chmod", "-R", "u+rwx", "--", path_});
    RunTool({"rm", "-rf", "--", path_});
}

std::string ScratchFolder::File(std::string_view name, std::string_view contents) const {
    const std::string file = *this / name;
    std::error_code ignored;
    // An output stream creates no folders, so for "x/y/z.bin" the folders x/y must be made before
    // the write.
    fs::create_directories(fs::path(file).parent_path(), ignored);
    WriteText(file, contents);
    return file;
}

std::string ScratchFolder::File(std::string_view name,
                                std::span<const std::uint8_t> contents) const {
    // The length is passed along with the pointer, so zero bytes do not end the contents early.
    return File(name,
                std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()));
}

std::string ScratchFolder::File(std::string_view name, std::span<const std::byte> contents) const {
    return File(name,
                std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()));
}

std::string ScratchFolder::Folder(std::string_view name) const {
    const std::string folder = *this / name;
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    return folder;
}

std::string ScratchFolder::Text(std::string_view name) const {
    return ReadText(*this / name);
}

std::vector<std::uint8_t> ScratchFolder::Bytes(std::string_view name) const {
    const std::string text = Text(name);
    // Each char converts modulo 256, so a char of -1 becomes 255.
    return {text.begin(), text.end()};
}

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir))
        if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..")
            names.emplace_back(entry->d_name);
    ::closedir(dir);
    // readdir promises no order; sorting lets tests compare the list directly.
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A stream that failed to open equals the end iterator at once, which gives the empty string.
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteText(const std::string& path, std::string_view contents) {
    // The temporary stream is flushed and closed at the end of this statement, so the file can be
    // read back on return.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

} // namespace oxa::test
