#include "platform/terminal.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <initializer_list>

namespace platform {
namespace {

// The console's input mode while echo is off, for the Ctrl-C handler,
// which the system runs on a thread of its own.
DWORD savedMode = 0;
volatile LONG echoIsOff = 0;

BOOL WINAPI restoreEchoOnBreak(DWORD) {
    if (::InterlockedCompareExchange(&echoIsOff, 0, 1) == 1) {
        ::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), savedMode);
    }
    return FALSE;  // the default handler then ends the process
}

}  // namespace

bool isTerminal(StandardStream stream) {
    DWORD mode = 0;
    HANDLE handle = ::GetStdHandle(stream == StandardStream::Input ? STD_INPUT_HANDLE : STD_ERROR_HANDLE);
    // A console has a mode; a file, a pipe or the NUL device has none.
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && ::GetConsoleMode(handle, &mode) != 0;
}

EchoOff::EchoOff() {
    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (!::GetConsoleMode(input, &savedMode)) {
        return;
    }
    ::SetConsoleCtrlHandler(restoreEchoOnBreak, TRUE);
    ::InterlockedExchange(&echoIsOff, 1);
    if (!::SetConsoleMode(input, savedMode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT))) {
        ::InterlockedExchange(&echoIsOff, 0);
        ::SetConsoleCtrlHandler(restoreEchoOnBreak, FALSE);
        return;
    }
    off_ = true;
}

EchoOff::~EchoOff() {
    if (off_ && ::InterlockedCompareExchange(&echoIsOff, 0, 1) == 1) {
        ::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), savedMode);
    }
    if (off_) {
        ::SetConsoleCtrlHandler(restoreEchoOnBreak, FALSE);
    }
}

void standardStreamsAsBytes() {
    for (int descriptor : {0, 1, 2}) {
        ::_setmode(descriptor, _O_BINARY);
    }
}

int readStandardInputByte(char& byte) {
    int count = ::_read(0, &byte, 1);
    return count > 0 ? 1 : count;
}

}  // namespace platform
