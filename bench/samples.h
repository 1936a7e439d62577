// The figures of a run: for every benchmark, its time per operation in each
// round. A benchmark that could not run in some round (an operation the
// driver does not have yet, a peer that failed) has no figure at all.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

class Samples {
public:
    explicit Samples(int rounds) : rounds_(rounds) {}

    int rounds() const { return rounds_; }
    void add(const std::string& id, int round, double secondsPerOperation);
    void addError(const std::string& id, const std::string& message);

    // The figure of one round, if there is one.
    std::optional<double> at(const std::string& id, int round) const;
    // Median over the rounds that have a figure; none when no round has one.
    std::optional<double> median(const std::string& id) const;
    // Median over the rounds of the round's ratio id / peer: both are timed
    // in the same round, so a slow phase of the machine hits both.
    std::optional<double> ratio(const std::string& id, const std::string& peer) const;
    // The reason a benchmark has no figure, or empty.
    std::string error(const std::string& id) const;

    // A series made from others round by round, e.g. a time less a wait;
    // a round lacks a figure when an input lacks one.
    template <typename Combine>
    void derive(const std::string& id, const std::vector<std::string>& inputs, Combine combine) {
        for (int round = 0; round < rounds_; ++round) {
            std::vector<double> values;
            for (const std::string& input : inputs) {
                if (auto value = at(input, round)) values.push_back(*value);
            }
            if (values.size() == inputs.size()) add(id, round, combine(values));
        }
        for (const std::string& input : inputs) {
            if (!error(input).empty()) {
                addError(id, error(input));
                break;
            }
        }
    }

private:
    int rounds_;
    std::map<std::string, std::map<int, double>> figures_;
    std::map<std::string, std::string> errors_;
};

std::optional<double> medianOf(std::vector<double> values);

}  // namespace bench
