// Trace lines. A line is formatted and written only when the trace is on.
// The format is always a literal: outside text is an argument, never the
// format itself (the compiler checks both).
#pragma once

#include "store/configuration.h"
#include "zev2.h"

namespace store {

// Where the operations write their trace lines, and whether they do.
class Tracer {
public:
    Tracer(ZEVLoggerAdv& logger, const Configuration& configuration)
        : logger_(logger), configuration_(configuration) {}

    bool on() const { return configuration_.traceFlag == 1; }
    ZEVLoggerAdv& logger() const { return logger_; }

private:
    ZEVLoggerAdv& logger_;
    const Configuration& configuration_;
};

}  // namespace store

#define FERRANDEL_TRACE(tracer, source, ...)                       \
    do {                                                           \
        const ::store::Tracer& ferrandelTracer_ = (tracer);        \
        if (ferrandelTracer_.on()) {                               \
            ferrandelTracer_.logger().logMessageAdv(0, source, __VA_ARGS__); \
        }                                                          \
    } while (0)
