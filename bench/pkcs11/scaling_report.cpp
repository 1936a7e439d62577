// The scaling rows of the module's benchmark and their targets: four
// signers at least 3.5 times one, the module at least 1.2 times SoftHSM2 at
// each count, and three signers slowed by at most 10 % while a fourth thread
// logs in or makes keys.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/pkcs11/scaling.h"

namespace pkcs11_bench {
namespace {

// printRow and printTargets read the entries 1, 2 and 4 by number with at(), which throws on a
// missing one, so these counts and those functions have to change together.
constexpr int kCounts[] = {1, 2, 4};

// For an even number of rounds this is the upper middle value: {10, 20} gives 20.
double middle(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

const char* verdict(bool holds) {
    return holds ? "holds" : "MISSES";
}

// Verifies the PIN again and again with an operation open, as a client that
// asks for it before a signature: a PBKDF2 in the driver each time.
Disturbance loggingIn(const ScalingSubjects& subjects) {
    return [&subjects](Pkcs11Client& client, CK_SESSION_HANDLE session, const std::atomic<bool>& stop) {
        CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
        // CKU_CONTEXT_SPECIFIC is meant for a session with an operation under way, so the
        // signature is started before the loop. It is never completed here, and the same operation
        // serves each login. The key handle belongs to `subjects.module`, so this disturbance fits
        // only that client.
        client.check(client.functions().C_SignInit(session, &mechanism, subjects.moduleKey), "C_SignInit");
        // C_Login takes a pointer to non-const characters, hence the cast; the length goes
        // separately, so no terminator is needed.
        auto* pin = reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(subjects.userPin.data()));
        while (!stop) {
            client.check(client.functions().C_Login(session, CKU_CONTEXT_SPECIFIC, pin, subjects.userPin.size()),
                         "C_Login (context)");
        }
    };
}

void generateKey(Pkcs11Client& client, CK_SESSION_HANDLE session) {
    CK_MECHANISM mechanism{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    CK_ULONG bits = 2048;
    CK_BBOOL yes = CK_TRUE;
    char id[] = "scaling";
    // The length 7 covers the letters of "scaling" without the closing NUL. CKA_TOKEN makes both
    // halves token objects, which outlive the session, and every pair carries the same CKA_ID.
    CK_ATTRIBUTE publicTemplate[] = {{CKA_MODULUS_BITS, &bits, sizeof bits}, {CKA_TOKEN, &yes, 1}, {CKA_ID, id, 7}};
    CK_ATTRIBUTE privateTemplate[] = {{CKA_TOKEN, &yes, 1}, {CKA_ID, id, 7}};
    CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
    client.check(client.functions().C_GenerateKeyPair(session, &mechanism, publicTemplate, 3, privateTemplate, 2,
                                                      &publicKey, &privateKey),
                 "C_GenerateKeyPair");
}

Disturbance makingKeys() {
    return [](Pkcs11Client& client, CK_SESSION_HANDLE session, const std::atomic<bool>& stop) {
        // `stop` is looked at only between keys, so threadRate may wait for a last generation
        // after the signers are done; that wait is outside its measured time.
        while (!stop) {
            generateKey(client, session);
        }
    };
}

using Row = std::map<int, double>;  // signers -> signatures per second

// The last column is the gain from one signer to four: 1000 and 3600 print as 3.60x.
void printRow(const char* name, const Row& row) {
    std::printf("  %-34s %9.0f %9.0f %9.0f   %5.2fx\n", name, row.at(1), row.at(2), row.at(4), row.at(4) / row.at(1));
}

void printTargets(const char* kind, const Row& module, const Row& softhsm) {
    double speedUp = module.at(4) / module.at(1);
    // The verdict uses the unrounded ratio, so 3.496 prints as 3.50 and still MISSES.
    std::printf("  %s: 4 at once / one = %.2f (target >= 3.5): %s\n", kind, speedUp, verdict(speedUp >= 3.5));
    for (int count : kCounts) {
        double ratio = module.at(count) / softhsm.at(count);
        std::printf("  %s: module / SoftHSM2 at %d = %.2f (target >= 1.2): %s\n", kind, count, ratio,
                    verdict(ratio >= 1.2));
    }
}

}  // namespace

// Runs every measurement once in each round, reduces each series to its middle value, then prints
// the table, the targets and the two disturbed cases. `rounds` must be at least 1: with none, the
// rows stay empty and printRow's at() throws.
void reportScaling(const ScalingSubjects& s, int rounds, double seconds) {
    // Label, then signer count, then one rate per round. The labels are repeated as literals
    // further down, and a misspelt one would make an empty row instead of failing to compile.
    std::map<std::string, std::map<int, std::vector<double>>> runs;
    std::vector<double> alone, withLogin, withKeys;
    for (int round = 0; round < rounds; ++round) {
        // Progress goes to stderr, so standard output carries only the results.
        std::fprintf(stderr, "scaling round %d of %d\n", round + 1, rounds);
        for (int count : kCounts) {
            runs["threads, module"][count].push_back(threadRate(s.module, s.moduleKey, s.input, count, seconds));
            runs["threads, SoftHSM2"][count].push_back(threadRate(s.softhsm, s.softhsmKey, s.input, count, seconds));
            runs["processes, module"][count].push_back(
                processRate(s.modulePath, s.userPin, s.moduleKeyId, count, seconds));
            runs["processes, SoftHSM2"][count].push_back(
                processRate(s.softhsmPath, s.userPin, s.softhsmKeyId, count, seconds));
            runs["openssl speed -multi N rsa2048"][count].push_back(opensslRate(count, seconds));
        }
        // Three undisturbed signers are the base for the two runs that follow. They are measured
        // in the same round, so a slow spell of the machine is likelier to touch all three series
        // than one.
        alone.push_back(threadRate(s.module, s.moduleKey, s.input, 3, seconds));
        // loggingIn keeps a reference to `s`, which is valid because threadRate joins the
        // disturbing thread before it returns.
        withLogin.push_back(threadRate(s.module, s.moduleKey, s.input, 3, seconds, loggingIn(s)));
        withKeys.push_back(threadRate(s.module, s.moduleKey, s.input, 3, seconds, makingKeys()));
    }
    std::map<std::string, Row> rows;
    for (const auto& [name, byCount] : runs) {
        for (const auto& [count, values] : byCount) {
            rows[name][count] = middle(values);
        }
    }
    std::printf("\nRSA-2048 CKM_RSA_PKCS signatures per second, median of %d rounds of %.1f s:\n", rounds, seconds);
    std::printf("  %-34s %9s %9s %9s   %s\n", "signers at once", "1", "2", "4", "4 / 1");
    for (const char* name : {"threads, module", "threads, SoftHSM2", "processes, module", "processes, SoftHSM2",
                             "openssl speed -multi N rsa2048"}) {
        printRow(name, rows[name]);
    }
    printTargets("threads", rows["threads, module"], rows["threads, SoftHSM2"]);
    printTargets("processes", rows["processes, module"], rows["processes, SoftHSM2"]);
    for (int count : kCounts) {
        std::printf("  module / OpenSSL at %d: threads %.2f, processes %.2f\n", count,
                    rows["threads, module"][count] / rows["openssl speed -multi N rsa2048"][count],
                    rows["processes, module"][count] / rows["openssl speed -multi N rsa2048"][count]);
    }
    double base = middle(alone);
    // The pairs hold pointers, so the sample vectors are not copied into the list.
    for (const auto& [what, values] : {std::pair{"logging in", &withLogin}, std::pair{"making 2048-bit keys", &withKeys}}) {
        // With 9000/s alone and 8400/s disturbed the drop is 1 - 0.933, or 6.7 %, which holds. A
        // disturbed run that comes out faster gives a negative drop and holds as well.
        double drop = 1 - middle(*values) / base;
        std::printf("  three signing, a fourth %s: %.0f/s against %.0f/s alone, a drop of %.1f %% (target <= 10 %%): %s\n",
                    what, middle(*values), base, drop * 100, verdict(drop <= 0.10));
    }
}

}  // namespace pkcs11_bench
