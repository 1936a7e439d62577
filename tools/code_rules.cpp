/*
 * Measures a new PIN or PUK in characters and refuses one outside its rule, both limits being
 * allowed lengths. The help text is put together from the same rule constants, so a changed limit
 * shows there too.
 */
#include "tools/code_rules.h"

#include "tools/tool_error.h"

namespace tool {

// "né" is the bytes 6E C3 A9: A9 masked with C0 gives 80 and is skipped, so the count is 2.
std::size_t characterCount(const zev::SecureString& code) {
    std::size_t count = 0;
    for (char byte : code) {
        // Continuation bytes (10xxxxxx) belong to the character before.
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

void checkNewCode(const CodeRule& rule, const zev::SecureString& code) {
    std::size_t length = characterCount(code);
    if (length < rule.minimum || length > rule.maximum) {
        // The message gives the length, never the code itself.
        throw ToolError("the new " + std::string(rule.name) + " has " + std::to_string(length) +
                        " characters: a " + rule.name + " takes " + std::to_string(rule.minimum) + " to " +
                        std::to_string(rule.maximum));
    }
}

std::string codeRulesHelp() {
    return "A new PIN takes " + std::to_string(kPinRule.minimum) + " to " + std::to_string(kPinRule.maximum) +
           " characters, a new PUK " + std::to_string(kPukRule.minimum) + " to " +
           std::to_string(kPukRule.maximum) +
           ".\n"
           "There is no retry counter: wrong PINs never lock the card, so choose codes that\n"
           "cannot be guessed. The card keeps each code as a salted hash, never the code itself.";
}

}  // namespace tool
