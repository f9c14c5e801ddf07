#include "literal_matcher.h"

#include <algorithm>
#include <deque>

namespace oxa::engine::signatures {

LiteralMatcher::LiteralMatcher() {
    NewState();
}

std::uint32_t LiteralMatcher::NewState() {
    const auto state = static_cast<std::uint32_t>(literalAt_.size());
    next_.resize(next_.size() + 256, kNone);
    literalAt_.push_back(kNone);
    return state;
}

std::uint32_t LiteralMatcher::Add(std::span<const std::uint8_t> literal) {
    literal = literal.first(std::min(literal.size(), kMaxLiteralBytes));
    std::uint32_t state = 0;
    for (const std::uint8_t byte : literal) {
        std::uint32_t target = next_[std::size_t{state} * 256 + byte];
        if (target == kNone) {
            target = NewState();
            next_[std::size_t{state} * 256 + byte] = target;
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
    const std::size_t states = literalAt_.size();
    std::vector<std::uint32_t> fail(states, 0);
    std::vector<std::vector<std::uint32_t>> out(states);
    std::deque<std::uint32_t> queue;
    for (std::size_t b = 0; b < 256; ++b) {
        std::uint32_t& target = next_[b];
        if (target == kNone) {
            target = 0;
        } else {
            fail[target] = 0;
            queue.push_back(target);
        }
    }
    if (literalAt_[0] != kNone) out[0].push_back(literalAt_[0]);
    while (!queue.empty()) {
        const std::uint32_t state = queue.front();
        queue.pop_front();
        out[state] = out[fail[state]];
        if (literalAt_[state] != kNone) out[state].push_back(literalAt_[state]);
        for (std::size_t b = 0; b < 256; ++b) {
            std::uint32_t& target = next_[std::size_t{state} * 256 + b];
            const std::uint32_t viaFail = next_[std::size_t{fail[state]} * 256 + b];
            if (target == kNone) {
                target = viaFail;
            } else {
                fail[target] = viaFail;
                queue.push_back(target);
            }
        }
    }
    outputBegin_.assign(states + 1, 0);
    for (std::size_t s = 0; s < states; ++s) {
        outputBegin_[s + 1] = outputBegin_[s] + static_cast<std::uint32_t>(out[s].size());
        outputs_.insert(outputs_.end(), out[s].begin(), out[s].end());
    }
}

} // namespace oxa::engine::signatures
