// While one lives, no token file of this process can be replaced: every
// save fails.
//
// POSIX: a file size limit of 0, with SIGXFSZ ignored so that the write
// fails with EFBIG instead of ending the process. This works for root too,
// where taking write rights away from a folder does not.
//
// Windows: every token file in the machine's token folder is held open
// without leave to delete it, so a replacing rename fails.
#pragma once

#if defined(_WIN32)
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/machine_token_folder.h"
#else
#include <sys/resource.h>

#include <csignal>
#endif

namespace testing_support {

#if defined(_WIN32)
class FailingWrites {
public:
    FailingWrites() {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(machineTokenFolder(), ignored)) {
            if (entry.path().extension() != ".bin") continue;
            // Readers may share it; a rename over it may not.
            HANDLE held = ::CreateFileA(entry.path().string().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (held != INVALID_HANDLE_VALUE) {
                held_.push_back(held);
            }
        }
    }
    ~FailingWrites() {
        for (HANDLE held : held_) {
            ::CloseHandle(held);
        }
    }
    FailingWrites(const FailingWrites&) = delete;
    FailingWrites& operator=(const FailingWrites&) = delete;

private:
    std::vector<HANDLE> held_;
};
#else
class FailingWrites {
public:
    FailingWrites() {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = saved_;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
    }
    ~FailingWrites() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FailingWrites(const FailingWrites&) = delete;
    FailingWrites& operator=(const FailingWrites&) = delete;

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = SIG_DFL;
};
#endif

}  // namespace testing_support
