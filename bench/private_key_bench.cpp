// The private-key operation: the driver through its table (the key rebuilt
// from its two objects at every call) against cached-key libraries and a
// peer software token, all on the same key and the same ciphertext.
#include <benchmark/benchmark.h>

#include "bench/benchmarks.h"

namespace bench {
namespace {

// Seconds each benchmark runs at least; together with UseRealTime this is measured by the wall
// clock.
constexpr double kMinTime = 0.15;

ZEVByteArray byteArrayOf(const Bytes& bytes) {
    return ZEVByteArray(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

Bytes bytesOf(const ZEVByteArray& array) {
    return Bytes(array.getContent(), array.getContent() + array.getLength());
}

// What every party must give back: x^d mod n without leading zeros.
Bytes expectedOf(PrivateKeyCase& entry) {
    return withoutLeadingZeros(entry.openssl->apply(entry.key.ciphertext));
}

// Times one call through the driver's table, with connecting and the conversion of the input done
// beforehand. A missing table entry or a key the driver has no id for is reported as a skip, so
// the other benchmarks still run.
void driverApply(benchmark::State& state, BenchSetup& setup, PrivateKeyCase& entry, int32_t strip) {
    if (!setup.driver.has(SLOT_APPLY_PRIVATE_KEY)) {
        state.SkipWithError("ApplyPrivateKey is not in the driver's table yet");
        return;
    }
    if (entry.driverId.empty()) {
        state.SkipWithError(entry.driverError.c_str());
        return;
    }
    CardHandle card = setup.driver.connectTo(kCardReader);
    ApplyPrivateKeyFunction apply = setup.driver.applyPrivateKey();
    const ZEVByteArray input = byteArrayOf(entry.key.ciphertext);
    // Points into `entry.driverId`, which must stay unchanged while the loop runs.
    const char* id = entry.driverId.c_str();
    {
        ZEVByteArray output;
        int32_t status = apply(card, id, strip, input, output);
        // With `strip` set the driver must return the original message; without it, the bare
        // result of the private-key operation. The output is compared as it comes, so a raw result
        // with leading zeros would be refused.
        Bytes expected = strip != 0 ? entry.key.message : expectedOf(entry);
        if (status != VSC_OK || bytesOf(output) != expected) {
            state.SkipWithError("ApplyPrivateKey does not give OpenSSL's result");
            return;
        }
    }
    for (auto _ : state) {
        // A fresh array for each call, so its construction and release are part of the measured
        // time, and no call finds a buffer left by the one before.
        ZEVByteArray output;
        if (apply(card, id, strip, input, output) != VSC_OK) {
            state.SkipWithError("ApplyPrivateKey failed");
            // SkipWithError does not leave the loop by itself.
            break;
        }
        benchmark::DoNotOptimize(output.getContent());
    }
}

// Needs no check beforehand, since this result is the one the others are compared with.
void openSslApply(benchmark::State& state, PrivateKeyCase& entry) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(entry.openssl->apply(entry.key.ciphertext));
    }
}

void cryptoppCachedApply(benchmark::State& state, PrivateKeyCase& entry) {
    // Compared once before timing, so the loop measures the operation alone. Leading zeros are
    // removed on both sides because a result may be padded to the modulus length: 00 1f and 1f are
    // the same number.
    if (withoutLeadingZeros(entry.cryptopp->apply(entry.key.ciphertext)) != expectedOf(entry)) {
        state.SkipWithError("Crypto++ does not give OpenSSL's result");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(entry.cryptopp->apply(entry.key.ciphertext));
    }
}

// Passes n, e and d on every call instead of using the object held in `entry.cryptopp`; the
// difference between the two benchmarks is the cost of setting up the key.
void cryptoppRebuildApply(benchmark::State& state, PrivateKeyCase& entry) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(cryptoppRebuildAndApply(entry.n, entry.e, entry.d, entry.key.ciphertext));
    }
}

void softHsmSign(benchmark::State& state, BenchSetup& setup, PrivateKeyCase& entry) {
    if (!setup.softhsm) {
        state.SkipWithError(setup.softhsmError.c_str());
        return;
    }
    // Private objects show up in a PKCS#11 search only for a logged-in user, so the login comes
    // before the key is looked up. The handle is then reused, which keeps the search out of the
    // timed loop.
    setup.softhsm->relogin();
    CK_OBJECT_HANDLE key = setup.softhsm->findPrivateKey(entry.key.bits);
    // A raw RSA signature is the same x^d mod n as a raw decryption, so signing the ciphertext
    // must give OpenSSL's result.
    if (withoutLeadingZeros(setup.softhsm->signRaw(key, entry.key.ciphertext)) != expectedOf(entry)) {
        state.SkipWithError("SoftHSM2 does not give OpenSSL's result");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(setup.softhsm->signRaw(key, entry.key.ciphertext));
    }
}

}  // namespace

// 2048 and "openssl" give "rsa/2048/openssl".
std::string privateKeyId(int bits, const char* who) {
    return "rsa/" + std::to_string(bits) + "/" + who;
}

// Registers six benchmarks for each key; none of them runs here. The closures are called later and
// hold plain pointers, so `setup` and the entries of `setup.keys` must stay alive until the
// benchmarks have run.
void registerPrivateKeyBenchmarks(BenchSetup& setup) {
    for (auto& owned : setup.keys) {
        PrivateKeyCase* entry = owned.get();
        int bits = entry->key.bits;
        // The lambdas capture by value: through this pointer they copy an address, where naming
        // `setup` itself would copy the whole object.
        BenchSetup* shared = &setup;
        benchmark::RegisterBenchmark(privateKeyId(bits, "driver-raw").c_str(),
                                     guarded([=](benchmark::State& state) { driverApply(state, *shared, *entry, 0); }))
            ->MinTime(kMinTime)->UseRealTime()->Unit(benchmark::kMicrosecond);
        // Differs from driver-raw only in the last argument, 1 for `strip`, which also changes the
        // result driverApply expects.
        benchmark::RegisterBenchmark(privateKeyId(bits, "driver-strip").c_str(),
                                     guarded([=](benchmark::State& state) { driverApply(state, *shared, *entry, 1); }))
            ->MinTime(kMinTime)->UseRealTime()->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(privateKeyId(bits, "openssl").c_str(),
                                     guarded([=](benchmark::State& state) { openSslApply(state, *entry); }))
            ->MinTime(kMinTime)->UseRealTime()->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(privateKeyId(bits, "cryptopp-cached").c_str(),
                                     guarded([=](benchmark::State& state) { cryptoppCachedApply(state, *entry); }))
            ->MinTime(kMinTime)->UseRealTime()->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(privateKeyId(bits, "cryptopp-rebuild").c_str(),
                                     guarded([=](benchmark::State& state) { cryptoppRebuildApply(state, *entry); }))
            ->MinTime(kMinTime)->UseRealTime()->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(privateKeyId(bits, "softhsm").c_str(),
                                     guarded([=](benchmark::State& state) { softHsmSign(state, *shared, *entry); }))
            ->MinTime(kMinTime)->UseRealTime()->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace bench
