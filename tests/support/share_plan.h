// The work of the shared-token test: each of several processes makes a
// fixed sequence of changes to one token, adding, updating and deleting
// objects of its own and updating one object that all of them share. The
// probe carries a worker's steps out; the test knows from the plan alone
// what the token must hold at the end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace testing_support::share {

inline constexpr const char* kSharedKey = "shared";

enum class Kind { Add, Update, Delete, UpdateShared };

struct Step {
    Kind kind;
    std::string key;
    std::string hex;  // empty for Delete
};

// Key -> hex text, for every object a worker left.
using Objects = std::map<std::string, std::string>;

// The value a worker writes at a step: who, which step, and a length that
// varies, so that no two writes look alike.
inline std::string valueOf(int worker, int step) {
    char head[32];
    std::snprintf(head, sizeof head, "%02X%04X", worker, step);
    std::string hex = head;
    for (int i = 0; i < 8 + (worker * 7 + step * 13) % 40; ++i) {
        hex += "5A";
    }
    return hex;
}

// The steps of a worker. Its own objects are "w<worker>-<n>".
inline std::vector<Step> planOf(int worker, int count) {
    std::vector<Step> steps;
    std::vector<std::string> live;
    int made = 0;
    for (int step = 0; step < count; ++step) {
        uint64_t mixed = (static_cast<uint64_t>(worker) << 32 | static_cast<uint64_t>(step)) * 0x9E3779B97F4A7C15ull;
        mixed ^= mixed >> 31;
        unsigned choice = static_cast<unsigned>(mixed % 10);
        if (choice >= 3 && choice <= 5 && live.empty()) {
            choice = 0;
        }
        if (choice <= 2) {
            std::string key = "w" + std::to_string(worker) + "-" + std::to_string(made++);
            live.push_back(key);
            steps.push_back({Kind::Add, key, valueOf(worker, step)});
        } else if (choice <= 4) {
            steps.push_back({Kind::Update, live[(mixed >> 8) % live.size()], valueOf(worker, step)});
        } else if (choice == 5) {
            std::size_t at = (mixed >> 8) % live.size();
            steps.push_back({Kind::Delete, live[at], ""});
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
        } else {
            steps.push_back({Kind::UpdateShared, kSharedKey, valueOf(worker, step)});
        }
    }
    return steps;
}

// What the worker's own objects are after its steps.
inline Objects objectsAfter(const std::vector<Step>& steps) {
    Objects objects;
    for (const Step& step : steps) {
        if (step.kind == Kind::Delete) {
            objects.erase(step.key);
        } else if (step.kind != Kind::UpdateShared) {
            objects[step.key] = step.hex;
        }
    }
    return objects;
}

}  // namespace testing_support::share
