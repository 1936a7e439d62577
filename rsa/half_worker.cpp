#include "rsa/half_worker.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/library_threads.h"

namespace rsa {

namespace {

std::exception_ptr failureOf(const std::function<void()>& half) {
    try {
        half();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

void raiseEither(const std::exception_ptr& first, const std::exception_ptr& second) {
    if (first) std::rethrow_exception(first);
    if (second) std::rethrow_exception(second);
}

}  // namespace

struct HalfWorker::Shared {
    std::mutex mutex;
    std::condition_variable jobGiven, jobDone;
    std::unique_ptr<std::thread> thread;
    bool claimed = false;  // a caller has the worker
    const std::function<void()>* job = nullptr;  // given, not yet taken
    bool done = false;
    std::exception_ptr failure;
    bool stopping = false;

    void work() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            jobGiven.wait(lock, [&] { return stopping || job != nullptr; });
            if (job == nullptr) return;  // a half given before the end is still raised
            const std::function<void()>* taken = job;
            job = nullptr;
            lock.unlock();
            std::exception_ptr raised = failureOf(*taken);
            lock.lock();
            failure = raised;
            done = true;
            jobDone.notify_all();
        }
    }

    // With the mutex held. False when there is no thread to be had.
    bool started() {
        if (thread) return true;
        if (!platform::libraryMayKeepThreads()) return false;
        try {
            thread = std::make_unique<std::thread>([this] { work(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }
};

HalfWorker::HalfWorker() : shared_(std::make_unique<Shared>()) {}

HalfWorker::~HalfWorker() {
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->jobGiven.notify_all();
    if (shared_->thread) shared_->thread->join();
}

void HalfWorker::runTogether(const std::function<void()>& own, const std::function<void()>& other) {
    Shared& shared = *shared_;
    std::exception_ptr ownFailure, otherFailure;
    bool given = false;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        if (!shared.claimed && !shared.stopping && shared.started()) {
            shared.claimed = true;
            shared.job = &other;
            shared.done = false;
            given = true;
        }
    }
    if (!given) {
        ownFailure = failureOf(own);
        otherFailure = failureOf(other);
    } else {
        shared.jobGiven.notify_all();
        ownFailure = failureOf(own);
        std::unique_lock<std::mutex> lock(shared.mutex);
        shared.jobDone.wait(lock, [&] { return shared.done; });
        otherFailure = shared.failure;
        shared.failure = nullptr;
        shared.claimed = false;
    }
    raiseEither(ownFailure, otherFailure);
}

void HalfWorker::holdForFork() {
    shared_->mutex.lock();
}

void HalfWorker::releaseAfterFork() {
    shared_->mutex.unlock();
}

// The child has only the forking thread, which holds the mutex. The
// parent's worker and the callers waiting on it are not there, so the
// conditions they wait on and the worker's handle are made anew over the
// old ones: destroying them would wait for threads that do not exist here,
// or end the process for a thread never joined.
void HalfWorker::renewInChild() {
    Shared& shared = *shared_;
    new (&shared.jobGiven) std::condition_variable();
    new (&shared.jobDone) std::condition_variable();
    if (shared.thread) {
        new (shared.thread.get()) std::thread();
        shared.thread.reset();
    }
    shared.claimed = false;
    shared.job = nullptr;
    shared.done = false;
    shared.failure = nullptr;
    shared.stopping = false;
    shared.mutex.unlock();
}

}  // namespace rsa
