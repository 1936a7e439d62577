/*
 * Ordinary calls are counted in and out under the mutex, while a lone caller raises alone_ and
 * waits for the count to reach zero. Whoever must wait drops the mutex and polls.
 */
#include "pkcs11/entry/call_gate.h"

#include <chrono>
#include <thread>

namespace p11 {
namespace {

void pause() {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
}

}  // namespace

void CallGate::enter() {
    for (;;) {
        {
            std::lock_guard hold(mutex_);
            if (!alone_) {
                ++inFlight_;
                return;
            }
        }
        pause();
    }
}

void CallGate::leave() {
    std::lock_guard hold(mutex_);
    --inFlight_;
}

void CallGate::enterAlone() {
    for (bool claimed = false;;) {
        {
            std::lock_guard hold(mutex_);
            if (!claimed && !alone_) {
                // Claiming before the count is zero holds new calls back, so a steady stream of
                // them cannot keep the lone caller waiting.
                alone_ = claimed = true;
            }
            if (claimed && inFlight_ == 0) {
                return;
            }
        }
        pause();
    }
}

void CallGate::leaveAlone() {
    std::lock_guard hold(mutex_);
    alone_ = false;
}

void CallGate::beforeFork() {
    enterAlone();
    mutex_.lock();
}

void CallGate::afterForkInParent() {
    mutex_.unlock();
    leaveAlone();
}

void CallGate::afterForkInChild() {
    alone_ = false;
    mutex_.unlock();
}

}  // namespace p11
