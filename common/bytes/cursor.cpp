/*
 * Implements the cursor's variable-length reads, moves and checks. The position advances after a
 * read has succeeded, so a failure records the offset where the field began. Once a failure is
 * stored, reads answer empty and the position stays put.
 */
#include "oxa/bytes/cursor.h"

namespace oxa::bytes {

std::string Failure::Message() const {
    std::string text(field.empty() ? std::string_view("data") : field);
    text += " at offset " + std::to_string(offset);
    if (value) text += ": value " + std::to_string(*value);
    if (!reason.empty()) {
        text += ": ";
        text += reason;
    }
    return text;
}

void Cursor::Fail(std::string_view field, std::optional<std::uint64_t> value,
                  std::string_view reason) {
    // Keeps the first failure. The name and reason are stored as views, so their text must outlive
    // the cursor.
    if (!failure_) failure_ = Failure{field, pos_, value, reason};
}

bool Cursor::Check(bool condition, std::string_view field, std::uint64_t value,
                   std::string_view reason) {
    if (failure_) return false;
    if (!condition) Fail(field, value, reason);
    return condition;
}

bool Cursor::CanHold(std::uint64_t count, std::uint64_t size, std::string_view field) {
    // With 10 bytes left and 4-byte records, 10 / 4 = 2: a count of 2 passes and 3 fails.
    return Check(bytes::CanHold(remaining(), count, size), field, count,
                 "more records than the remaining bytes hold");
}

ByteView Cursor::Bytes(std::uint64_t length, std::string_view field) {
    if (failure_) return {};
    auto sub = view_.Sub(pos_, length);
    if (!sub) {
        Fail(field, length, kPastEnd);
        return {};
    }
    pos_ += length;
    return *sub;
}

std::string_view Cursor::FixedString(std::uint64_t length, std::string_view field) {
    const std::string_view text = Bytes(length, field).text();
    // Without a zero byte, find answers npos and substr keeps the whole field.
    return text.substr(0, text.find('\0'));
}

std::string_view Cursor::ZeroTerminated(std::uint64_t maxLength, std::string_view field) {
    if (failure_) return {};
    // The limit includes the terminator: "abc" and its zero byte need a maxLength of at least 4.
    const std::string_view window = view_.Clamp(pos_, maxLength).text();
    const std::size_t end = window.find('\0');
    if (end == std::string_view::npos) {
        Fail(field, window.size(), "no terminating zero byte");
        return {};
    }
    pos_ += end + 1;
    return window.substr(0, end);
}

bool Cursor::Expect(std::string_view magic, std::string_view field) {
    if (failure_) return false;
    if (!view_.Matches(pos_, magic)) {
        Fail(field, std::nullopt, "signature does not match");
        return false;
    }
    pos_ += magic.size();
    return true;
}

void Cursor::Skip(std::uint64_t count, std::string_view field) {
    if (failure_) return;
    if (view_.Fits(pos_, count))
        pos_ += count;
    else
        Fail(field, count, kPastEnd);
}

void Cursor::Seek(std::uint64_t position, std::string_view field) {
    if (failure_) return;
    // Seeking exactly to the end is allowed; anything beyond would make remaining() wrap around.
    if (position <= view_.size())
        pos_ = position;
    else
        Fail(field, position, kPastEnd);
}

} // namespace oxa::bytes
