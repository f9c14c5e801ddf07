#include "ace/code_tables.h"

#include <algorithm>
#include <utility>

namespace oxa::unp::ace {

namespace {

void SwapEntries(SortScratch& s, int a, int b) {
    std::swap(s.frequency[static_cast<std::size_t>(a)], s.frequency[static_cast<std::size_t>(b)]);
    std::swap(s.symbol[static_cast<std::size_t>(a)], s.symbol[static_cast<std::size_t>(b)]);
}

} // namespace

void SortLengths(SortScratch& s, int left, int right) {
    auto f = [&s](int i) { return s.frequency[static_cast<std::size_t>(i)]; };
    const std::uint8_t pivot = f(right);
    int l = left;
    int r = right;
    // The scan loops stay inside [left, right]: the pivot stops the first pass, and after
    // every swap the swapped entries stop the next one.
    do {
        while (f(l) > pivot)
            ++l;
        while (f(r) < pivot)
            --r;
        if (l <= r) {
            SwapEntries(s, l, r);
            ++l;
            --r;
        }
    } while (l < r);
    if (left < r) {
        if (left < r - 1) {
            SortLengths(s, left, r);
        } else if (f(left) < f(r)) {
            SwapEntries(s, left, r);
        }
    }
    if (right > l) {
        if (l < right - 1) {
            SortLengths(s, l, right);
        } else if (f(l) < f(right)) {
            SwapEntries(s, l, right);
        }
    }
}

bool MakeCode(unsigned width, unsigned last, std::span<std::uint8_t> lengths,
              std::span<std::uint16_t> table, SortScratch& s) {
    for (unsigned i = 0; i <= last; ++i) {
        s.frequency[i] = lengths[i];
        s.symbol[i] = static_cast<std::uint16_t>(i);
    }
    if (last > 0) {
        SortLengths(s, 0, static_cast<int>(last));
    } else {
        s.symbol[0] = 0;
    }
    s.frequency[last + 1] = 0;
    unsigned count = 0;
    while (s.frequency[count] != 0)
        ++count;
    if (count < 2) {
        lengths[s.symbol[0]] = 1;
        if (count == 0) count = 1;
    }
    const std::uint32_t size = 1u << width;
    std::uint32_t c = 0;
    for (unsigned i = count; i-- > 0 && c < size;) {
        const unsigned length = s.frequency[i];
        if (length > width) return false;
        const std::uint32_t span = 1u << (width - length);
        if (span > size - c) return false;
        std::fill_n(table.begin() + c, span, s.symbol[i]);
        c += span;
    }
    return true;
}

} // namespace oxa::unp::ace
