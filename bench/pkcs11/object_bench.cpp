// ferrandel_pkcs11_object_bench: the module's token objects, beside
// SoftHSM2 and the whole-file save in one run.
//   create/10/module, create/10/softhsm2   C_CreateObject of a 1 KiB data
//                                           object on a token of 10 objects
//   create/N/module, create/N/file-save     the same on a token of N objects,
//                                           and one write, flush and rename
//                                           of that token file (N = 1,000
//                                           and 100,000)
//   list/N/module                           every object listed after
//                                           another program changed the
//                                           file (N = 10,000 and 100,000)
//   --rounds N   run everything N times, interleaved (default 3); the page
//                gives the median and the fastest of the rounds.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/pkcs11/pkcs11_client.h"
#include "bench/pkcs11/round_samples.h"
#include "zev2.h"

namespace pkcs11_bench {
namespace {

// Also names the token file: run joins the data folder, this name and .bin.
constexpr const char* kReader = "Virtual Smart Card Reader";
const std::string kSoPin = "87654321";
const std::string kUserPin = "246813";

std::map<std::string, std::vector<double>>& samples = roundSamples();

// Makes the token file hold exactly `count` data objects beside its PIN,
// PUK and path, as the driver saves them.
void fillToken(const std::string& path, int count) {
    // held keeps the old file's contents while map starts empty, so only the three entries below
    // are carried over and the objects of an earlier benchmark vanish. The file must exist
    // already, which is why run initialises the token before any benchmark calls this.
    ZEVProperties held, map;
    if (held.load(path.c_str()) != ZEV_OK) {
        throw std::runtime_error("cannot read the token file");
    }
    for (const char* key : {"__reader__", "__pin__", "__puk__"}) {
        map.putProperty(key, held.getProperty(key, ""));
    }
    std::vector<unsigned char> value(64, 7);
    ZEVByteArray bytes(value.data(), value.size());
    const char* hex = bytes.toHexString();
    for (int index = 0; index < count; ++index) {
        char id[32];
        // Zero padding keeps the ids distinct and equally long: index 42 gives bench-000042, and
        // the largest used here, 99999, gives bench-099999.
        std::snprintf(id, sizeof id, "bench-%06d", index);
        map.putProperty(id, hex);
    }
    if (map.save(path.c_str(), "") != ZEV_OK) {
        throw std::runtime_error("cannot write the token file");
    }
}

// Makes the object whose creation is timed and returns its handle, so that the caller can destroy
// it. CKA_TOKEN set to true makes it a token object, which the token stores; a session object
// would vanish with its session.
CK_OBJECT_HANDLE createData(Pkcs11Client& client, CK_SESSION_HANDLE session) {
    // Static, so the buffer is built once and not inside the timing of each create.
    static std::vector<unsigned char> value(1024, 0x5a);
    CK_OBJECT_CLASS dataClass = CKO_DATA;
    CK_BBOOL yes = CK_TRUE;
    char label[] = "bench data";
    CK_ATTRIBUTE data[] = {{CKA_CLASS, &dataClass, sizeof dataClass},
                           {CKA_TOKEN, &yes, 1},
                           {CKA_LABEL, label, sizeof label - 1},
                           {CKA_VALUE, value.data(), value.size()}};
    CK_OBJECT_HANDLE made = 0;
    client.check(client.functions().C_CreateObject(session, data, 4, &made), "C_CreateObject");
    return made;
}

CK_SESSION_HANDLE userSession(Pkcs11Client& client) {
    CK_FUNCTION_LIST& f = client.functions();
    CK_SESSION_HANDLE session = 0;
    client.check(f.C_OpenSession(0, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session), "C_OpenSession");
    CK_RV login = f.C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(kUserPin.data())),
                            kUserPin.size());
    // Login state belongs to the application and the token, not to one session. initializeToken
    // has already logged the user in on a session of its own, so this answer is accepted and the
    // new session shares that login.
    if (login != CKR_USER_ALREADY_LOGGED_IN) {
        client.check(login, "C_Login");
    }
    return session;
}

// One create per iteration; the object goes again outside the timing, so
// the token keeps its size.
void timeCreates(benchmark::State& state, Pkcs11Client& client, CK_SESSION_HANDLE session) {
    for (auto _ : state) {
        CK_OBJECT_HANDLE made = createData(client, session);
        state.PauseTiming();
        client.check(client.functions().C_DestroyObject(session, made), "C_DestroyObject");
        state.ResumeTiming();
    }
}

// Searches with an empty template, which matches all objects the session may see, and adds up the
// handles until a call returns none. With full batches, 10,000 objects take 39 calls of 256, one
// of 16 and an empty one, 41 in all.
CK_ULONG listAll(Pkcs11Client& client, CK_SESSION_HANDLE session) {
    CK_FUNCTION_LIST& f = client.functions();
    client.check(f.C_FindObjectsInit(session, nullptr, 0), "C_FindObjectsInit");
    CK_OBJECT_HANDLE batch[256];
    CK_ULONG count = 0, total = 0;
    do {
        client.check(f.C_FindObjects(session, batch, 256, &count), "C_FindObjects");
        total += count;
    } while (count != 0);
    // A session holds one object search at a time, so the next C_FindObjectsInit would fail
    // without this.
    client.check(f.C_FindObjectsFinal(session), "C_FindObjectsFinal");
    return total;
}

// As another program's save would: the file's time changes.
void touch(const std::string& path) {
    // UTIME_NOW stands in the nanosecond field, and the seconds beside it are then ignored. Access
    // and modification time both move while the contents stay.
    timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Builds a folder under /tmp with the settings for both modules and returns its path, which run
// deletes at the end. The environment must be complete before a Pkcs11Client is constructed,
// because that loads and initialises a module in this process.
std::string setUp() {
    char folderTemplate[] = "/tmp/ferrandel-object-bench.XXXXXX";
    std::string work = mkdtemp(folderTemplate);
    std::FILE* registry = std::fopen((work + "/registry.ini").c_str(), "w");
    std::fclose(registry);
    std::FILE* softhsmConf = std::fopen((work + "/softhsm2.conf").c_str(), "w");
    ::mkdir((work + "/softhsm").c_str(), 0700);
    std::fprintf(softhsmConf, "directories.tokendir = %s/softhsm\nobjectstore.backend = file\nlog.level = ERROR\n",
                 work.c_str());
    std::fclose(softhsmConf);
    setenv("ZEV_REGISTRY_FILE", (work + "/registry.ini").c_str(), 1);
    setenv("FERRANDEL_DRIVER", FERRANDEL_LIBRARY_PATH, 1);
    setenv("SOFTHSM2_CONF", (work + "/softhsm2.conf").c_str(), 1);
    return work;
}

void printRatio(const char* what, const std::string& numerator, const std::string& denominator, double target) {
    // Google Benchmark appends /real_time to the name of a benchmark registered with UseRealTime,
    // so the lookup needs the suffix too.
    const auto& top = samples[numerator + "/real_time"];
    const auto& bottom = samples[denominator + "/real_time"];
    // A median of 1.2 ms over one of 1.0 ms gives 1.200, which misses a target of 1.0 and meets
    // one of 1.3. The ratio of the fastest rounds is printed but does not decide.
    double byMedian = median(top) / median(bottom);
    double byFastest = fastest(top) / fastest(bottom);
    std::printf("  %-44s median %.3f, fastest %.3f (target <= %.2f, by the median: %s)\n", what, byMedian, byFastest, target,
                byMedian <= target ? "holds" : "does not hold");
}

int run(int argc, char** argv) {
    // Takes the library's own flags out of argv, so the loop below meets only what is left.
    benchmark::Initialize(&argc, argv);
    int rounds = 3;
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--rounds") == 0 && index + 1 < argc) {
            // atoi gives 0 for text that is no number, and max turns that into one round.
            rounds = std::max(1, std::atoi(argv[++index]));
        }
    }
    std::string work = setUp();
    Pkcs11Client softhsm(FERRANDEL_SOFTHSM_MODULE);
    softhsm.initializeToken(kSoPin, kUserPin, "bench peer");
    CK_SESSION_HANDLE peerSession = userSession(softhsm);
    // Ten objects, as fillToken puts on the token for create/10/module.
    for (int index = 0; index < 10; ++index) {
        createData(softhsm, peerSession);
    }

    // One token, grown from benchmark to benchmark: the module is loaded
    // once per process.
    std::string data = work + "/data";
    ::mkdir(data.c_str(), 0700);
    setenv("FERRANDEL_DATA_DIR", data.c_str(), 1);
    const std::string path = data + "/" + kReader + ".bin";
    Pkcs11Client module(FERRANDEL_PKCS11_MODULE);
    module.initializeToken(kSoPin, kUserPin, "");
    CK_SESSION_HANDLE session = userSession(module);
    // 10 gets a create row, 1,000 create and file-save, 10,000 only list, and 100,000 all three.
    for (int count : {10, 1000, 10000, 100000}) {
        std::string size = std::to_string(count);
        if (count != 10000) {
            // count is captured by value because the loop variable is gone by the time
            // RunSpecifiedBenchmarks calls the lambda; path, module and session are locals of run
            // and outlive the rounds. The library may call the lambda several times while it
            // settles the number of iterations, and each call refills the token before the timed
            // loop begins.
            benchmark::RegisterBenchmark(("create/" + size + "/module").c_str(), [&, count](benchmark::State& state) {
                fillToken(path, count);
                listAll(module, session);  // the module reads the new token untimed
                timeCreates(state, module, session);
            })->Unit(benchmark::kMillisecond)->UseRealTime();
        }
        if (count == 1000 || count == 100000) {
            benchmark::RegisterBenchmark(("create/" + size + "/file-save").c_str(), [&, count](benchmark::State& state) {
                fillToken(path, count);
                ZEVProperties map;
                // Loaded once ahead of the loop, so the iterations time the save alone.
                map.load(path.c_str());
                for (auto _ : state) {
                    if (map.save(path.c_str(), "") != ZEV_OK) {
                        state.SkipWithError("save failed");
                    }
                }
            })->Unit(benchmark::kMillisecond)->UseRealTime();
        }
        if (count >= 10000) {
            benchmark::RegisterBenchmark(("list/" + size + "/module").c_str(), [&, count](benchmark::State& state) {
                fillToken(path, count);
                listAll(module, session);
                for (auto _ : state) {
                    state.PauseTiming();
                    // Done with the clock paused, so an iteration times one full listing that
                    // follows a change of the file.
                    touch(path);
                    state.ResumeTiming();
                    // More handles than count are accepted; fewer would mean the time belongs to a
                    // shorter list.
                    if (listAll(module, session) < static_cast<CK_ULONG>(count)) {
                        state.SkipWithError("objects missing from the listing");
                    }
                }
            })->Unit(benchmark::kMillisecond)->UseRealTime();
        }
    }
    // No refill here: the ten objects made above stay, since timeCreates destroys what it creates.
    benchmark::RegisterBenchmark("create/10/softhsm2", [&](benchmark::State& state) {
        timeCreates(state, softhsm, peerSession);
    })->Unit(benchmark::kMillisecond)->UseRealTime();

    Collector collector;
    // Each pass runs the whole set, so a slow spell of the machine spreads over several rows
    // instead of falling on all repeats of one.
    for (int round = 0; round < rounds; ++round) {
        std::fprintf(stderr, "round %d of %d\n", round + 1, rounds);
        benchmark::RunSpecifiedBenchmarks(&collector);
    }
    std::printf("\n%d rounds, milliseconds per call:   median    fastest\n", rounds);
    for (const auto& [name, values] : samples) {
        std::printf("  %-28s %10.3f %10.3f\n", name.c_str(), median(values), fastest(values));
    }
    printRatio("create, 10 objects: module / SoftHSM2", "create/10/module", "create/10/softhsm2", 1.0);
    printRatio("create, 1,000 objects: module / file save", "create/1000/module", "create/1000/file-save", 1.3);
    printRatio("create, 100,000 objects: module / file save", "create/100000/module", "create/100000/file-save", 1.3);
    // With ten times the objects, a listing of linear cost gives a ratio of 10; the target of 12
    // leaves a fifth on top.
    printRatio("list all, 100,000 / 10,000 objects", "list/100000/module", "list/10000/module", 12.0);
    benchmark::Shutdown();
    std::filesystem::remove_all(work);
    return 0;
}

}  // namespace
}  // namespace pkcs11_bench

int main(int argc, char** argv) {
    try {
        return pkcs11_bench::run(argc, argv);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "ferrandel_pkcs11_object_bench: %s\n", failure.what());
        return 1;
    }
}
