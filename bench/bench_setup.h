// Everything the benchmarks of one run share: the driver, the peers, the
// keys imported into each, and the tokens of the store benchmarks. Made
// once, before the first round, so no round pays for it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <cryptopp/integer.h>

#include "bench/cryptopp_peer.h"
#include "bench/driver_table.h"
#include "bench/openssl_peer.h"
#include "bench/rsa_key.h"
#include "bench/softhsm_peer.h"
#include "bench/work_folder.h"

namespace bench {

inline constexpr const char* kCardReader = "bench-card";
inline constexpr const char* kKeyGenerationReader = "bench-keygen";
inline constexpr const char* kDataObjectId = "bench-data-1k";
inline constexpr std::size_t kObjectSize = 1024;

// One key, as each party holds it.
struct PrivateKeyCase {
    RsaKey key;
    std::string driverId;     // the id PutKeyPair gave; empty when the driver cannot import yet
    std::string driverError;  // why there is no driver id
    std::unique_ptr<OpenSslPrivateKey> openssl;
    std::unique_ptr<CryptoppCachedKey> cryptopp;
    CryptoPP::Integer n, e, d;  // for the plain rebuild at every call
};

// A token of `objects` objects of kObjectSize bytes, and the bytes of its
// file, which the plain-file peers write and read.
struct StoreCase {
    int objects = 0;
    std::string reader;
    std::string tokenPath;
    std::string plainPath;  // the plain peers' file, beside the token file
    std::string fileBytes;
    std::string updatedId;  // the object UpdateObject rewrites
};

struct BenchSetup {
    explicit BenchSetup(const std::vector<int>& keySizes, const std::vector<int>& tokenSizes);

    WorkFolder work;
    DriverTable driver;
    std::string pin;  // made for this run; never shown
    std::unique_ptr<SoftHsmToken> softhsm;
    std::string softhsmError;
    std::vector<std::unique_ptr<PrivateKeyCase>> keys;
    std::vector<StoreCase> stores;
    Bytes dataObject;
    bool pinSet = false;
    CK_OBJECT_HANDLE softhsmData = 0;
};

}  // namespace bench
