#include "tools/progress_indicator.h"

#include <chrono>
#include <cstdio>

#include "platform/terminal.h"

namespace tool {

ProgressIndicator::ProgressIndicator(std::string task) : task_(std::move(task)) {
    if (platform::isTerminal(platform::StandardStream::Error)) {
        painter_ = std::thread([this] { show(); });
    }
}

ProgressIndicator::~ProgressIndicator() {
    if (!painter_.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    finished_.notify_one();
    painter_.join();
}

void ProgressIndicator::show() {
    static constexpr char kSpinner[] = {'|', '/', '-', '\\'};
    auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    for (unsigned tick = 0; !done_; ++tick) {
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
        std::fprintf(stderr, "\r%s %c %lld s", task_.c_str(), kSpinner[tick % 4],
                     static_cast<long long>(seconds.count()));
        std::fflush(stderr);
        finished_.wait_for(lock, std::chrono::milliseconds(200), [this] { return done_; });
    }
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

}  // namespace tool
