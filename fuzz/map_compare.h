// What the fuzz targets check of a property map.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zev2.h"

namespace fuzzing {

inline std::vector<std::string> keysOf(const ZEVProperties& map) {
    ZEVStringVector keys;
    map.getKeys(keys);
    std::vector<std::string> list;
    for (uint32_t i = 0; i < keys.size(); ++i) {
        list.emplace_back(keys.at(i));
    }
    return list;
}

// Aborts, so that libFuzzer keeps the input, unless both maps hold the same
// keys with the same values, and every key listed can be looked up.
inline void requireSameEntries(const ZEVProperties& a, const ZEVProperties& b) {
    std::vector<std::string> keys = keysOf(a);
    if (keys != keysOf(b)) {
        std::abort();
    }
    for (const std::string& key : keys) {
        const char* first = a.getProperty(key.c_str(), nullptr);
        const char* second = b.getProperty(key.c_str(), nullptr);
        if (first == nullptr || second == nullptr || std::strcmp(first, second) != 0) {
            std::abort();
        }
    }
}

}  // namespace fuzzing
