// A thread of the process's own that raises one half of a private-key
// operation while the caller raises the other.
//
// With halves above 1024 bits OpenSSL's paired exponentiation runs them one
// after the other; on two threads a signature takes little more than half
// the time. The worker takes one half at a time: a caller that finds it
// busy raises both halves itself, so signers at once never wait for each
// other and do no more work in all than without it. It starts at its first
// use and ends with its owner; a forked child, which has no such thread,
// starts its own.
#pragma once

#include <functional>
#include <memory>

namespace rsa {

class HalfWorker {
public:
    HalfWorker();
    ~HalfWorker();
    HalfWorker(const HalfWorker&) = delete;
    HalfWorker& operator=(const HalfWorker&) = delete;

    // Runs `own` on this thread and `other` on the worker at once, or both
    // here when the worker is busy or cannot be had. Returns when both are
    // done; an exception of either is raised after both are done.
    void runTogether(const std::function<void()>& own, const std::function<void()>& other);

    // Around a fork: the forking thread holds the worker's state, and the
    // child forgets the thread it does not have.
    void holdForFork();
    void releaseAfterFork();
    void renewInChild();

private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
};

}  // namespace rsa
