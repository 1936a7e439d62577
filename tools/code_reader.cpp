#include "tools/code_reader.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include <csignal>
#include <iostream>

#include "tools/tool_error.h"

namespace tool {
namespace {

// The terminal's settings while echo is off, so that a signal that ends the
// tool in the middle of a prompt does not leave the terminal mute.
struct termios savedTerminal;
volatile sig_atomic_t echoIsOff = 0;

void restoreEchoAndDie(int signalNumber) {
    if (echoIsOff) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    }
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

class EchoOff {
public:
    EchoOff() {
        if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) {
            throw ToolError("cannot turn off the terminal's echo");
        }
        for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            std::signal(signalNumber, restoreEchoAndDie);
        }
        struct termios mute = savedTerminal;
        mute.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        echoIsOff = 1;
        if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &mute) != 0) {
            echoIsOff = 0;
            throw ToolError("cannot turn off the terminal's echo");
        }
    }
    ~EchoOff() {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
        echoIsOff = 0;
        std::cerr << '\n';
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
};

// Reads one line a byte at a time straight from the descriptor: a stream
// would keep the code in a buffer of its own that nothing wipes.
bool readLine(zev::SecureString& line) {
    line.clear();
    bool readAny = false;
    for (;;) {
        char byte = 0;
        ssize_t count = ::read(STDIN_FILENO, &byte, 1);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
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
    if (!isatty(STDIN_FILENO)) {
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
