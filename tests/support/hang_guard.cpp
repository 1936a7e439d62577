#include "tests/support/hang_guard.h"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace testing_support {

namespace {

// A run under a tool that slows every instruction (valgrind: some fifty
// times) stretches the bound by FERRANDEL_HANG_BOUND_FACTOR.
std::chrono::milliseconds stretched(std::chrono::milliseconds bound) {
    const char* factor = std::getenv("FERRANDEL_HANG_BOUND_FACTOR");
    long times = factor != nullptr ? std::strtol(factor, nullptr, 10) : 1;
    return times > 1 ? bound * times : bound;
}

}  // namespace

void runWithin(std::chrono::milliseconds bound, const std::function<void()>& call, const char* what) {
    bound = stretched(bound);
    std::packaged_task<void()> task(call);
    std::future<void> done = task.get_future();
    std::thread worker(std::move(task));
    if (done.wait_for(bound) == std::future_status::timeout) {
        std::fprintf(stderr, "FAILED: %s did not return within %lld ms\n", what,
                     static_cast<long long>(bound.count()));
        std::fflush(stderr);
        std::_Exit(1);
    }
    worker.join();
    done.get();  // rethrows what the call threw
}

}  // namespace testing_support
