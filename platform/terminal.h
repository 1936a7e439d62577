// The user's terminal: whether a standard stream is one, its echo, and
// standard input read a byte at a time, so that a code typed there lands in
// the caller's wiped memory and in no buffer of a stream.
#pragma once

namespace platform {

enum class StandardStream { Input, Error };

bool isTerminal(StandardStream stream);

// The terminal on standard input shows nothing typed while this lives. A
// signal or Ctrl-C that ends the process meanwhile gives the echo back
// first, so the terminal is never left mute.
class EchoOff {
public:
    EchoOff();
    ~EchoOff();
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

    // False when the echo could not be turned off: nothing was changed.
    bool isOff() const { return off_; }

private:
    bool off_ = false;
};

// The standard streams carry bytes as they are written and read: lines end
// in "\n" on every system, and data through standard input or output is
// never translated (Windows would make "\n" "\r\n" and stop at a Ctrl-Z).
void standardStreamsAsBytes();

// Reads one byte of standard input: 1 with the byte, 0 at its end, -1 on a
// fault. An interrupted read is read again.
int readStandardInputByte(char& byte);

}  // namespace platform
