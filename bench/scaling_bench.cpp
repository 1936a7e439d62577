// The private-key operation on 1, 2 and 4 workers at once, threads and
// processes: the driver's ApplyPrivateKey on one card handle beside
// OpenSSL's raw operation with a cached key, each worker its own context.
#include <benchmark/benchmark.h>

#include "bench/benchmarks.h"
#include "bench/parallel_workers.h"

namespace bench {
namespace {

// Operations per worker and round: about a quarter of a second at 2048 bits.
constexpr int kOperationsPerWorker = 250;

enum class Workers { Threads, Processes };

double timeWorkers(Workers kind, int workers, const OperationMaker& makeOperation) {
    return kind == Workers::Threads ? secondsPerOperationInThreads(workers, kOperationsPerWorker, makeOperation)
                                    : secondsPerOperationInProcesses(workers, kOperationsPerWorker, makeOperation);
}

// Connects once, so the operations of all workers share one card handle and one input buffer. The
// closures hold their own copies of the handle, the id and the shared_ptr and do not depend on
// this frame. An operation succeeds only with VSC_OK and a non-empty output.
OperationMaker driverOperation(BenchSetup& setup, PrivateKeyCase& entry) {
    CardHandle card = setup.driver.connectTo(kCardReader);
    ApplyPrivateKeyFunction apply = setup.driver.applyPrivateKey();
    auto input = std::make_shared<ZEVByteArray>(entry.key.ciphertext.data(),
                                                static_cast<uint32_t>(entry.key.ciphertext.size()));
    std::string id = entry.driverId;
    return [=]() -> Operation {
        return [=] {
            ZEVByteArray output;
            return apply(card, id.c_str(), 0, *input, output) == VSC_OK && output.getLength() > 0;
        };
    };
}

// The context is created inside the maker, so each call of the maker gives an operation with a
// context of its own. Key and ciphertext are captured as plain pointers: the entry must outlive
// the operations.
OperationMaker opensslOperation(PrivateKeyCase& entry) {
    EVP_PKEY* key = entry.key.pkey.get();
    const Bytes* input = &entry.key.ciphertext;
    return [=]() -> Operation {
        auto context = std::make_shared<OpenSslPrivateKey>(key);
        return [=] { return !context->apply(*input).empty(); };
    };
}

void scale(benchmark::State& state, Workers kind, int workers, const OperationMaker& makeOperation) {
    for (auto _ : state) {
        // The value is already a time per operation, so the single iteration is reported as one
        // operation, although 4 workers at 250 each run 1000 of them.
        state.SetIterationTime(timeWorkers(kind, workers, makeOperation));
    }
}

}  // namespace

std::string scalingId(int bits, const char* who, int workers) {
    return "scale/" + std::to_string(bits) + "/" + who + "/" + std::to_string(workers);
}

void registerScalingBenchmarks(BenchSetup& setup, int bits, const std::vector<int>& workerCounts) {
    PrivateKeyCase* entry = nullptr;
    for (auto& owned : setup.keys) {
        // The loop does not stop at a match, so of two keys with the same size the later one is
        // used.
        if (owned->key.bits == bits) entry = owned.get();
    }
    if (entry == nullptr) return;
    // The bodies run after this function has returned, so they capture pointers by value; the
    // setup and its keys must stay alive until the benchmarks have run.
    BenchSetup* shared = &setup;
    struct Party {
        const char* who;
        Workers kind;
        bool driver;
    };
    for (Party party : {Party{"driver-threads", Workers::Threads, true}, Party{"driver-processes", Workers::Processes, true},
                        Party{"openssl-threads", Workers::Threads, false},
                        Party{"openssl-processes", Workers::Processes, false}}) {
        for (int workers : workerCounts) {
            auto body = [=](benchmark::State& state) {
                // Tested when the benchmark runs: a key the driver could not take is reported as
                // an error under its own id, and the OpenSSL series still run.
                if (party.driver && entry->driverId.empty()) {
                    state.SkipWithError(entry->driverError.c_str());
                    return;
                }
                OperationMaker maker = party.driver ? driverOperation(*shared, *entry) : opensslOperation(*entry);
                scale(state, party.kind, workers, maker);
            };
            benchmark::RegisterBenchmark(scalingId(bits, party.who, workers).c_str(), guarded(body))
                ->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
        }
    }
}

}  // namespace bench
