// MoveNew: copy that tolerates overlap.
//
// Counts up to 32 load every byte before storing any, so overlap never matters. Larger counts
// load the first and last unit up front, copy the middle in units aligned on the destination
// (forwards when the destination lies below the source or the ranges are apart, backwards
// otherwise, so that no unit is read after a store has overwritten it) and store the two end
// units last. The generic form moves 8-byte units through general registers, the SSE2 form
// 16-byte units through XMM registers; both hand long forward copies to the string move. The MMX
// form copies forwards in 64-byte blocks of 8-byte moves with a prefetch three blocks ahead
// (backwards when the destination overlaps above the source), and never stores past the count.
//
// The SSE2 form also comes at 32-byte units (AVX2), installed in its place where the processor
// runs it: a copy backwards cannot use the string move (its descending form is slow), so only
// wider units bring it to the speed of memmove. The units are plain compiler vectors and the
// shared loops are inlined into a function built for AVX2, so one set of loops serves both
// widths; copies too short for two wide units use half the width. 64-byte units measured no
// faster than 32-byte ones on AVX-512 hardware (1.0-1.2x memmove against 0.8-1.0x), so there is
// no such form.
#include "cpu_features.h"
#include "forms_search.h"

#include <cstddef>
#include <cstring>
#include <emmintrin.h>
#include <mmintrin.h>
#include <xmmintrin.h>

// The helpers that pass wide vectors are always inlined into the functions built for the wider
// target, so no such vector crosses a call, which is what -Wpsabi warns about.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace oxa::hal {
namespace {

template <class T> [[gnu::always_inline]] inline T Load(const std::uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <class T> [[gnu::always_inline]] inline void Store(std::uint8_t* p, T value) {
    std::memcpy(p, &value, sizeof value);
}

// The destination overlaps the source from above: a forward copy would read bytes it has
// already overwritten.
bool MustCopyBackwards(const std::uint8_t* source, const std::uint8_t* destination,
                       std::size_t count) {
    const auto s = reinterpret_cast<std::uintptr_t>(source);
    const auto d = reinterpret_cast<std::uintptr_t>(destination);
    return d > s && d - s < count;
}

// Counts 1 to 32 by pieces that may overlap each other; all loads precede all stores.
void MoveSmall(const std::uint8_t* s, std::uint8_t* d, std::size_t n) {
    if (n >= 16) {
        const auto a = Load<std::uint64_t>(s);
        const auto b = Load<std::uint64_t>(s + 8);
        const auto c = Load<std::uint64_t>(s + n - 16);
        const auto e = Load<std::uint64_t>(s + n - 8);
        Store(d, a);
        Store(d + 8, b);
        Store(d + n - 16, c);
        Store(d + n - 8, e);
    } else if (n >= 8) {
        const auto a = Load<std::uint64_t>(s);
        const auto e = Load<std::uint64_t>(s + n - 8);
        Store(d, a);
        Store(d + n - 8, e);
    } else if (n >= 4) {
        const auto a = Load<std::uint32_t>(s);
        const auto e = Load<std::uint32_t>(s + n - 4);
        Store(d, a);
        Store(d + n - 4, e);
    } else if (n >= 2) {
        const auto a = Load<std::uint16_t>(s);
        const auto e = Load<std::uint16_t>(s + n - 2);
        Store(d, a);
        Store(d + n - 2, e);
    } else {
        d[0] = s[0];
    }
}

struct Unit64 {
    using Value = std::uint64_t;
    static constexpr std::size_t kSize = 8;
    static Value Get(const std::uint8_t* p) { return Load<std::uint64_t>(p); }
    static void Put(std::uint8_t* p, Value v) { Store(p, v); }
};

template <std::size_t N> struct Vector;
template <> struct Vector<16> { typedef char Type __attribute__((vector_size(16))); };
template <> struct Vector<32> { typedef char Type __attribute__((vector_size(32))); };

// A unit of N bytes as a compiler vector, for widths the functions using it are built for.
template <std::size_t N> struct VectorUnit {
    using Value = typename Vector<N>::Type;
    using Half = VectorUnit<N / 2>;
    static constexpr std::size_t kSize = N;
    [[gnu::always_inline]] static Value Get(const std::uint8_t* p) { return Load<Value>(p); }
    [[gnu::always_inline]] static void Put(std::uint8_t* p, Value v) {
        std::memcpy(__builtin_assume_aligned(p, N), &v, N); // middle units are aligned
    }
    [[gnu::always_inline]] static void PutUnaligned(std::uint8_t* p, Value v) { Store(p, v); }
};

struct Unit128 {
    using Value = __m128i;
    static constexpr std::size_t kSize = 16;
    static Value Get(const std::uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    static void Put(std::uint8_t* p, Value v) {
        _mm_store_si128(reinterpret_cast<__m128i*>(p), v); // middle units are aligned
    }
    static void PutUnaligned(std::uint8_t* p, Value v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    }
};

template <class Unit>
[[gnu::always_inline]] inline void PutEnd(std::uint8_t* p, typename Unit::Value v) {
    if constexpr (requires { Unit::PutUnaligned(p, v); }) {
        Unit::PutUnaligned(p, v);
    } else {
        Unit::Put(p, v);
    }
}

// Counts above 2 * Unit::kSize. Units go four at a time, all four loaded before any is
// stored, which keeps the copy direction's guarantee and lets the loads overlap.
template <class Unit>
[[gnu::always_inline]] inline void MoveLarge(const std::uint8_t* s, std::uint8_t* d,
                                             std::size_t n) {
    constexpr std::size_t k = Unit::kSize;
    const auto head = Unit::Get(s);
    const auto tail = Unit::Get(s + n - k);
    const auto dAddress = reinterpret_cast<std::uintptr_t>(d);
    if (!MustCopyBackwards(s, d, n)) {
        // First offset at which the destination is aligned, in 1..k; units end before n.
        std::size_t off = k - dAddress % k;
        const std::size_t stop = n - k;
        for (; stop - off >= 4 * k && off < stop; off += 4 * k) {
            const auto u0 = Unit::Get(s + off);
            const auto u1 = Unit::Get(s + off + k);
            const auto u2 = Unit::Get(s + off + 2 * k);
            const auto u3 = Unit::Get(s + off + 3 * k);
            Unit::Put(d + off, u0);
            Unit::Put(d + off + k, u1);
            Unit::Put(d + off + 2 * k, u2);
            Unit::Put(d + off + 3 * k, u3);
        }
        for (; off < stop; off += k)
            Unit::Put(d + off, Unit::Get(s + off));
    } else {
        // Last offset at which the destination is aligned, in n-k+1..n; units start after 0.
        std::size_t end = n - (dAddress + n) % k;
        for (; end > 4 * k; end -= 4 * k) {
            const auto u0 = Unit::Get(s + end - k);
            const auto u1 = Unit::Get(s + end - 2 * k);
            const auto u2 = Unit::Get(s + end - 3 * k);
            const auto u3 = Unit::Get(s + end - 4 * k);
            Unit::Put(d + end - k, u0);
            Unit::Put(d + end - 2 * k, u1);
            Unit::Put(d + end - 3 * k, u2);
            Unit::Put(d + end - 4 * k, u3);
        }
        for (; end > k; end -= k)
            Unit::Put(d + end - k, Unit::Get(s + end - k));
    }
    PutEnd<Unit>(d, head);
    PutEnd<Unit>(d + n - k, tail);
}

// The string move copies byte by byte upwards by definition, so it is exact whenever a forward
// copy is; processors with fast string moves run it at full cache bandwidth, wider than any
// unit these forms use, which pays once the start-up cost is spread over enough bytes.
constexpr std::size_t kStringMoveThreshold = 4096;

void StringMoveForwards(const std::uint8_t* s, std::uint8_t* d, std::size_t n) {
    asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
}

// Counts above 32.
template <class Unit>
[[gnu::always_inline]] inline void MoveAbove32(const std::uint8_t* s, std::uint8_t* d,
                                               std::size_t n) {
    if constexpr (Unit::kSize > 16) {
        if (n <= 2 * Unit::kSize) {
            MoveAbove32<typename Unit::Half>(s, d, n);
            return;
        }
    }
    if (n >= kStringMoveThreshold && !MustCopyBackwards(s, d, n)) {
        StringMoveForwards(s, d, n);
    } else {
        MoveLarge<Unit>(s, d, n);
    }
}

template <class Unit>
[[gnu::always_inline]] inline void Move(const void* source, void* destination, std::int32_t count) {
    if (count <= 0 || source == destination) return;
    const auto* s = static_cast<const std::uint8_t*>(source);
    auto* d = static_cast<std::uint8_t*>(destination);
    const auto n = static_cast<std::size_t>(count);
    if (n <= 32) {
        MoveSmall(s, d, n);
    } else {
        MoveAbove32<Unit>(s, d, n);
    }
}

void Move8Mmx(const std::uint8_t* s, std::uint8_t* d) {
    __m64 v;
    std::memcpy(&v, s, 8);
    std::memcpy(d, &v, 8);
}

void MoveMmxForwards(const std::uint8_t* s, std::uint8_t* d, std::size_t n) {
    constexpr std::size_t kBlock = 64;
    constexpr std::size_t kPrefetchAhead = 3 * kBlock;
    std::size_t off = 0;
    if (n >= 4 && reinterpret_cast<std::uintptr_t>(d) % 8 != 0) {
        Store(d, Load<std::uint32_t>(s));
        off = 4;
    }
    for (; n - off >= kBlock; off += kBlock) {
        _mm_prefetch(reinterpret_cast<const char*>(s + off + kPrefetchAhead), _MM_HINT_NTA);
        for (std::size_t unit = 0; unit < kBlock; unit += 8)
            Move8Mmx(s + off + unit, d + off + unit);
    }
    for (; n - off >= 8; off += 8)
        Move8Mmx(s + off, d + off);
    if (n - off >= 4) {
        Store(d + off, Load<std::uint32_t>(s + off));
        off += 4;
    }
    for (; off < n; ++off)
        d[off] = s[off];
}

void MoveMmxBackwards(const std::uint8_t* s, std::uint8_t* d, std::size_t n) {
    constexpr std::size_t kBlock = 64;
    constexpr std::size_t kPrefetchBehind = 4 * kBlock;
    std::size_t end = n;
    if (n >= 4 && (reinterpret_cast<std::uintptr_t>(d) + n) % 8 != 0) {
        Store(d + end - 4, Load<std::uint32_t>(s + end - 4));
        end -= 4;
    }
    for (; end >= kBlock; end -= kBlock) {
        if (end >= kPrefetchBehind) {
            _mm_prefetch(reinterpret_cast<const char*>(s + end - kPrefetchBehind), _MM_HINT_NTA);
        }
        for (std::size_t unit = 8; unit <= kBlock; unit += 8)
            Move8Mmx(s + end - unit, d + end - unit);
    }
    for (; end >= 8; end -= 8)
        Move8Mmx(s + end - 8, d + end - 8);
    if (end >= 4) {
        Store(d + end - 4, Load<std::uint32_t>(s + end - 4));
        end -= 4;
    }
    for (; end > 0; --end)
        d[end - 1] = s[end - 1];
}

} // namespace

void MoveNewGeneric(const void* source, void* destination, std::int32_t count) {
    Move<Unit64>(source, destination, count);
}

void MoveNewSse2(const void* source, void* destination, std::int32_t count) {
    Move<Unit128>(source, destination, count);
}

__attribute__((target("avx2"))) void MoveNewAvx2(const void* source, void* destination,
                                                 std::int32_t count) {
    Move<VectorUnit<32>>(source, destination, count);
}

MoveNewFn MoveNewVector(const CpuFeatures& cpu) noexcept {
    if (cpu.avx2) return MoveNewAvx2;
    return MoveNewSse2;
}

void MoveNewMmx(const void* source, void* destination, std::int32_t count) {
    if (count <= 0 || source == destination) return;
    const auto* s = static_cast<const std::uint8_t*>(source);
    auto* d = static_cast<std::uint8_t*>(destination);
    const auto n = static_cast<std::size_t>(count);
    if (MustCopyBackwards(s, d, n)) {
        MoveMmxBackwards(s, d, n);
    } else {
        MoveMmxForwards(s, d, n);
    }
    _mm_empty();
}

} // namespace oxa::hal
