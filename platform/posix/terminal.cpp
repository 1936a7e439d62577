/*
 * Mutes the terminal's echo for the life of an EchoOff and reads standard input without a buffer.
 * The constructor saves the settings in one process-wide variable that both the destructor and the
 * signal handler write back, so only one EchoOff may live at a time.
 */
#include "platform/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace platform {
namespace {

// The terminal's settings while echo is off, for the signal handler.
struct termios savedTerminal;
volatile sig_atomic_t echoIsOff = 0;

void restoreEchoAndDie(int signalNumber) {
    // The handler stays installed after the EchoOff is gone; the flag then keeps it off the
    // terminal.
    if (echoIsOff) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    }
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

}  // namespace

bool isTerminal(StandardStream stream) {
    return ::isatty(stream == StandardStream::Input ? STDIN_FILENO : STDERR_FILENO) != 0;
}

EchoOff::EchoOff() {
    if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) {
        return;
    }
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        std::signal(signalNumber, restoreEchoAndDie);
    }
    struct termios mute = savedTerminal;
    mute.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // Set before the terminal changes: a signal between the two steps still restores the echo.
    echoIsOff = 1;
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &mute) != 0) {
        echoIsOff = 0;
        return;
    }
    off_ = true;
}

EchoOff::~EchoOff() {
    if (off_) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
        echoIsOff = 0;
    }
}

void standardStreamsAsBytes() {
    // POSIX streams never translate.
}

int readStandardInputByte(char& byte) {
    for (;;) {
        ssize_t count = ::read(STDIN_FILENO, &byte, 1);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        return count > 0 ? 1 : static_cast<int>(count);
    }
}

}  // namespace platform
