// Trace lines. A line is formatted and written only when the trace is on.
// The format is always a literal: outside text is an argument, never the
// format itself (the compiler checks both).
#pragma once

#include "driver/process_state.h"

#define FERRANDEL_TRACE(source, ...)                                         \
    do {                                                                     \
        if (::driver::traceOn()) {                                           \
            ::driver::traceLogger().logMessageAdv(0, source, __VA_ARGS__);   \
        }                                                                    \
    } while (0)
