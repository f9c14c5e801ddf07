/*
 * Sorts an object into executable, document, media, text and script flags from its head bytes,
 * size and extension, and separately plans which bytes fill the two scan windows. ClassifyObject
 * settles the executable format first, because its result decides whether the media and text
 * checks run.
 */
#include "oxa/classify/object_class.h"

#include "oxa/classify/classify_limits.h"

namespace oxa::classify {
namespace {

constexpr std::uint32_t kWindow = limits::kWindowSize;

void ClassifyExecutable(const ObjectInput& input, ObjectClass& out) {
    if (IsMz(input.head)) {
        out.is_dos_exe = true;
        out.exe = ExeFormat::kMz;
        // Parsed leniently, so a section reaching past the end of the file does not stop an image
        // from counting as PE.
        if (auto pe = ParsePe(input.head, input.size)) {
            out.exe = ExeFormat::kPe;
            out.is_pe = true;
            out.is_pe64 = pe->is64;
            out.entry_offset = pe->entry_point_offset;
            if (pe->HasOverlay()) out.wise_offset = pe->image_end;
            out.pe = std::move(*pe);
            return;
        }
        switch (NewExeKindOf(input.head)) {
        case NewExeKind::kNe:
            out.exe = ExeFormat::kNe;
            break;
        case NewExeKind::kLe:
        case NewExeKind::kLx:
            out.exe = ExeFormat::kLe;
            break;
        // A PE signature whose headers failed to parse also ends here: it stays kMz and gets its
        // entry from the DOS header.
        default:
            break;
        }
        if (const auto dos = ParseDos(input.head, input.size)) out.entry_offset = dos->entry_offset;
        return;
    }
    // A COM image has no signature, so only extension and size can tell.
    if (HasExtension(input.extension, "com") && input.size > 0 &&
        input.size <= limits::kMaxComSize) {
        out.exe = ExeFormat::kCom;
        out.is_dos_exe = true;
        out.entry_offset = 0;
    }
}

} // namespace

WindowPlan PlanWindows(std::uint64_t object_size) {
    WindowPlan plan;
    plan.head_length = static_cast<std::uint32_t>(std::min<std::uint64_t>(object_size, kWindow));
    plan.tail_length = plan.head_length;
    plan.tail_offset = object_size - plan.tail_length;
    // A 1,000-byte object gets tail_offset 0 and tail_position 64,536; one of 100,000 bytes gets
    // 34,464 and 0.
    plan.tail_position = kWindow - plan.tail_length;
    plan.window2_length = object_size > kWindow ? kWindow : 0;
    return plan;
}

ObjectClass ClassifyObject(const ObjectInput& input) {
    ObjectClass out;
    if (input.size == 0 || input.head.empty()) return out;
    ClassifyExecutable(input, out);
    out.is_ole2 = IsOle2(input.head);
    out.is_doc = IsDoc(input.head);
    out.is_media = !out.is_dos_exe && IsMedia(input.head);
    if (!out.is_dos_exe && !out.is_ole2) {
        out.is_text = IsText(input.head);
        out.is_script = out.is_text && IsScript(input.head, input.extension);
    }
    out.no_dos_scan = out.is_media;
    return out;
}

} // namespace oxa::classify
