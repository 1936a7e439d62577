// ferrandel_bench: the driver against its peers, on the same keys and the
// same bytes, in one run. Options of its own:
//   --rounds N      run the whole suite N times (default 9)
//   --results FILE  write the results page there as well as to stdout
//   --scaling-bits B  the key size of the workers-at-once rows (default 2048)
// Google Benchmark's own options (--benchmark_filter=...) pass through.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include "bench/bench_setup.h"
#include "bench/benchmarks.h"
#include "bench/machine.h"
#include "bench/results_page.h"
#include "bench/round_reporter.h"

namespace {

struct Options {
    int rounds = 9;
    std::string resultsFile;
    int scalingBits = 2048;
};

// Expects that benchmark::Initialize has already taken its own options out of argv, so whatever is
// not matched here is an error. An option given last, without its value, also ends up as an
// unknown argument.
Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--rounds" && i + 1 < argc) {
            options.rounds = std::atoi(argv[++i]);
        } else if (argument == "--results" && i + 1 < argc) {
            options.resultsFile = argv[++i];
        } else if (argument == "--scaling-bits" && i + 1 < argc) {
            options.scalingBits = std::atoi(argv[++i]);
        } else {
            throw std::runtime_error("unknown argument: " + argument);
        }
    }
    // Also catches a value that is not a number, since atoi returns 0 for it.
    if (options.rounds < 1) {
        throw std::runtime_error("--rounds needs a count of at least 1");
    }
    return options;
}

std::string timestampNow() {
    // gmtime, not localtime, because the text is labelled UTC.
    std::time_t now = std::time(nullptr);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    return text;
}

int run(int argc, char** argv) {
    // Must come before parseOptions, which would reject Google Benchmark's options as unknown.
    benchmark::Initialize(&argc, argv);
    Options options = parseOptions(argc, argv);

    bench::RunDescription description;
    description.keySizes = {2048, 3072, 4096};
    description.keyGenerationSizes = {1024, 2048, 3072};
    description.tokenSizes = {10, 100, 1000, 10000};
    description.scalingBits = options.scalingBits;
    description.workerCounts = {1, 2, 4};
    description.rounds = options.rounds;
    description.startedAt = timestampNow();

    // Built before the registrations, which take it by reference, and kept until the last round
    // has run, because registered benchmarks hold a pointer to it.
    bench::BenchSetup setup(description.keySizes, description.tokenSizes);
    for (const bench::StoreCase& store : setup.stores) {
        // Keyed by object count, so the counts in tokenSizes have to differ from each other.
        description.tokenBytes[store.objects] = store.fileBytes.size();
    }
    description.machine = bench::describeMachine(
        setup.work.path(), setup.softhsm ? setup.softhsm->libraryVersion() : "", setup.driver.libraryPath());

    bench::registerPrivateKeyBenchmarks(setup);
    bench::registerKeyGenerationBenchmarks(setup, description.keyGenerationSizes);
    bench::registerTokenStoreBenchmarks(setup);
    bench::registerCardBenchmarks(setup);
    bench::registerScalingBenchmarks(setup, description.scalingBits, description.workerCounts);

    bench::Samples samples(options.rounds);
    bench::RoundReporter reporter(samples);
    // Started after setup, so the minutes reported cover the rounds only. The steady clock is not
    // moved by changes to the system time.
    auto start = std::chrono::steady_clock::now();
    // Each round runs the whole suite once, so a short spell of other load falls on one round's
    // figures instead of on all the samples of one benchmark. The reporter is told the round
    // number before the run that it reports.
    for (int round = 0; round < options.rounds; ++round) {
        std::fprintf(stderr, "round %d of %d\n", round + 1, options.rounds);
        reporter.startRound(round);
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    description.minutes =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 60.0;

    std::string page = bench::resultsPage(samples, description);
    // Printed before the file is tried, so a results file that cannot be opened does not lose the
    // figures of a long run. Progress and error messages go to stderr, apart from the page.
    std::cout << "\n" << page << std::flush;
    if (!options.resultsFile.empty()) {
        std::ofstream out(options.resultsFile, std::ios::trunc);
        out << page;
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", options.resultsFile.c_str());
            return 1;
        }
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace

// Exceptions from option parsing, setup and registration end here as one line on stderr and exit
// status 1. Failures inside a guarded benchmark body do not get this far; they skip that
// benchmark.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "ferrandel_bench: %s\n", failure.what());
        return 1;
    }
}
