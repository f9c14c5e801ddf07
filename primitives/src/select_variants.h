// Installing the forms the processor supports: fixed by features for FilterText, by a timing
// run for the 18 timed choices. Runs once, while the library is being loaded.
#pragma once

#include "cpu_features.h"
#include "dispatch_table.h"
#include "priority_boost.h"
#include "select_pick.h"
#include "timing_clock.h"
#include "timing_data.h"

#include <array>
#include <cstddef>
#include <span>

namespace oxa::hal {

// One decision of the timing run: MoveNew, CompareMemNew, FindMemory, or one cipher operation
// at one width (indices into the dispatch table's cipher tables).
struct TimedChoice {
    enum class Kind : std::uint8_t { Move, Compare, Find, Cipher };
    Kind kind;
    std::size_t width = 0;
    std::size_t operation = 0;
};

inline constexpr std::size_t kTimedChoiceCount = 18;

// MoveNew, CompareMemNew, FindMemory, then XOR, ADD, SUB, INC and DEC at widths 1, 2 and 4.
// Rotations, NEG, NOT and every width-8 operation have nothing to choose from.
inline constexpr std::array<TimedChoice, kTimedChoiceCount> kTimedChoices = [] {
    std::array<TimedChoice, kTimedChoiceCount> choices{};
    choices[0] = {TimedChoice::Kind::Move};
    choices[1] = {TimedChoice::Kind::Compare};
    choices[2] = {TimedChoice::Kind::Find};
    std::size_t next = 3;
    for (std::size_t width = 0; width < 3; ++width) {
        for (const std::size_t operation : {0, 1, 2, 7, 8}) {
            choices[next++] = {TimedChoice::Kind::Cipher, width, operation};
        }
    }
    return choices;
}();

struct SelectionEnvironment {
    CpuFeatures cpu;
    Clock& clock;
    PriorityControl& priority;
    TimingData data; // zero-initialised, process-wide
    // Sample input for the timed ciphers (at least 255 bytes; else the test data is used).
    std::span<const std::uint8_t> cipherSource;
};

// What the selection saw and did, for tests and diagnostics.
struct SelectionReport {
    FormLevels levels;
    bool timed = false;
    std::array<FormTimes, kTimedChoiceCount> times{};
    std::array<Form, kTimedChoiceCount> picks{};
};

// The check value's form for this processor: the widest carry-less form it runs, else the
// generic one. All give the same values, so nothing is timed.
Crc32UpdateFn PickCrcForm(const FormCatalogue& forms, const CpuFeatures& cpu) noexcept;

// Starting from a table of generic forms, installs the check value's form the processor runs,
// the FilterText form its level allows and the fastest measured form of each timed choice. A
// processor below the SSE2 level keeps every generic form and runs no timing.
SelectionReport SelectFastestVariants(DispatchTable& table, const FormCatalogue& forms,
                                      const SelectionEnvironment& env) noexcept;

// How the forms are chosen: by the processor and the timing run, or forced to one form set
// wherever an operation has that form (for tests of every form set through the library).
enum class FormChoice : std::uint8_t { Auto, Generic, Mmx, Sse2 };

// "generic", "mmx", "sse2"; anything else, and no text, means automatic selection.
FormChoice ParseFormChoice(const char* text) noexcept;

// Installs `form` in every routed entry that has one; other entries keep the generic form.
void InstallForms(DispatchTable& table, const FormCatalogue& forms, Form form) noexcept;

} // namespace oxa::hal
