#include "tools/code_reader.h"

#include <iostream>

#include "platform/terminal.h"
#include "tools/tool_error.h"

namespace tool {
namespace {

// Echo off for the prompt and the answer; the line the user's Enter did
// not show is ended on standard error afterwards.
class EchoOff {
public:
    EchoOff() {
        if (!echoOff_.isOff()) {
            throw ToolError("cannot turn off the terminal's echo");
        }
    }
    ~EchoOff() { std::cerr << '\n'; }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    platform::EchoOff echoOff_;
};

// Reads one line a byte at a time straight from the descriptor: a stream
// would keep the code in a buffer of its own that nothing wipes.
bool readLine(zev::SecureString& line) {
    line.clear();
    bool readAny = false;
    for (;;) {
        char byte = 0;
        if (platform::readStandardInputByte(byte) <= 0) {
            return readAny;
        }
        readAny = true;
        if (byte == '\n') {
            break;
        }
        line.push_back(byte);
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return true;
}

}  // namespace

zev::SecureString CodeReader::ask(const std::string& prompt) {
    zev::SecureString code;
    if (fromStandardInput_) {
        if (!readLine(code)) {
            throw ToolError("standard input ended before the " + prompt);
        }
        return code;
    }
    if (!platform::isTerminal(platform::StandardStream::Input)) {
        throw ToolError("no terminal to ask for the " + prompt + ": give it on standard input with --pin-stdin");
    }
    bool haveLine = false;
    {
        // Echo goes off before the prompt shows, so nothing typed after it
        // can appear on the screen.
        EchoOff echoOff;
        std::cerr << prompt << ": " << std::flush;
        haveLine = readLine(code);
    }
    if (!haveLine) {
        throw ToolError("no " + prompt + " given");
    }
    return code;
}

zev::SecureString CodeReader::current(const std::string& name) {
    return ask(name);
}

zev::SecureString CodeReader::fresh(const CodeRule& rule) {
    const std::string name = rule.name;
    zev::SecureString code = ask("new " + name);
    checkNewCode(rule, code);
    if (!fromStandardInput_ && ask("new " + name + " again") != code) {
        throw ToolError("the two entries of the new " + name + " differ");
    }
    return code;
}

}  // namespace tool
