// PINs and PUKs from the user: a prompt without echo on a terminal, or one
// line of standard input each with --pin-stdin. Never from the command line,
// where every user of the machine could read them.
#pragma once

#include <string>

#include "secure_allocator.h"
#include "tools/code_rules.h"

namespace tool {

class CodeReader {
public:
    explicit CodeReader(bool fromStandardInput) : fromStandardInput_(fromStandardInput) {}

    // The current value of a code; `name` is "PIN" or "PUK".
    zev::SecureString current(const std::string& name);

    // A new value, asked twice on a terminal so a typing slip is caught;
    // read once from standard input. A code that breaks the rule's lengths
    // is refused before it is asked again.
    zev::SecureString fresh(const CodeRule& rule);

private:
    zev::SecureString ask(const std::string& prompt);

    bool fromStandardInput_;
};

}  // namespace tool
