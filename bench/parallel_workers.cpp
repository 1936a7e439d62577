/*
 * Holds a group of workers at a starting line, lets them go together, and divides the elapsed time
 * by all the operations done. A worker calls makeOperation before it reports ready, so its set-up
 * stays out of the timing. Threads meet on one mutex and condition variable and record their own
 * end times; forked processes meet on two pipes, and waitpid marks their end.
 */
#include "bench/parallel_workers.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

bool runAll(const Operation& operation, int count) {
    for (int i = 0; i < count; ++i) {
        if (!operation()) return false;
    }
    return true;
}

double secondsSince(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double>(end - start).count();
}

}  // namespace

double secondsPerOperationInThreads(int workers, int count, const OperationMaker& makeOperation) {
    std::mutex mutex;
    std::condition_variable changed;
    int ready = 0;
    bool released = false;
    std::atomic<bool> failed{false};
    std::vector<Clock::time_point> ends(static_cast<std::size_t>(workers));
    std::vector<std::thread> threads;
    for (int worker = 0; worker < workers; ++worker) {
        threads.emplace_back([&, worker] {
            Operation operation = makeOperation();
            {
                std::unique_lock lock(mutex);
                ++ready;
                // One condition variable serves two waits, the parent's for ready and the workers'
                // for released. notify_one could wake another worker and leave the parent asleep.
                changed.notify_all();
                changed.wait(lock, [&] { return released; });
            }
            if (!runAll(operation, count)) failed = true;
            ends[static_cast<std::size_t>(worker)] = Clock::now();
        });
    }
    Clock::time_point start;
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return ready == workers; });
        // Read under the mutex and before released is set, so no worker starts its operations
        // ahead of start.
        start = Clock::now();
        released = true;
        changed.notify_all();
    }
    for (std::thread& thread : threads) thread.join();
    if (failed) throw std::runtime_error("a worker thread's operation failed");
    Clock::time_point last = start;
    for (Clock::time_point end : ends) last = std::max(last, end);
    // Four workers with 100 operations each, the last ending after 2 s, give 2 / 400 = 0.005 s.
    return secondsSince(start, last) / (static_cast<double>(workers) * count);
}

// The children wait on a pipe that the parent closes to release them all at
// once, and report nothing but their exit status: the parent's clock runs
// from the release to the last child's exit.
double secondsPerOperationInProcesses(int workers, int count, const OperationMaker& makeOperation) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) throw std::runtime_error("no pipe for the worker processes");
    std::vector<pid_t> children;
    for (int worker = 0; worker < workers; ++worker) {
        pid_t child = fork();
        if (child < 0) throw std::runtime_error("cannot fork a worker process");
        if (child == 0) {
            close(ready[0]);
            close(release[1]);
            Operation operation = makeOperation();
            char byte = 1;
            // The ready byte goes out after this child has closed its copy of release[1]. A copy
            // left open in a child would keep the parent's close from ending the pipe, and read
            // would not return 0.
            bool ok = write(ready[1], &byte, 1) == 1 && read(release[0], &byte, 1) == 0;
            // _exit skips the exit handlers and the stdio flush inherited from the parent.
            _exit(ok && runAll(operation, count) ? 0 : 1);
        }
        children.push_back(child);
    }
    close(ready[1]);
    close(release[0]);
    char byte;
    for (int worker = 0; worker < workers; ++worker) {
        if (read(ready[0], &byte, 1) != 1) break;
    }
    close(ready[0]);
    Clock::time_point start = Clock::now();
    close(release[1]);
    bool failed = false;
    for (pid_t child : children) {
        int status = 0;
        // |= does not short-circuit, so the remaining children are still reaped after a failure. A
        // child ended by a signal counts as failed through WIFEXITED.
        failed |= waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    }
    double seconds = secondsSince(start, Clock::now());
    if (failed) throw std::runtime_error("a worker process's operation failed");
    return seconds / (static_cast<double>(workers) * count);
}

}  // namespace bench
