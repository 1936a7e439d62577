// The gate every entry point passes: calls run at once, while C_Initialize,
// C_Finalize and a fork go through alone, once the calls in flight are done.
//
// A read-write lock would do but for fork: the child must open a gate that
// the forking thread closed, and a read-write lock can be released only by
// the thread that holds it, nor made afresh under the ThreadSanitizer. So
// the gate is a count under a plain mutex, which the forking thread holds
// across fork and releases in both processes. Nobody ever waits on a
// condition variable (one with waiters at fork would hang the child): the
// rare wait for the gate polls.
#pragma once

#include <mutex>

namespace p11 {

class CallGate {
public:
    void enter();
    void leave();
    void enterAlone();
    void leaveAlone();

    // pthread_atfork's three steps, for the forking thread.
    void beforeFork();
    void afterForkInParent();
    void afterForkInChild();

private:
    std::mutex mutex_;
    int inFlight_ = 0;
    bool alone_ = false;
};

// Holds the gate shared or alone for a scope.
class InGate {
public:
    explicit InGate(CallGate& gate) : gate_(gate) { gate_.enter(); }
    ~InGate() { gate_.leave(); }
    InGate(const InGate&) = delete;
    InGate& operator=(const InGate&) = delete;

private:
    CallGate& gate_;
};

class AloneInGate {
public:
    explicit AloneInGate(CallGate& gate) : gate_(gate) { gate_.enterAlone(); }
    ~AloneInGate() { gate_.leaveAlone(); }
    AloneInGate(const AloneInGate&) = delete;
    AloneInGate& operator=(const AloneInGate&) = delete;

private:
    CallGate& gate_;
};

}  // namespace p11
