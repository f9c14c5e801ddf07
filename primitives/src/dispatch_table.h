// The process-wide table through which six exports and the cipher operations reach their
// installed forms, and the catalogue of forms the table is filled from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace oxa::hal {

using Crc32UpdateFn = void (*)(std::uint32_t* state, const void* data, std::uint32_t length);
using FindMemoryFn = std::int32_t (*)(const void* buffer, const void* pattern,
                                      std::int32_t bufferLength, std::int32_t patternLength);
using CompareMemFn = bool (*)(const void* first, const void* second, std::uint32_t length);
using FilterTextFn = void (*)(std::uint8_t* flatText, const std::uint8_t* source,
                              std::int32_t* lineStart, std::uint8_t** lines,
                              std::int32_t* lineCount, std::int32_t* flatLength,
                              std::uint32_t sourceLength, std::int32_t flatCapacity);
using MoveFn = void (*)(const void* source, void* destination, std::int32_t count);
using ModExpFn = void (*)(std::uint32_t bitCount, const std::uint8_t* modulus,
                          const std::uint8_t* exponent, const std::uint8_t* base,
                          std::uint8_t* result);
// One cipher operation at one element width; count is in bytes.
using CipherFn = void (*)(const void* source, void* destination, const void* key,
                          std::uint32_t count);

// Operations XOR, ADD, SUB, ROL, ROR, NEG, NOT, INC, DEC, in code order 1 to 9.
inline constexpr std::size_t kCipherOperations = 9;
// Element widths 1, 2, 4 and 8 bytes, in that order.
inline constexpr std::array<std::uint32_t, 4> kCipherWidths = {1, 2, 4, 8};

using CipherTable = std::array<CipherFn, kCipherOperations>;

// 42 code addresses in a fixed order; every entry starts as the generic form and is written
// only while the library is being loaded.
struct DispatchTable {
    Crc32UpdateFn crc32Update;
    FindMemoryFn findMemory;
    CompareMemFn compareMemNew;
    FilterTextFn filterText;
    MoveFn moveNew;
    ModExpFn modExp;
    std::array<CipherTable, kCipherWidths.size()> cipher;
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
    Crc32UpdateFn crc32Update = nullptr;
    ModExpFn modExp = nullptr;
    Forms<FindMemoryFn> findMemory;
    Forms<CompareMemFn> compareMemNew;
    Forms<FilterTextFn> filterText;
    Forms<MoveFn> moveNew;
    std::array<std::array<Forms<CipherFn>, kCipherOperations>, kCipherWidths.size()> cipher;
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
