#include "literal_matcher.h"

#include <algorithm>
#include <deque>

namespace oxa::engine::signatures {

LiteralMatcher::LiteralMatcher() : children_(1), literalAt_(1, kNone), depth_(1, 0) {}

std::uint32_t LiteralMatcher::ChildOf(std::uint32_t state, std::uint8_t byte) const {
    for (const Child& child : children_[state])
        if (child.byte == byte) return child.state;
    return kNone;
}

std::uint32_t LiteralMatcher::Add(std::span<const std::uint8_t> literal) {
    literal = literal.first(std::min(literal.size(), kMaxLiteralBytes));
    std::uint32_t state = 0;
    for (const std::uint8_t byte : literal) {
        std::uint32_t target = ChildOf(state, byte);
        if (target == kNone) {
            target = static_cast<std::uint32_t>(children_.size());
            children_[state].push_back({byte, target});
            children_.emplace_back();
            literalAt_.push_back(kNone);
            depth_.push_back(static_cast<std::uint8_t>(depth_[state] + 1));
        }
        state = target;
    }
    if (literalAt_[state] == kNone) {
        literalAt_[state] = static_cast<std::uint32_t>(lengths_.size());
        lengths_.push_back(static_cast<std::uint8_t>(literal.size()));
    }
    return literalAt_[state];
}

// Breadth-first: a state's failure target is shallower, so its transitions and outputs are
// complete when the state is reached.
void LiteralMatcher::Build() {
    if (built_) return;
    built_ = true;
    const std::size_t states = children_.size();
    fail_.assign(states, 0);
    rowOf_.assign(states, kNone);
    std::vector<std::vector<std::uint32_t>> out(states);
    std::vector<std::uint32_t> order;
    std::deque<std::uint32_t> queue{0};
    while (!queue.empty()) {
        const std::uint32_t state = queue.front();
        queue.pop_front();
        order.push_back(state);
        if (state != 0) out[state] = out[fail_[state]];
        if (literalAt_[state] != kNone) out[state].push_back(literalAt_[state]);
        for (const Child& child : children_[state]) {
            std::uint32_t f = state == 0 ? 0 : fail_[state];
            if (state != 0) {
                while (f != 0 && ChildOf(f, child.byte) == kNone)
                    f = fail_[f];
                const std::uint32_t next = ChildOf(f, child.byte);
                f = next != kNone && next != child.state ? next : 0;
            }
            fail_[child.state] = f;
            queue.push_back(child.state);
        }
    }
    // Full rows for the root and its children (in that order, so the fallback row exists).
    for (const std::uint32_t state : order) {
        if (depth_[state] > 1) continue;
        rowOf_[state] = static_cast<std::uint32_t>(rows_.size() / 256);
        rows_.resize(rows_.size() + 256);
        for (std::size_t b = 0; b < 256; ++b) {
            const std::uint32_t child = ChildOf(state, static_cast<std::uint8_t>(b));
            rows_[std::size_t{rowOf_[state]} * 256 + b] =
                child != kNone ? child
                : state == 0   ? 0
                               : rows_[std::size_t{rowOf_[fail_[state]]} * 256 + b];
        }
    }
    childBegin_.assign(states + 1, 0);
    outputBegin_.assign(states + 1, 0);
    for (std::size_t s = 0; s < states; ++s) {
        childBegin_[s + 1] = childBegin_[s] + static_cast<std::uint32_t>(children_[s].size());
        childList_.insert(childList_.end(), children_[s].begin(), children_[s].end());
        outputBegin_[s + 1] = outputBegin_[s] + static_cast<std::uint32_t>(out[s].size());
        outputs_.insert(outputs_.end(), out[s].begin(), out[s].end());
    }
    children_.clear();
    children_.shrink_to_fit();
}

} // namespace oxa::engine::signatures
