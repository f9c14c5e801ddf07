// What went wrong while reading an archive: a grade the family acts on and one line naming
// the field, its offset and its value.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>

namespace oxa::unp::zip {

enum class Fault {
    NotZip,      // neither an end record nor a gzip header: not this reader's format
    Damaged,     // the archive's structures contradict themselves or the image
    Unsupported, // a valid entry this reader cannot decode (method, strong encryption)
    Enciphered,  // the password check failed, or no password was given
    DataError,   // the compressed data is damaged
    ReadError,   // the source could not be read
    NoMemory,    // a working block was refused
    Stopped,     // the budget or a break ended the work
};

struct Failure {
    Fault fault = Fault::Damaged;
    std::string message;
};

// A message from its parts: text, and numbers in decimal.
inline void AppendPart(std::string& out, std::string_view text) {
    out += text;
}
template <typename T>
requires std::is_integral_v<T>
void AppendPart(std::string& out, T value) {
    out += std::to_string(value);
}
template <typename... Parts> std::string Say(const Parts&... parts) {
    std::string out;
    (AppendPart(out, parts), ...);
    return out;
}
// A number in hexadecimal with its 0x prefix.
std::string Hex(std::uint64_t value);

template <typename T> using Result = std::expected<T, Failure>;

inline std::unexpected<Failure> Fail(Fault fault, std::string message) {
    return std::unexpected(Failure{fault, std::move(message)});
}

} // namespace oxa::unp::zip
