/*
 * Feeds each round's timings into the shared samples while the console output goes on as usual;
 * the round number set beforehand decides where they are stored.
 */
#include "bench/round_reporter.h"

namespace bench {

bool RoundReporter::ReportContext(const Context& context) {
    // The machine is the same in every round: describe it once.
    if (!contextShown_) {
        contextShown_ = true;
        return ConsoleReporter::ReportContext(context);
    }
    return true;
}

void RoundReporter::ReportRuns(const std::vector<Run>& reports) {
    for (const Run& run : reports) {
        // Aggregates such as a mean would count the same timings again.
        if (run.run_type != Run::RT_Iteration) continue;
        const std::string& id = run.run_name.function_name;
        if (run.error_occurred) {
            samples_.addError(id, run.error_message);
        } else if (run.iterations > 0) {
            // The accumulated time is a total in seconds: 2 s over 1000 iterations is stored as
            // 0.002.
            samples_.add(id, round_, run.real_accumulated_time / static_cast<double>(run.iterations));
        }
    }
    ConsoleReporter::ReportRuns(reports);
}

}  // namespace bench
