// The process-wide table through which six exports and the cipher operations reach their
// installed forms, and the catalogue of forms the table is filled from.
#pragma once

#include "cipher.h"
#include "oxa/oxahal.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace oxa::hal {

using Crc32UpdateFn = decltype(&::CRC32Update);
using FindMemoryFn = decltype(&::FindMemory);
using CompareMemFn = decltype(&::CompareMemNew);
using FilterTextFn = decltype(&::FilterText);
using MoveFn = decltype(&::MoveNew);
using ModExpFn = decltype(&::ModExp);
// CipherFn (one operation at one width) and the width and operation counts come from the
// ciphers' own header.

inline constexpr std::size_t kCipherOperations = kCipherOperationCount;
using CipherRow = std::array<CipherFn, kCipherOperations>;

// 42 code addresses in a fixed order; every entry starts as the generic form and is written
// only while the library is being loaded.
struct DispatchTable {
    Crc32UpdateFn crc32Update;
    FindMemoryFn findMemory;
    CompareMemFn compareMemNew;
    FilterTextFn filterText;
    MoveFn moveNew;
    ModExpFn modExp;
    std::array<CipherRow, kCipherWidthCount> cipher;
};
inline constexpr std::size_t kDispatchEntries = 42;
static_assert(sizeof(DispatchTable) == kDispatchEntries * sizeof(void*));
static_assert(offsetof(DispatchTable, moveNew) == 4 * sizeof(void*));
static_assert(offsetof(DispatchTable, cipher) == 6 * sizeof(void*));

// The forms of one operation; a missing form is null. The generic form always exists.
template <typename Fn> struct Forms {
    Fn generic = nullptr;
    Fn mmx = nullptr;
    Fn sse2 = nullptr;
};

// Every form of every routed operation, as the library provides them.
struct FormCatalogue {
    Crc32UpdateFn crc32Update = nullptr; // the generic form
    // Carry-less multiplication forms, installed by processor features alone (null: none).
    Crc32UpdateFn crc32UpdateClmul = nullptr;
    Crc32UpdateFn crc32UpdateClmulAvx2 = nullptr;
    Crc32UpdateFn crc32UpdateClmulWide = nullptr;
    ModExpFn modExp = nullptr;
    Forms<FindMemoryFn> findMemory;
    Forms<CompareMemFn> compareMemNew;
    Forms<FilterTextFn> filterText;
    Forms<MoveFn> moveNew;
    std::array<std::array<Forms<CipherFn>, kCipherOperations>, kCipherWidthCount> cipher;
};

// The table with every entry holding its generic form. A constant expression, so that the
// process-wide table is complete before any code of the library runs.
constexpr DispatchTable GenericTable(const FormCatalogue& forms) noexcept {
    DispatchTable table{};
    table.crc32Update = forms.crc32Update;
    table.findMemory = forms.findMemory.generic;
    table.compareMemNew = forms.compareMemNew.generic;
    table.filterText = forms.filterText.generic;
    table.moveNew = forms.moveNew.generic;
    table.modExp = forms.modExp;
    for (std::size_t w = 0; w < table.cipher.size(); ++w) {
        for (std::size_t op = 0; op < kCipherOperations; ++op) {
            table.cipher[w][op] = forms.cipher[w][op].generic;
        }
    }
    return table;
}

} // namespace oxa::hal
