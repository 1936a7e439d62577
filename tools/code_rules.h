// The lengths the tool lets a person choose for a new PIN or PUK. The
// driver takes any code; with no retry counter on the card, a short code
// could simply be tried until it matched.
#pragma once

#include <cstddef>
#include <string>

#include "secure_allocator.h"

namespace tool {

struct CodeRule {
    const char* name;  // "PIN" or "PUK"
    std::size_t minimum;
    std::size_t maximum;  // characters
};

inline constexpr CodeRule kPinRule{"PIN", 4, 64};
inline constexpr CodeRule kPukRule{"PUK", 8, 64};

// Characters as a person counts them: UTF-8 sequences, not bytes.
std::size_t characterCount(const zev::SecureString& code);

// Throws a ToolError that states the rule when the code breaks it.
void checkNewCode(const CodeRule& rule, const zev::SecureString& code);

// The part of a command's help that tells the rules, that nothing locks the
// card, and how the card keeps codes.
std::string codeRulesHelp();

}  // namespace tool
