// Key generation: GenerateKeyPair through the table, whose every call also
// waits 999 ms for a new object id, against OpenSSL's own key generation
// with the same public exponent. The wait is timed on its own, as an
// AddObject with an empty value (which only makes an id), so the results
// can show the key generation with the wait taken out.
#include <benchmark/benchmark.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>

#include <cstdio>

#include "bench/benchmarks.h"

namespace bench {
namespace {

constexpr unsigned long kPublicExponent = 17;  // what GenerateKeyPair always uses

// Repeated draws even out the luck of the prime search; the driver's
// draws cost a second more each, so it gets fewer per round than OpenSSL.
int openSslDrawsPerRound(int bits) {
    return bits <= 1024 ? 16 : bits <= 2048 ? 8 : 4;
}

int driverDrawsPerRound(int) {
    return 3;
}

void removeKey(const DriverTable& driver, CardHandle card, const char* id) {
    char companionId[256];
    std::snprintf(companionId, sizeof companionId, "p%s", id);
    driver.deleteObject()(card, id);
    driver.deleteObject()(card, companionId);
}

void driverGenerate(benchmark::State& state, BenchSetup& setup, int bits) {
    if (!setup.driver.has(SLOT_GENERATE_KEY_PAIR)) {
        state.SkipWithError("GenerateKeyPair is not in the driver's table yet");
        return;
    }
    CardHandle card = setup.driver.connectTo(kKeyGenerationReader);
    const ZEVByteArray unused;
    for (auto _ : state) {
        char id[256] = {};
        if (setup.driver.generateKeyPair()(card, bits, unused, id) != VSC_OK) {
            state.SkipWithError("GenerateKeyPair failed");
            break;
        }
        // Keep the token as small as it started: every draw saves the same file.
        state.PauseTiming();
        removeKey(setup.driver, card, id);
        state.ResumeTiming();
    }
}

void idWait(benchmark::State& state, BenchSetup& setup) {
    CardHandle card = setup.driver.connectTo(kKeyGenerationReader);
    const ZEVByteArray empty;
    for (auto _ : state) {
        char id[256] = {};
        if (setup.driver.addObject()(card, empty, 0, id) != VSC_OK) {
            state.SkipWithError("AddObject with an empty value failed");
            break;
        }
    }
}

void openSslGenerate(benchmark::State& state, int bits) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(generateOpenSslKey(bits, kPublicExponent).get());
    }
}

// The library GenerateKeyPair is built on, alone: what of the driver's
// time is Crypto++'s own prime search.
void cryptoppGenerate(benchmark::State& state, int bits) {
    for (auto _ : state) {
        CryptoPP::AutoSeededRandomPool pool(false, 32);
        CryptoPP::InvertibleRSAFunction key;
        key.GenerateRandomWithKeySize(pool, static_cast<unsigned>(bits));
        benchmark::DoNotOptimize(key.GetModulus().ByteCount());
    }
}

}  // namespace

std::string keyGenerationId(int bits, const char* who) {
    return "keygen/" + std::to_string(bits) + "/" + who;
}

void registerKeyGenerationBenchmarks(BenchSetup& setup, const std::vector<int>& keySizes) {
    BenchSetup* shared = &setup;
    benchmark::RegisterBenchmark(kIdWaitId, guarded([=](benchmark::State& state) { idWait(state, *shared); }))
        ->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    for (int bits : keySizes) {
        benchmark::RegisterBenchmark(keyGenerationId(bits, "driver").c_str(),
                                     guarded([=](benchmark::State& state) { driverGenerate(state, *shared, bits); }))
            ->Iterations(driverDrawsPerRound(bits))->UseRealTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(keyGenerationId(bits, "openssl").c_str(),
                                     guarded([=](benchmark::State& state) { openSslGenerate(state, bits); }))
            ->Iterations(openSslDrawsPerRound(bits))->UseRealTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(keyGenerationId(bits, "cryptopp").c_str(),
                                     guarded([=](benchmark::State& state) { cryptoppGenerate(state, bits); }))
            ->Iterations(driverDrawsPerRound(bits))->UseRealTime()->Unit(benchmark::kMillisecond);
    }
}

}  // namespace bench
