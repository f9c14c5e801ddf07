#include "library_forms.h"

#include "cipher.h"
#include "crc32_two_lane.h"
#include "filter_text.h"
#include "forms_search.h"
#include "modexp.h"

namespace oxa::hal {

DispatchTable gDispatchTable{};

FormCatalogue LibraryForms(const CpuFeatures& cpu) noexcept {
    FormCatalogue forms;
    forms.crc32Update = &CRC32UpdateSliced;
    forms.crc32UpdateClmul = &CRC32UpdateClmul;
    forms.crc32UpdateClmulAvx2 = &CRC32UpdateClmulAvx2;
    forms.crc32UpdateClmulWide = &CRC32UpdateClmulWide;
    forms.modExp = &ModExpImpl;
    forms.findMemory = {&FindMemoryGeneric, &FindMemoryMmx, &FindMemorySse2};
    forms.compareMemNew = {&CompareMemNewGeneric, &CompareMemNewMmx, &CompareMemNewSse2};
    forms.moveNew = {&MoveNewGeneric, &MoveNewMmx, MoveNewVector(cpu)};
    forms.filterText = {&FilterTextGeneric, &FilterTextMmx, &FilterTextSse2};
    for (std::size_t w = 0; w < kCipherWidthCount; ++w) {
        for (std::size_t op = 0; op < kCipherOperations; ++op) {
            forms.cipher[w][op] = {kCipherGeneric[w][op], kCipherMmx[w][op], nullptr};
        }
    }
    return forms;
}

} // namespace oxa::hal
