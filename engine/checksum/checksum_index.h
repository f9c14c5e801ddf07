// A lookup of checksum records by their two check values.
//
// A bucket is searched for the first record (in bucket order) whose Check1 and Check2 equal
// the object's values, and for records of other files also whose eight head bytes agree.
// Walking a bucket costs one comparison per record, a sixteenth of the checksum base per
// object; here each bucket is also kept as (Check1, Check2, slot) in sorted order, so a
// lookup is a binary search and the records with equal values come in bucket order: the
// first that matches is the one the walk would have found.
#pragma once

#include "bases/base_tables.h"
#include "checksum/checksum_sums.h"
#include "oxa/services.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace oxa::engine::checksum {

enum class ChecksumTable { NoWin, Win32, Win64 };

class ChecksumIndex {
  public:
    explicit ChecksumIndex(const bases::BaseTables& tables);

    // The detection name of the first record of `table` that matches; `head` is the object's
    // first eight bytes of ObjectWindow3, compared with `compare` for records of other files.
    std::optional<std::string> Find(ChecksumTable table, CheckValues sums,
                                    std::span<const std::uint8_t, 8> head,
                                    TCompareMemNew compare) const;

  private:
    struct Entry {
        std::uint32_t check1;
        std::uint32_t check2;
        std::uint32_t slot;
    };
    using Buckets = std::array<std::vector<Entry>, bases::kChecksumBuckets>;
    template <class Record> static Buckets Build(const bases::ChecksumBuckets<Record>& buckets);
    static std::span<const Entry> Equal(const std::vector<Entry>& bucket, CheckValues sums);

    const bases::BaseTables& tables_;
    Buckets noWin_;
    Buckets win32_;
    Buckets win64_;
};

// The index of the engine's tables, built at first use and again whenever the tables have
// grown since.
std::shared_ptr<const ChecksumIndex> EngineChecksumIndex();

} // namespace oxa::engine::checksum
