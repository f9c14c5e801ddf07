// Class flags and window placement of one scan object, decided from its head window, its
// tail window, its size and its name's extension.
#pragma once

#include "oxa/classify/byte_view.h"
#include "oxa/classify/pe_image.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace oxa::classify {

// Where the object's bytes go in the scan record's windows.
struct WindowPlan {
    // ObjectWindow1 holds bytes [0, head_length) of the object.
    std::uint32_t head_length = 0;
    // ObjectWindow2 holds bytes [tail_offset, tail_offset + tail_length), placed so that they
    // end at the window's last byte (window position tail_position): end-of-file probes such
    // as the cpio trailer search find the end of the object at a fixed place.
    std::uint64_t tail_offset = 0;
    std::uint32_t tail_length = 0;
    std::uint32_t tail_position = 0;
    // Bytes of ObjectWindow2 that checksum detection may use: the whole window when the object
    // is larger than one window, else 0 (the head then covers the object).
    std::uint32_t window2_length = 0;
};
[[nodiscard]] WindowPlan PlanWindows(std::uint64_t object_size);

enum class ExeFormat {
    kNone,
    kCom, // DOS .COM image: by extension, not MZ, at most 0xFF00 bytes
    kMz,  // DOS MZ executable without a recognised new header
    kNe,  // 16-bit Windows / OS/2
    kLe,  // LE or LX linear executable
    kPe,
};

struct ObjectInput {
    ByteView head;              // the object's first bytes (up to one window)
    std::uint64_t size = 0;     // the object's size in bytes
    std::string_view extension; // of the object's name, with or without the dot; may be empty
};

struct ObjectClass {
    ExeFormat exe = ExeFormat::kNone;
    bool is_pe = false;
    bool is_pe64 = false;
    // MZ (any new header) or COM: the object holds DOS code.
    bool is_dos_exe = false;
    bool is_ole2 = false;
    bool is_text = false;   // IsTXT
    bool is_script = false; // IsScript: text for the script scanner
    bool is_doc = false;    // IsDOC: OLE2, RTF or PDF document
    bool is_media = false;  // IsMedia: image, audio or video container
    // Suggested NoDOSScan: media files hold neither DOS code nor known whole-file payloads.
    bool no_dos_scan = false;
    // File offset of the first instruction: PE entry point, MZ CS:IP, COM offset 0.
    std::optional<std::uint64_t> entry_offset;
    // PE only: where the bytes for the Wise installer probe start (the end of the image, which
    // is also the stub length the probe checks); limits::kWiseWindowSize bytes from there.
    std::optional<std::uint64_t> wise_offset;
    // PE only, when the head parsed as PE (leniently).
    std::optional<PeImage> pe;
};

[[nodiscard]] ObjectClass ClassifyObject(const ObjectInput& input);

// The pieces, for the service table's IsTXT / IsDOC / IsMedia / IsEXE.
[[nodiscard]] bool IsOle2(ByteView head);
[[nodiscard]] bool IsText(ByteView head);
[[nodiscard]] bool IsScript(ByteView head, std::string_view extension);
[[nodiscard]] bool IsDoc(ByteView head);
[[nodiscard]] bool IsMedia(ByteView head);
[[nodiscard]] bool HasExtension(std::string_view extension, std::string_view wanted);

} // namespace oxa::classify
