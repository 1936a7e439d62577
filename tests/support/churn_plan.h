// The work of the kill test: a fixed sequence of steps that add, update and
// delete card objects and set the object mapping, one save each. The probe
// carries the steps out; the test knows from the plan alone what the token
// holds after any step, so it can tell whether a token file is the state
// that some save wrote, and which one.
//
// Every value begins with the number of the step that wrote it, and the
// values differ in length from step to step, so a file mixed from two saves
// cannot pass for either of them.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace testing_support::churn {

inline constexpr int kObjects = 6;

enum class Kind { Add, Update, Delete, Mapping };

struct Step {
    Kind kind;
    std::string key;  // the key in the token: "obj<i>", or "0" for the mapping
    std::string hex;  // the value to store, as hex text; empty for Delete
};

// Key -> hex text of the value, for every object the token holds.
using TokenState = std::map<std::string, std::string>;

inline Step stepAt(uint64_t number) {
    uint64_t mixed = number * 0x9E3779B97F4A7C15ull;
    mixed ^= mixed >> 29;
    Step step;
    step.kind = static_cast<Kind>((mixed >> 8) % 4);
    step.key = step.kind == Kind::Mapping ? "0" : "obj" + std::to_string(mixed % kObjects);
    if (step.kind == Kind::Delete) {
        return step;
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    auto appendByte = [&](unsigned byte) {
        step.hex += kDigits[(byte >> 4) & 0xF];
        step.hex += kDigits[byte & 0xF];
    };
    for (int shift = 56; shift >= 0; shift -= 8) {
        appendByte(static_cast<unsigned>(number >> shift));
    }
    std::size_t filler = 64 + (mixed >> 16) % 3000;
    for (std::size_t i = 0; i < filler; ++i) {
        appendByte(static_cast<unsigned>(number + i));
    }
    return step;
}

inline void apply(const Step& step, TokenState& state) {
    if (step.kind == Kind::Delete) {
        state.erase(step.key);
    } else {
        state[step.key] = step.hex;
    }
}

// Every key a step may touch, so that a reader can look for all of them.
inline std::string keyOf(int object) {
    return "obj" + std::to_string(object);
}

}  // namespace testing_support::churn
