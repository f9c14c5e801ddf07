#include "select_variants.h"

#include "timing_run.h"

#include <string_view>

namespace oxa::hal {
namespace {

template <typename Fn> Fn FormOf(const Forms<Fn>& forms, Form form) {
    switch (form) {
    case Form::Mmx:
        return forms.mmx;
    case Form::Sse2:
        return forms.sse2;
    case Form::Generic:
        break;
    }
    return forms.generic;
}

// Calls visit(entry, forms, timer) with the dispatch-table entry, the forms and the timed
// series of one choice; their types differ from choice to choice.
template <typename Visit>
void VisitChoice(const TimedChoice& choice, DispatchTable& table, const FormCatalogue& forms,
                 Visit&& visit) {
    switch (choice.kind) {
    case TimedChoice::Kind::Move:
        visit(table.moveNew, forms.moveNew, &TimeMove);
        return;
    case TimedChoice::Kind::Compare:
        visit(table.compareMemNew, forms.compareMemNew, &TimeCompare);
        return;
    case TimedChoice::Kind::Find:
        visit(table.findMemory, forms.findMemory, &TimeFind);
        return;
    case TimedChoice::Kind::Cipher:
        visit(table.cipher[choice.width][choice.operation],
              forms.cipher[choice.width][choice.operation], &TimeCipher);
        return;
    }
}

std::int64_t TimeForm(const TimedChoice& choice, DispatchTable& table, const FormCatalogue& forms,
                      Form form, const TimingWorkload& work) {
    std::int64_t ticks = kUnmeasured;
    VisitChoice(choice, table, forms, [&](auto&, const auto& choiceForms, auto timer) {
        if (const auto fn = FormOf(choiceForms, form)) ticks = timer(fn, work);
    });
    return ticks;
}

void Install(const TimedChoice& choice, DispatchTable& table, const FormCatalogue& forms,
             Form form) {
    VisitChoice(choice, table, forms, [&](auto& entry, const auto& choiceForms, auto) {
        if (const auto fn = FormOf(choiceForms, form)) entry = fn;
    });
}

bool IsSearchCopyOrCompare(const TimedChoice& choice) {
    return choice.kind != TimedChoice::Kind::Cipher;
}

} // namespace

Crc32UpdateFn PickCrcForm(const FormCatalogue& forms, const CpuFeatures& cpu) noexcept {
    if (cpu.wideClmul && forms.crc32UpdateClmulWide != nullptr) return forms.crc32UpdateClmulWide;
    if (cpu.avx2Clmul && forms.crc32UpdateClmulAvx2 != nullptr) return forms.crc32UpdateClmulAvx2;
    if (cpu.clmul && forms.crc32UpdateClmul != nullptr) return forms.crc32UpdateClmul;
    return forms.crc32Update;
}

SelectionReport SelectFastestVariants(DispatchTable& table, const FormCatalogue& forms,
                                      const SelectionEnvironment& env) noexcept {
    SelectionReport report;
    table.crc32Update = PickCrcForm(forms, env.cpu);
    report.levels = ReachedLevels(env.cpu);
    if (!report.levels.sse2) return report;

    const Form textForm = report.levels.mmx ? Form::Mmx : Form::Sse2;
    if (const auto fn = FormOf(forms.filterText, textForm)) table.filterText = fn;

    FillTestData(env.data, env.clock);
    const TimingWorkload work{env.data, env.cipherSource, env.clock};
    {
        const PriorityBoost boost(env.priority);
        for (std::size_t i = 0; i < kTimedChoiceCount; ++i) {
            report.times[i].generic = TimeForm(kTimedChoices[i], table, forms, Form::Generic, work);
        }
        if (report.levels.mmx) {
            for (std::size_t i = 0; i < kTimedChoiceCount; ++i) {
                report.times[i].mmx = TimeForm(kTimedChoices[i], table, forms, Form::Mmx, work);
            }
        }
        // SSE2 cipher forms take no part, so the ciphers never see a measured SSE2 time.
        for (std::size_t i = 0; i < kTimedChoiceCount; ++i) {
            if (!IsSearchCopyOrCompare(kTimedChoices[i])) continue;
            report.times[i].sse2 = TimeForm(kTimedChoices[i], table, forms, Form::Sse2, work);
        }
    }
    for (std::size_t i = 0; i < kTimedChoiceCount; ++i) {
        report.picks[i] = PickFastest(report.times[i]);
        Install(kTimedChoices[i], table, forms, report.picks[i]);
    }
    report.timed = true;
    return report;
}

FormChoice ParseFormChoice(const char* text) noexcept {
    if (text == nullptr) return FormChoice::Auto;
    const std::string_view value(text);
    if (value == "generic") return FormChoice::Generic;
    if (value == "mmx") return FormChoice::Mmx;
    if (value == "sse2") return FormChoice::Sse2;
    return FormChoice::Auto;
}

void InstallForms(DispatchTable& table, const FormCatalogue& forms, Form form) noexcept {
    table = GenericTable(forms);
    if (const auto fn = FormOf(forms.filterText, form)) table.filterText = fn;
    if (const auto fn = FormOf(forms.findMemory, form)) table.findMemory = fn;
    if (const auto fn = FormOf(forms.compareMemNew, form)) table.compareMemNew = fn;
    if (const auto fn = FormOf(forms.moveNew, form)) table.moveNew = fn;
    for (std::size_t w = 0; w < table.cipher.size(); ++w) {
        for (std::size_t op = 0; op < kCipherOperations; ++op) {
            if (const auto fn = FormOf(forms.cipher[w][op], form)) table.cipher[w][op] = fn;
        }
    }
}

} // namespace oxa::hal
