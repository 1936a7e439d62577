// A line on the terminal that shows work is going on and for how long,
// while an operation that takes seconds runs. Nothing when standard error
// is not a terminal, so logs and pipes stay clean.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tool {

class ProgressIndicator {
public:
    // Starts showing "<task> <spinner> <seconds> s"; the line is cleared
    // when the indicator is destroyed.
    explicit ProgressIndicator(std::string task);
    ~ProgressIndicator();
    ProgressIndicator(const ProgressIndicator&) = delete;
    ProgressIndicator& operator=(const ProgressIndicator&) = delete;

private:
    void show();

    std::string task_;
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    std::thread painter_;
};

}  // namespace tool
