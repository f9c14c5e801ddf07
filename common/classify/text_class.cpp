// Content classes that do not come from executable headers: text and scripts, documents,
// media. The rules are deliberately cheap: they look at the head only.
#include "oxa/classify/classify_limits.h"
#include "oxa/classify/object_class.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace oxa::classify {
namespace {

std::string_view StripDot(std::string_view extension) {
    if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
    return extension;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Names whose text is run by an interpreter or a browser.
constexpr std::array<std::string_view, 31> kScriptExtensions{
    "bat", "cmd", "btm",  "vbs", "vbe",   "js",    "jse",   "wsf",  "wsh", "wsc",   "sct",
    "hta", "htm", "html", "xht", "xhtml", "shtml", "asp",   "aspx", "php", "phtml", "pl",
    "py",  "sh",  "ps1",  "reg", "inf",   "mht",   "mhtml", "eml",  "svg"};

// Content that marks a script whatever the name (compared without case).
constexpr std::array<std::string_view, 14> kScriptMarkers{"<script",
                                                          "<html",
                                                          "<?php",
                                                          "@echo off",
                                                          "wscript.",
                                                          "createobject(",
                                                          "#@~^",
                                                          "<iframe",
                                                          "document.write",
                                                          "on error resume next",
                                                          "[autorun]",
                                                          "regedit4",
                                                          "windows registry editor",
                                                          "powershell"};

std::string LowerSample(ByteView head) {
    const ByteView sample = head.Clamp(0, limits::kTextSampleBytes);
    std::string text(sample.size(), '\0');
    std::transform(sample.span().begin(), sample.span().end(), text.begin(), [](std::byte b) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(b)));
    });
    return text;
}

bool IsControl(std::uint8_t byte) {
    switch (byte) {
    case '\t':
    case '\n':
    case '\r':
    case '\f':
    case 0x1A:
    case 0x1B:
        return false;
    default:
        // DEL is not counted: encoded scripts carry it as an ordinary character (about one
        // byte in a hundred), and a standalone encoded script must still reach the script scan.
        return byte < 0x20;
    }
}

} // namespace

bool HasExtension(std::string_view extension, std::string_view wanted) {
    return EqualNoCase(StripDot(extension), wanted);
}

bool IsOle2(ByteView head) {
    return head.Matches(0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
}

bool IsText(ByteView head) {
    const ByteView sample = head.Clamp(0, limits::kTextSampleBytes);
    if (sample.empty()) return false;
    std::size_t control = 0;
    for (const std::byte b : sample.span()) {
        const auto byte = static_cast<std::uint8_t>(b);
        if (byte == 0) return false; // binary formats and UTF-16 both have zero bytes
        if (IsControl(byte)) ++control;
    }
    return control * 1000 <= sample.size() * limits::kTextControlPerMille;
}

bool IsScript(ByteView head, std::string_view extension) {
    if (!IsText(head)) return false;
    if (std::any_of(kScriptExtensions.begin(), kScriptExtensions.end(),
                    [&](std::string_view e) { return HasExtension(extension, e); }))
        return true;
    if (head.Matches(0, "#!")) return true;
    const std::string text = LowerSample(head);
    return std::any_of(kScriptMarkers.begin(), kScriptMarkers.end(),
                       [&](std::string_view m) { return text.find(m) != std::string::npos; });
}

bool IsDoc(ByteView head) {
    // PDF readers accept the header anywhere in the first KiB.
    return IsOle2(head) || head.Matches(0, "{\\rtf") ||
           head.Clamp(0, 1024).Find("%PDF-").has_value();
}

bool IsMedia(ByteView head) {
    static constexpr std::array<std::string_view, 12> kAtStart{
        "\xFF\xD8\xFF",      // JPEG
        "\x89PNG\r\n\x1A\n", // PNG
        "GIF87a",
        "GIF89a",
        "ID3", // MP3 with a tag
        "OggS",
        "fLaC",
        "MThd",             // Ogg, FLAC, MIDI
        "\x1A\x45\xDF\xA3", // Matroska / WebM
        "FLV\x01",
        std::string_view("II*\0", 4),
        std::string_view("MM\0*", 4), // TIFF
    };
    for (const std::string_view magic : kAtStart)
        if (head.Matches(0, magic)) return true;
    if (head.Matches(0, "RIFF") &&
        (head.Matches(8, "WAVE") || head.Matches(8, "AVI ") || head.Matches(8, "WEBP")))
        return true;
    if (head.Matches(4, "ftyp")) return true; // MP4, QuickTime, HEIF
    // BMP: the stated file size must be plausible, "BM" alone is too common.
    if (head.Matches(0, "BM")) {
        const auto reserved = head.U32le(6);
        const auto header = head.U32le(14);
        return reserved == 0u && header &&
               (*header == 12 || *header == 40 || *header == 108 || *header == 124);
    }
    return false;
}

} // namespace oxa::classify
