// The results of a run as a Markdown page: the tables, each figure with its
// ratio to the peers, the targets and whether they hold, the machine, and
// how to run it again.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/samples.h"

namespace bench {

struct RunDescription {
    std::vector<int> keySizes;
    std::vector<int> keyGenerationSizes;
    std::vector<int> tokenSizes;
    int scalingBits = 0;            // the key size of the workers-at-once rows
    std::vector<int> workerCounts;  // threads and processes at once, the first being 1
    std::map<int, std::size_t> tokenBytes;  // the token file's size, by object count
    int rounds = 0;
    std::vector<std::pair<std::string, std::string>> machine;
    std::string startedAt;
    double minutes = 0;
};

// Adds the derived series the page shows (key generation less the id
// wait, the floor of a Connect) and writes the page.
std::string resultsPage(Samples& samples, const RunDescription& run);

}  // namespace bench
