// Shows each benchmark as Google Benchmark's console does and keeps its
// time per operation, under the benchmark's registered name, for the round
// being run.
#pragma once

#include <benchmark/benchmark.h>

#include "bench/samples.h"

namespace bench {

class RoundReporter : public benchmark::ConsoleReporter {
public:
    explicit RoundReporter(Samples& samples) : ConsoleReporter(OO_Tabular), samples_(samples) {}

    void startRound(int round) { round_ = round; }

    bool ReportContext(const Context& context) override;
    void ReportRuns(const std::vector<Run>& reports) override;

private:
    Samples& samples_;
    int round_ = 0;
    bool contextShown_ = false;
};

}  // namespace bench
