// The small card operations: VerifyPIN, whose cost is the PIN hash, and
// ReadObject of a 1 KiB object, each beside the peer token's counterpart
// (C_Login with C_Logout; C_GetAttributeValue of a data object's value).
#include <benchmark/benchmark.h>

#include "bench/benchmarks.h"

namespace bench {
namespace {

// Seconds of measuring that Google Benchmark aims for in each of these benchmarks; it picks the
// iteration count to reach them.
constexpr double kMinTime = 0.15;

void verifyPin(benchmark::State& state, BenchSetup& setup) {
    // Both are needed: without a PIN set during setup, there is nothing for VerifyPIN to match.
    if (!setup.driver.has(SLOT_VERIFY_PIN) || !setup.pinSet) {
        state.SkipWithError("VerifyPIN and ChangePIN are not in the driver's table yet");
        return;
    }
    CardHandle card = setup.driver.connectTo(kCardReader);
    VerifyPINFunction verify = setup.driver.verifyPin();
    // One untimed call proves that the PIN is accepted, because the loop below does not look at
    // the status.
    if (verify(card, VSC_KIND_PIN, setup.pin.c_str()) != VSC_OK) {
        state.SkipWithError("VerifyPIN does not accept the PIN just set");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(verify(card, VSC_KIND_PIN, setup.pin.c_str()));
    }
}

void softHsmLogin(benchmark::State& state, BenchSetup& setup) {
    if (!setup.softhsm) {
        state.SkipWithError(setup.softhsmError.c_str());
        return;
    }
    // Leaves the token logged out, so the first timed login starts from the same state as the
    // later ones. The relogin after the loop restores the login for whatever runs next.
    setup.softhsm->relogin();
    setup.softhsm->logout();
    for (auto _ : state) {
        setup.softhsm->loginLogout();
    }
    setup.softhsm->relogin();
}

void readObject(benchmark::State& state, BenchSetup& setup) {
    CardHandle card = setup.driver.connectTo(kCardReader);
    ReadObjectFunction read = setup.driver.readObject();
    for (auto _ : state) {
        // A fresh value on each pass, so the length check cannot succeed on bytes left from the
        // pass before. The check stands in for the call's status, and the break is needed because
        // SkipWithError does not leave the loop itself.
        ZEVByteArray value;
        read(card, kDataObjectId, 0, value);
        if (value.getLength() != kObjectSize) {
            state.SkipWithError("ReadObject does not find the object");
            break;
        }
    }
}

void softHsmRead(benchmark::State& state, BenchSetup& setup) {
    if (!setup.softhsm) {
        state.SkipWithError(setup.softhsmError.c_str());
        return;
    }
    // The full comparison with the imported bytes is made once, outside the timing.
    if (setup.softhsm->readValue(setup.softhsmData, kObjectSize) != setup.dataObject) {
        state.SkipWithError("SoftHSM2 does not give the object back");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(setup.softhsm->readValue(setup.softhsmData, kObjectSize));
    }
}

}  // namespace

void registerCardBenchmarks(BenchSetup& setup) {
    // The lambdas copy this pointer; capturing the reference by value would try to copy the whole
    // setup. The setup must therefore outlive the last benchmark run.
    BenchSetup* shared = &setup;
    benchmark::RegisterBenchmark(kVerifyPinId, guarded([=](benchmark::State& state) { verifyPin(state, *shared); }))
        ->MinTime(kMinTime)->UseRealTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(kSoftHsmLoginId, guarded([=](benchmark::State& state) { softHsmLogin(state, *shared); }))
        ->MinTime(kMinTime)->UseRealTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(kReadObjectId, guarded([=](benchmark::State& state) { readObject(state, *shared); }))
        ->MinTime(kMinTime)->UseRealTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(kSoftHsmReadId, guarded([=](benchmark::State& state) { softHsmRead(state, *shared); }))
        ->MinTime(kMinTime)->UseRealTime()->Unit(benchmark::kMicrosecond);
}

}  // namespace bench
