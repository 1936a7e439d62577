/*
 * Stores seconds per operation by benchmark id and round, and reduces them to medians of times or
 * of per-round ratios. Both reductions read through at(), so a recorded error hides every figure
 * of its id, whichever arrived first. They visit rounds 0 to rounds_ - 1 only.
 */
#include "bench/samples.h"

#include <algorithm>

namespace bench {

std::optional<double> medianOf(std::vector<double> values) {
    if (values.empty()) {
        return std::nullopt;
    }
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    // Sorted values 1, 2, 4, 8 give middle 2 and so (2 + 4) / 2 = 3; three values give the one at
    // index 1.
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void Samples::add(const std::string& id, int round, double secondsPerOperation) {
    figures_[id][round] = secondsPerOperation;
}

void Samples::addError(const std::string& id, const std::string& message) {
    // emplace leaves an existing entry alone, so the first message for an id is the one kept.
    errors_.emplace(id, message);
}

std::optional<double> Samples::at(const std::string& id, int round) const {
    // A benchmark that failed in any round has no figure at all: the rounds
    // it passed would give a median of a different run.
    if (errors_.count(id) != 0) return std::nullopt;
    auto series = figures_.find(id);
    if (series == figures_.end()) return std::nullopt;
    auto figure = series->second.find(round);
    if (figure == series->second.end()) return std::nullopt;
    return figure->second;
}

std::optional<double> Samples::median(const std::string& id) const {
    std::vector<double> values;
    for (int round = 0; round < rounds_; ++round) {
        if (auto value = at(id, round)) values.push_back(*value);
    }
    return medianOf(std::move(values));
}

std::optional<double> Samples::ratio(const std::string& id, const std::string& peer) const {
    std::vector<double> ratios;
    for (int round = 0; round < rounds_; ++round) {
        auto mine = at(id, round);
        auto theirs = at(peer, round);
        // A peer time of zero cannot be divided by, so such a round is left out.
        if (mine && theirs && *theirs > 0) ratios.push_back(*mine / *theirs);
    }
    return medianOf(std::move(ratios));
}

std::string Samples::error(const std::string& id) const {
    auto found = errors_.find(id);
    return found == errors_.end() ? std::string() : found->second;
}

}  // namespace bench
