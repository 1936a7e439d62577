// The figures of the module's benchmark programs, gathered round by round as
// Google Benchmark reports them, and what the results pages make of them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace pkcs11_bench {

// Each benchmark's adjusted real time, one entry a round.
std::map<std::string, std::vector<double>>& roundSamples();

// The console reporter that also files every run in roundSamples().
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
};

double median(std::vector<double> values);
double fastest(const std::vector<double>& values);

}  // namespace pkcs11_bench
