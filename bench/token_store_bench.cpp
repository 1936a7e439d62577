// The token store on tokens of growing size: ReadObject of one object,
// UpdateObject (one object changed, the whole file saved) and Connect (the
// whole file loaded, then saved) against writing and reading the same bytes
// plainly.
#include <benchmark/benchmark.h>

#include "bench/benchmarks.h"
#include "bench/plain_file.h"
#include "bench/previous_token_load.h"

namespace bench {
namespace {

// Seconds: the benchmark library raises the iteration count until a run lasts at least this long.
constexpr double kMinTime = 0.2;

// Times updates that alternate between two values of equal length, so each one changes the object.
// Connecting, reading the original and building both values happen before the loop and stay out of
// the time. The throughput counts the whole token file for each iteration, not just the object.
void updateObject(benchmark::State& state, BenchSetup& setup, StoreCase& store) {
    CardHandle card = setup.driver.connectTo(store.reader);
    ZEVByteArray original;
    setup.driver.readObject()(card, store.updatedId.c_str(), 0, original);
    // The same size as before, other bytes: the file keeps its size.
    Bytes changed(original.getContent(), original.getContent() + original.getLength());
    // XOR with a non-zero constant changes every byte, for example 0x00 to 0x5A, and leaves the
    // length alone.
    for (unsigned char& byte : changed) byte ^= 0x5A;
    const ZEVByteArray values[2] = {ZEVByteArray(changed.data(), static_cast<uint32_t>(changed.size())),
                                    ZEVByteArray(original)};
    std::size_t turn = 0;
    for (auto _ : state) {
        // Turn 0 writes the changed bytes, turn 1 the original, turn 2 the changed ones again, so
        // even the first write differs from what the token holds. An odd number of turns leaves
        // the changed bytes behind; a later run takes those as its original and still alternates.
        if (setup.driver.updateObject()(card, store.updatedId.c_str(), 0, values[turn++ & 1]) != VSC_OK) {
            state.SkipWithError("UpdateObject failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * store.fileBytes.size()));
}

// One object read from a token of many: what every reading operation pays,
// and what grows once a read must first look whether the file changed.
void readObject(benchmark::State& state, BenchSetup& setup, StoreCase& store) {
    // Connected once outside the loop, so the time covers the reads and not the loading of the
    // token.
    CardHandle card = setup.driver.connectTo(store.reader);
    ReadObjectFunction read = setup.driver.readObject();
    for (auto _ : state) {
        ZEVByteArray value;
        read(card, store.updatedId.c_str(), 0, value);
        // Success is judged by the length: each iteration starts with an empty value, so a result
        // left over from the previous read cannot pass for a new one.
        if (value.getLength() != kObjectSize) {
            state.SkipWithError("ReadObject does not find the object");
            break;
        }
    }
}

// Every iteration connects to the same reader again, with no disconnect in between. The throughput
// counts the file size once per iteration, although a connect both loads and saves.
void connect(benchmark::State& state, BenchSetup& setup, StoreCase& store) {
    ConnectFunction connectTo = setup.driver.connect();
    for (auto _ : state) {
        CardHandle card = nullptr;
        if (connectTo(store.reader.c_str(), &card) != VSC_OK) {
            state.SkipWithError("Connect failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * store.fileBytes.size()));
}

// The load alone, through the utility library's own load that Connect
// calls: Connect also saves, so this separates the two.
void load(benchmark::State& state, StoreCase& store) {
    for (auto _ : state) {
        ZEVProperties map;
        if (map.load(store.tokenPath.c_str()) != ZEV_OK) {
            state.SkipWithError("the token does not load");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * store.fileBytes.size()));
}

// The counterpart of load(): the same token file and the same byte count, read through
// previousTokenLoad(), so the two figures compare directly.
void previousLoad(benchmark::State& state, StoreCase& store) {
    for (auto _ : state) {
        if (!previousTokenLoad(store.tokenPath)) {
            state.SkipWithError("the token does not load the previous way");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * store.fileBytes.size()));
}

// Writes the bytes held in memory to plainPath, which gives update-object a baseline of the same
// size without any token logic. `flushFolder` is the only difference between the plain-save and
// plain-save-folder series.
void save(benchmark::State& state, StoreCase& store, bool flushFolder) {
    for (auto _ : state) {
        plainSave(store.plainPath, store.fileBytes, flushFolder);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * store.fileBytes.size()));
}

// The baseline for the loads, on the same file as they use. DoNotOptimize keeps the size, which
// nothing else uses, from being optimised away.
void read(benchmark::State& state, StoreCase& store) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(plainRead(store.tokenPath).size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * store.fileBytes.size()));
}

}  // namespace

// For example "store/100/load" for 100 objects; registration builds each name here, so a lookup by
// id has to use the same `what` text.
std::string tokenStoreId(int objects, const char* what) {
    return "store/" + std::to_string(objects) + "/" + what;
}

void registerTokenStoreBenchmarks(BenchSetup& setup) {
    // The lambdas run after this function has returned, so they copy pointers instead of referring
    // to locals. The setup and the elements of setup.stores must therefore stay alive and in place
    // until the benchmarks have run.
    BenchSetup* shared = &setup;
    for (StoreCase& owned : setup.stores) {
        StoreCase* store = &owned;
        int objects = store->objects;
        // UseRealTime measures by the wall clock here and in the series below: time spent waiting
        // for the disk is not CPU time and would otherwise be missing.
        benchmark::RegisterBenchmark(tokenStoreId(objects, "read-object").c_str(),
                                     guarded([=](benchmark::State& state) { readObject(state, *shared, *store); }))
            ->MinTime(kMinTime)->UseRealTime()->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(tokenStoreId(objects, "update-object").c_str(),
                                     guarded([=](benchmark::State& state) { updateObject(state, *shared, *store); }))
            ->MinTime(kMinTime)->UseRealTime()->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(tokenStoreId(objects, "plain-save").c_str(),
                                     guarded([=](benchmark::State& state) { save(state, *store, false); }))
            ->MinTime(kMinTime)->UseRealTime()->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(tokenStoreId(objects, "plain-save-folder").c_str(),
                                     guarded([=](benchmark::State& state) { save(state, *store, true); }))
            ->MinTime(kMinTime)->UseRealTime()->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(tokenStoreId(objects, "connect").c_str(),
                                     guarded([=](benchmark::State& state) { connect(state, *shared, *store); }))
            ->MinTime(kMinTime)->UseRealTime()->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(tokenStoreId(objects, "load").c_str(),
                                     guarded([=](benchmark::State& state) { load(state, *store); }))
            ->MinTime(kMinTime)->UseRealTime()->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(tokenStoreId(objects, "previous-load").c_str(),
                                     guarded([=](benchmark::State& state) { previousLoad(state, *store); }))
            ->MinTime(kMinTime)->UseRealTime()->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(tokenStoreId(objects, "plain-read").c_str(),
                                     guarded([=](benchmark::State& state) { read(state, *store); }))
            ->MinTime(kMinTime)->UseRealTime()->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace bench
