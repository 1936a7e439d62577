// N workers doing the same operation at once, as threads of this process or
// as processes forked from it, each released at one moment and timed to its
// own end: the figure is the time per operation of all of them together,
// so one worker's figure divided by N workers' is the speed-up.
#pragma once

#include <functional>

namespace bench {

// One worker's operation: false on a failure.
using Operation = std::function<bool()>;
// Makes one worker's operation, with whatever state it must not share
// (called on the worker's own thread, or in the forked process).
using OperationMaker = std::function<Operation()>;

// Each worker does `count` operations. Returns the seconds from the release
// to the last worker's end, divided by all operations; throws when a worker
// failed.
double secondsPerOperationInThreads(int workers, int count, const OperationMaker& makeOperation);
double secondsPerOperationInProcesses(int workers, int count, const OperationMaker& makeOperation);

}  // namespace bench
