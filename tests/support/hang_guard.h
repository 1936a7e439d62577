// A bound on calls that must never hang. Not a speed test: the bound is far
// above the expected time, and a call that overruns it ends the test
// process, since a hung call cannot be stopped. FERRANDEL_HANG_BOUND_FACTOR
// stretches every bound, for runs under valgrind.
#pragma once

#include <chrono>
#include <functional>

namespace testing_support {

void runWithin(std::chrono::milliseconds bound, const std::function<void()>& call, const char* what);

}  // namespace testing_support
