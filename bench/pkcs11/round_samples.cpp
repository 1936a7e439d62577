/*
 * Gathers benchmark timings in one map that lives as long as the program, and reduces a series to
 * its median or minimum, 0 when the series is empty.
 */
#include "bench/pkcs11/round_samples.h"

#include <algorithm>

namespace pkcs11_bench {

std::map<std::string, std::vector<double>>& roundSamples() {
    static std::map<std::string, std::vector<double>> samples;
    return samples;
}

void Collector::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        roundSamples()[run.benchmark_name()].push_back(run.GetAdjustedRealTime());
    }
    ConsoleReporter::ReportRuns(runs);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // An even count gives the upper of the two middle values: {1, 2, 3, 4} yields 3.
    return values.empty() ? 0 : values[values.size() / 2];
}

double fastest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

}  // namespace pkcs11_bench
