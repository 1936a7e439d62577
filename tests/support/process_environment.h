// The test process's own environment variables.
#pragma once

#include <cstdlib>

namespace testing_support {

inline void setEnvironment(const char* name, const char* value) {
#if defined(_WIN32)
    ::_putenv_s(name, value);
#else
    ::setenv(name, value, 1);
#endif
}

}  // namespace testing_support
