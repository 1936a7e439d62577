// Signatures per second with several signers at once: threads of one
// client, each on a session of its own; processes, each a client of its
// own (this program again, as a sign worker); and `openssl speed -multi`.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "bench/pkcs11/pkcs11_client.h"

namespace pkcs11_bench {

// What one more thread does meanwhile, on a session of its own, until told
// to stop; empty for nothing.
using Disturbance = std::function<void(Pkcs11Client&, CK_SESSION_HANDLE, const std::atomic<bool>& stop)>;

double threadRate(Pkcs11Client& client, CK_OBJECT_HANDLE key, const Bytes& input, int threads, double seconds,
                  const Disturbance& meanwhile = {});

// Each process loads the module, logs in, finds the private key by CKA_ID
// and signs; all start at once.
double processRate(const std::string& modulePath, const std::string& userPin, const Bytes& keyId, int processes,
                   double seconds);
// `openssl speed -multi N rsa2048`'s signatures per second.
double opensslRate(int processes, double seconds);

// The worker's side: `--sign-worker MODULE PIN ID-HEX MILLISECONDS`.
bool isSignWorker(int argc, char** argv);
int signWorker(int argc, char** argv);

}  // namespace pkcs11_bench

namespace pkcs11_bench {

// The two modules signing with the same RSA-2048 key, the user logged in.
struct ScalingSubjects {
    Pkcs11Client& module;
    std::string modulePath;
    CK_OBJECT_HANDLE moduleKey;
    Bytes moduleKeyId;
    Pkcs11Client& softhsm;
    std::string softhsmPath;
    CK_OBJECT_HANDLE softhsmKey;
    Bytes softhsmKeyId;
    std::string userPin;
    Bytes input;
};

// Measures 1, 2 and 4 signers (threads, processes, OpenSSL) and three
// signers with a fourth thread logging in or making keys, each `rounds`
// times, and prints the medians with every target and whether it holds.
void reportScaling(const ScalingSubjects& subjects, int rounds, double seconds);

}  // namespace pkcs11_bench
