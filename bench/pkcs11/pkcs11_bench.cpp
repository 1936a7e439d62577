// ferrandel_pkcs11_bench: C_Sign with CKM_RSA_PKCS through the ferrandel
// module, the same private-key operation as ApplyPrivateKey through the
// driver's table, and SoftHSM2's C_Sign through the same PKCS#11 client
// code, at 2048, 3072 and 4096 bits; and C_FindObjects by CKA_ID on a token of
// 1,000 objects. Every key is the same for all three. Then the scaling
// rows (scaling.h): 1, 2 and 4 signers at once, threads and processes, the
// module, SoftHSM2 and OpenSSL.
//   --rounds N            run everything N times, interleaved (default 5);
//                         the page gives the median of the rounds.
//   --scaling-rounds N    rounds of the scaling rows (default 3)
//   --scaling-seconds S   each scaling figure's window (default 2)
//   --only-scaling        the scaling rows alone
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
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>

#include "bench/pkcs11/pkcs11_client.h"
#include "bench/pkcs11/round_samples.h"
#include "bench/pkcs11/scaling.h"
#include "ferrandel.h"
#include "host/driver_library.h"

namespace pkcs11_bench {
namespace {

constexpr int kObjects = 1000;
constexpr const char* kReader = "Virtual Smart Card Reader";
const std::string kSoPin = "87654321";
const std::string kUserPin = "246813";

// Big-endian bytes without leading zeros, so the length follows the value: 65537 becomes the three
// bytes 01 00 01, and a 2048-bit modulus takes 256. run uses the modulus length as the width of
// the signature block.
Bytes bytesOf(const CryptoPP::Integer& value) {
    Bytes out(value.MinEncodedSize());
    value.Encode(out.data(), out.size());
    return out;
}

// One RSA key in the forms that the module, the driver table and SoftHSM2 need. makeKey fills bits
// and components; run adds the rest while it stores the key in the two tokens.
struct Key {
    int bits;
    // The order is fixed: importPrivateKey and the PutKeyPair call in run pick the parts by index.
    std::vector<Bytes> components;  // n, e, d, p, q, dp, dq, qinv
    // The id that PutKeyPair writes back; its bytes are also the CKA_ID by which run finds the key
    // in the module.
    std::string cardId;
    // A handle holds only for the client that returned it, so the two are not interchangeable.
    CK_OBJECT_HANDLE moduleKey = 0, softhsmKey = 0;
    Bytes block;  // the PKCS #1 v1.5 signature block the module builds
};

Key makeKey(int bits) {
    CryptoPP::AutoSeededRandomPool random;
    CryptoPP::InvertibleRSAFunction rsa;
    rsa.Initialize(random, bits, 65537);
    Key key{bits, {bytesOf(rsa.GetModulus()), bytesOf(rsa.GetPublicExponent()), bytesOf(rsa.GetPrivateExponent()),
                   bytesOf(rsa.GetPrime1()), bytesOf(rsa.GetPrime2()), bytesOf(rsa.GetModPrime1PrivateExponent()),
                   bytesOf(rsa.GetModPrime2PrivateExponent()), bytesOf(rsa.GetMultiplicativeInverseOfPrime2ModPrime1())},
            "", 0, 0, {}};
    return key;
}

// Builds 00 01 FF..FF 00 message, width bytes in all. For the 51 bytes of digestInfo and a width
// of 256, the zero separator lands at index 204, after 202 bytes of FF. PKCS #1 v1.5 asks for at
// least eight padding bytes, so width must be message.size() + 11 or more.
Bytes signatureBlock(const Bytes& message, std::size_t width) {
    Bytes block(width, 0xff);
    block[0] = 0;
    block[1] = 1;
    block[width - message.size() - 1] = 0;
    std::copy(message.begin(), message.end(), block.end() - message.size());
    return block;
}

// Loads the driver library and connects one card, whose handle the table calls in run take as
// their first argument. The constructor throws when the connect fails, so an existing Driver has a
// connected card.
class Driver {
public:
    explicit Driver(const std::string& path) : library_(path) {
        if (library_.get<SLOT_CONNECT>()(kReader, &card_) != VSC_OK) {
            throw std::runtime_error("Connect failed");
        }
    }
    // The cast is unchecked: Function must be the type that belongs to the slot index, as in
    // slot<ChangePINFunction>(SLOT_CHANGE_PIN).
    template <typename Function>
    Function slot(int index) const {
        return reinterpret_cast<Function>(library_.slot(index));
    }
    CardHandle card() const { return card_; }

private:
    host::DriverLibrary library_;
    CardHandle card_ = nullptr;
};

// The token the module sees: 1,000 data objects, written through the
// utility library as the driver saves them (a thousand AddObject calls
// would cost a thousand seconds of id waits), then two keys and the PIN
// through the table.
void writeObjects(const std::string& tokenPath) {
    ZEVProperties map;
    map.putProperty("__reader__", tokenPath.c_str());
    for (int index = 0; index < kObjects; ++index) {
        char id[32];
        // Index 500 gives bench-object-0500, the id that run searches for later.
        std::snprintf(id, sizeof id, "bench-object-%04d", index);
        // The cast wraps at 256, so objects 0 and 256 hold the same value; their ids keep them
        // apart.
        std::vector<unsigned char> value(64, static_cast<unsigned char>(index));
        ZEVByteArray bytes(value.data(), value.size());
        map.putProperty(id, bytes.toHexString());
    }
    if (map.save(tokenPath.c_str(), "") != ZEV_OK) {
        throw std::runtime_error("cannot write the token file");
    }
}

std::map<std::string, std::vector<double>>& samples = roundSamples();

int run(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    int rounds = 5, scalingRounds = 3;
    double scalingSeconds = 2;
    bool onlyScaling = false;
    // benchmark::Initialize has already taken its own flags out of argv. An option that lacks its
    // value at the end of the line is passed over and the default stays.
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--rounds") == 0 && index + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++index]));
        } else if (std::strcmp(argv[index], "--scaling-rounds") == 0 && index + 1 < argc) {
            scalingRounds = std::max(1, std::atoi(argv[++index]));
        } else if (std::strcmp(argv[index], "--scaling-seconds") == 0 && index + 1 < argc) {
            // Text that is no number reads as 0 and becomes the minimum window of 0.2 s.
            scalingSeconds = std::max(0.2, std::atof(argv[++index]));
        } else if (std::strcmp(argv[index], "--only-scaling") == 0) {
            onlyScaling = true;
        }
    }
    char folderTemplate[] = "/tmp/ferrandel-pkcs11-bench.XXXXXX";
    std::string work = mkdtemp(folderTemplate);
    std::string data = work + "/data";
    ::mkdir(data.c_str(), 0700);
    std::FILE* registry = std::fopen((work + "/registry.ini").c_str(), "w");
    std::fclose(registry);
    std::FILE* softhsmConf = std::fopen((work + "/softhsm2.conf").c_str(), "w");
    ::mkdir((work + "/softhsm").c_str(), 0700);
    std::fprintf(softhsmConf, "directories.tokendir = %s/softhsm\nobjectstore.backend = file\nlog.level = ERROR\n",
                 work.c_str());
    std::fclose(softhsmConf);
    // Set before the driver and the modules are loaded, since they run inside this process and may
    // read their settings as they start.
    setenv("FERRANDEL_DATA_DIR", data.c_str(), 1);
    setenv("ZEV_REGISTRY_FILE", (work + "/registry.ini").c_str(), 1);
    setenv("FERRANDEL_DRIVER", FERRANDEL_LIBRARY_PATH, 1);
    setenv("SOFTHSM2_CONF", (work + "/softhsm2.conf").c_str(), 1);

    // Not resized after this: the benchmark lambdas keep references to the elements, which a
    // reallocation would leave dangling.
    std::vector<Key> keys = {makeKey(2048), makeKey(3072), makeKey(4096)};
    // Comes before the driver adds the PIN and the keys, because the map saved here holds neither.
    writeObjects(data + "/" + kReader + ".bin");
    Driver driver(FERRANDEL_LIBRARY_PATH);
    driver.slot<ChangePINFunction>(SLOT_CHANGE_PIN)(driver.card(), VSC_KIND_PIN, kUserPin.c_str());
    for (Key& key : keys) {
        char id[VSC_ID_BUFFER_SIZE + 8] = {};
        auto array = [](const Bytes& value) { return ZEVByteArray(value.data(), value.size()); };
        // components start with n, e, d, so the indices 0, 2, 1 pass the modulus, the private
        // exponent and the public exponent.
        if (driver.slot<PutKeyPairFunction>(SLOT_PUT_KEY_PAIR)(driver.card(), array(key.components[0]),
                                                              array(key.components[2]), array(key.components[1]),
                                                              id) != VSC_OK) {
            throw std::runtime_error("PutKeyPair failed");
        }
        key.cardId = id;
        // The block is as wide as the modulus: 256, 384 or 512 bytes.
        key.block = signatureBlock(digestInfo(), key.components[0].size());
    }

    Pkcs11Client module(FERRANDEL_PKCS11_MODULE);
    // This token already has its PIN and keys from the driver, so a login is enough; the SoftHSM2
    // token does not exist yet and needs initializeToken.
    module.openUserSession(kUserPin);
    Pkcs11Client softhsm(FERRANDEL_SOFTHSM_MODULE);
    softhsm.initializeToken(kSoPin, kUserPin, "bench peer");
    for (Key& key : keys) {
        key.moduleKey = module.findById(CKO_PRIVATE_KEY, Bytes(key.cardId.begin(), key.cardId.end()));
        // The second byte is 2, 3 or 4 for the three key sizes, which keeps the ids unique, as
        // findById demands.
        Bytes peerId = {'k', static_cast<unsigned char>(key.bits / 1024)};
        softhsm.importPrivateKey(key.components, peerId);
        key.softhsmKey = softhsm.findById(CKO_PRIVATE_KEY, peerId);
        // PKCS #1 v1.5 signing uses no randomness, so the same key and input must give the same
        // bytes on both sides. A mismatch would mean that the two timings are not of the same
        // operation.
        if (module.sign(key.moduleKey, digestInfo()) != softhsm.sign(key.softhsmKey, digestInfo())) {
            throw std::runtime_error("the module and SoftHSM2 sign differently");
        }
    }
    Bytes searched = {'b', 'e', 'n', 'c', 'h', '-', 'o', 'b', 'j', 'e', 'c', 't', '-', '0', '5', '0', '0'};
    // Settled before the timing, so the find row cannot measure a search without a match.
    if (module.countById(searched) != 1) {
        throw std::runtime_error("the module does not find the object by CKA_ID");
    }

    Bytes input = digestInfo();
    for (Key& key : keys) {
        std::string bits = std::to_string(key.bits);
        // An iteration covers C_SignInit, C_Sign and the result buffer. The softhsm2 row goes
        // through the same method, so the client's own cost is in both.
        benchmark::RegisterBenchmark(("sign/" + bits + "/module").c_str(), [&module, &key, &input](benchmark::State& state) {
            for (auto _ : state) {
                benchmark::DoNotOptimize(module.sign(key.moduleKey, input));
            }
        })->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("sign/" + bits + "/driver-table").c_str(), [&driver, &key](benchmark::State& state) {
            // The function pointer and the padded block are prepared outside the loop, which
            // leaves the private-key call and its output array in the timing.
            auto apply = driver.slot<ApplyPrivateKeyFunction>(SLOT_APPLY_PRIVATE_KEY);
            ZEVByteArray block(key.block.data(), key.block.size());
            for (auto _ : state) {
                ZEVByteArray output;
                if (apply(driver.card(), key.cardId.c_str(), 0, block, output) != VSC_OK) {
                    state.SkipWithError("ApplyPrivateKey failed");
                }
            }
        })->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("sign/" + bits + "/softhsm2").c_str(), [&softhsm, &key, &input](benchmark::State& state) {
            for (auto _ : state) {
                benchmark::DoNotOptimize(softhsm.sign(key.softhsmKey, input));
            }
        })->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("find-by-id/1000/module", [&module, &searched](benchmark::State& state) {
        for (auto _ : state) {
            benchmark::DoNotOptimize(module.countById(searched));
        }
    })->Unit(benchmark::kMicrosecond);

    Collector collector;
    // With --only-scaling no round runs, so the loop over samples below has nothing to print.
    for (int round = 0; round < (onlyScaling ? 0 : rounds); ++round) {
        std::fprintf(stderr, "round %d of %d\n", round + 1, rounds);
        benchmark::RunSpecifiedBenchmarks(&collector);
    }
    // On a shared machine a round's figure moves with the load of the
    // others; the fastest round shows the cost itself, the median the spread.
    if (!onlyScaling) {
        std::printf("\n%d rounds, microseconds per call:   median    fastest\n", rounds);
    }
    for (const auto& [name, values] : samples) {
        std::printf("  %-28s %10.1f %10.1f\n", name.c_str(), median(values), fastest(values));
    }
    for (const char* bits : {"2048", "3072", "4096"}) {
        if (onlyScaling) {
            break;
        }
        // The sign rows are registered without UseRealTime, so their names carry no suffix here.
        const auto& viaModule = samples[std::string("sign/") + bits + "/module"];
        const auto& viaTable = samples[std::string("sign/") + bits + "/driver-table"];
        const auto& peer = samples[std::string("sign/") + bits + "/softhsm2"];
        // A module median of 1,050 microseconds against 1,000 for the table prints 1.050: the
        // module adds 5 % to the bare operation.
        std::printf("  %s bits, median: module / driver table %.3f, module / SoftHSM2 %.3f\n", bits,
                    median(viaModule) / median(viaTable), median(viaModule) / median(peer));
        std::printf("  %s bits, fastest: module / driver table %.3f, module / SoftHSM2 %.3f\n", bits,
                    fastest(viaModule) / fastest(viaTable), fastest(viaModule) / fastest(peer));
    }
    Key& scaled = keys.front();  // RSA-2048
    // Module paths, ids and PIN go along with the handles: a handle means something only in the
    // process that obtained it, while a CKA_ID finds the key from any login. Bytes{'k', 2} must
    // equal the peerId given to the 2048-bit key above.
    reportScaling(ScalingSubjects{module, FERRANDEL_PKCS11_MODULE, scaled.moduleKey,
                                  Bytes(scaled.cardId.begin(), scaled.cardId.end()), softhsm, FERRANDEL_SOFTHSM_MODULE,
                                  scaled.softhsmKey, Bytes{'k', 2}, kUserPin, input},
                  scalingRounds, scalingSeconds);
    benchmark::Shutdown();
    std::filesystem::remove_all(work);
    return 0;
}

}  // namespace
}  // namespace pkcs11_bench

int main(int argc, char** argv) {
    try {
        // Tested first, so that a start as a signing worker does not make keys and tokens and run
        // the whole benchmark.
        if (pkcs11_bench::isSignWorker(argc, argv)) {
            return pkcs11_bench::signWorker(argc, argv);
        }
        return pkcs11_bench::run(argc, argv);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "ferrandel_pkcs11_bench: %s\n", failure.what());
        return 1;
    }
}
