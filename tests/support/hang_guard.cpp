#include "tests/support/hang_guard.h"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace testing_support {

void runWithin(std::chrono::milliseconds bound, const std::function<void()>& call, const char* what) {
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
