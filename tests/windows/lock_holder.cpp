// Takes the lock on the file named on the command line, says "held" and
// waits to be ended: the process a lock test kills.
#include <windows.h>

#include <cstdio>

#include "platform/file_lock.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s LOCKFILE\n", argv[0]);
        return 2;
    }
    platform::FileLock lock;
    if (lock.acquire(argv[1]) != platform::FileResult::Ok) {
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    ::Sleep(INFINITE);
}
