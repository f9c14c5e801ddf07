// The library entry: chooses the installed forms once, while the library is being loaded, so
// the table is complete before dlopen returns and anyone can reach an export.
//
//   OXAHAL_FORMS=generic|mmx|sse2  forces that form set wherever an operation has it (tests run
//                                  the library once per form set); unset or "auto" selects by
//                                  processor features and the timing run.
#include "crc32_two_lane.h"
#include "library_forms.h"
#include "select_variants.h"

#include <array>
#include <cstdlib>

namespace oxa::hal {
namespace {

// The timing run's scratch area: test data, then room for copies of it.
std::array<std::uint8_t, kTimingDataBytes> gTimingData{};

void SelectForms() noexcept {
    const CpuFeatures cpu = ProbeCpu();
    const FormCatalogue forms = LibraryForms(cpu);
    DispatchTable table = GenericTable(forms);
    switch (ParseFormChoice(std::getenv("OXAHAL_FORMS"))) {
    case FormChoice::Generic:
        break;
    case FormChoice::Mmx:
        InstallForms(table, forms, Form::Mmx);
        break;
    case FormChoice::Sse2:
        InstallForms(table, forms, Form::Sse2);
        break;
    case FormChoice::Auto: {
        TscClock clock;
        ThreadPriority priority;
        const SelectionEnvironment env{
            cpu, clock, priority, gTimingData,
            std::span(reinterpret_cast<const std::uint8_t*>(kCrc32Table.data()),
                      sizeof kCrc32Table)};
        (void)SelectFastestVariants(table, forms, env);
        break;
    }
    }
    gDispatchTable = table;
}

__attribute__((constructor)) void OnLoad() {
    SelectForms();
}

} // namespace
} // namespace oxa::hal
