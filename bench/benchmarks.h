// Registration of every benchmark, by area. Each is registered under an id
// ("rsa/2048/driver-raw", ...) that the results page looks its figures up by.
#pragma once

#include <exception>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/bench_setup.h"

namespace bench {

// A benchmark body whose failure (a peer refusing, a file that cannot be
// written) ends that benchmark with the reason instead of the whole run.
template <typename Body>
auto guarded(Body body) {
    return [body](benchmark::State& state) {
        try {
            body(state);
        } catch (const std::exception& failure) {
            state.SkipWithError(failure.what());
        }
    };
}

void registerPrivateKeyBenchmarks(BenchSetup& setup);
void registerKeyGenerationBenchmarks(BenchSetup& setup, const std::vector<int>& keySizes);
void registerTokenStoreBenchmarks(BenchSetup& setup);
void registerCardBenchmarks(BenchSetup& setup);
// The private-key operation on each count of workers at once, at one key size.
void registerScalingBenchmarks(BenchSetup& setup, int bits, const std::vector<int>& workerCounts);

std::string privateKeyId(int bits, const char* who);
std::string keyGenerationId(int bits, const char* who);
std::string tokenStoreId(int objects, const char* what);
std::string scalingId(int bits, const char* who, int workers);
inline constexpr const char* kIdWaitId = "keygen/id-wait";
inline constexpr const char* kVerifyPinId = "card/verify-pin";
inline constexpr const char* kSoftHsmLoginId = "card/softhsm-login-logout";
inline constexpr const char* kReadObjectId = "card/read-object";
inline constexpr const char* kSoftHsmReadId = "card/softhsm-read-value";

}  // namespace bench
