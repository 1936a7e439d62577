// A key the driver keeps prepared between private-key operations: once its
// card objects change, in this process or another, or go, the next
// operation works with what the token holds then, never with the key kept.
#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <openssl/bn.h>
#include <openssl/rand.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/card_rsa.h"

namespace {

using namespace testing_support;

// The DER INTEGER of an unsigned value below 2^(8 * 65535), as the driver
// stores d.
Bytes derIntegerOf(const Bytes& value) {
    Bytes content = minimal(value);
    // A DER INTEGER is signed, so a value whose top bit is set needs a 00 in front or it would
    // read as negative. This may add a byte, and the length must therefore be taken afterwards.
    if (content.front() & 0x80) content.insert(content.begin(), 0x00);
    Bytes der{0x02};
    // Lengths below 80 hex take one byte; longer ones take 81 or 82 first, for one or two length
    // bytes. The low byte is pushed below in every case: 257 bytes of content give 02 82 01 01.
    if (content.size() >= 0x80) {
        der.push_back(content.size() > 0xFF ? 0x82 : 0x81);
        if (content.size() > 0xFF) der.push_back(static_cast<unsigned char>(content.size() >> 8));
    }
    der.push_back(static_cast<unsigned char>(content.size()));
    der.insert(der.end(), content.begin(), content.end());
    return der;
}

// d + lcm(p - 1, q - 1): another private exponent of the same key.
Bytes nextPrivateExponent(const ReferenceKey& key) {
    auto bn = [](const Bytes& bytes) { return BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr); };
    BN_CTX* context = BN_CTX_new();
    BIGNUM *p = bn(key.prime1), *q = bn(key.prime2), *d = bn(key.privateExponent);
    BIGNUM *product = BN_new(), *divisor = BN_new(), *lcm = BN_new();
    // Now p and q hold p - 1 and q - 1, and the lcm is their product divided by their gcd. With
    // primes 11 and 3 that is 20 / 2 = 10, so d = 7 becomes 17, and 4 to either power is 16 modulo
    // 33.
    BN_sub_word(p, 1);
    BN_sub_word(q, 1);
    BN_mul(product, p, q, context);
    BN_gcd(divisor, p, q, context);
    BN_div(lcm, nullptr, product, divisor, context);
    BN_add(d, d, lcm);
    // Sized after the addition, because the sum can be a byte longer than d was. BN_bn2bin writes
    // exactly this many bytes, with no leading zero.
    Bytes next(static_cast<std::size_t>(BN_num_bytes(d)));
    BN_bn2bin(d, next.data());
    for (BIGNUM* number : {p, q, d, product, divisor, lcm}) BN_free(number);
    BN_CTX_free(context);
    return next;
}

// The two card objects of one key in their stored form: the public key goes under the id, the
// private exponent under "p" plus the id.
struct KeyObjects {
    Bytes publicKey, privateExponent;
};

// Two keys on one card, their objects, and an input below both moduli.
class KeptKey : public ::testing::Test {
protected:
    // Runs once for the whole suite, so the tests share the card and the two keys. They stay apart
    // by using ids of their own; a new test needs ids that no other one uses.
    static void SetUpTestSuite() {
        card_ = DriverHost::instance().connectFresh("KeptKey");
        first_ = new ReferenceKey(ReferenceKey::generate(2048));
        second_ = new ReferenceKey(ReferenceKey::generate(2048));
        // Both moduli are 2048 bits long, so an input one byte shorter is below either, and the
        // same input can be used with both keys.
        input_ = Bytes(first_->modulusLength() - 1);
        RAND_bytes(input_.data(), static_cast<int>(input_.size()));
    }
    static void TearDownTestSuite() {
        delete first_;
        delete second_;
    }

    static KeyObjects objectsOf(const ReferenceKey& key) {
        return {publicKeyObjectOf(key.key.get()), derIntegerOf(key.privateExponent)};
    }
    // Two separate updates, public key first. An operation running between them can meet the new
    // modulus with the old exponent, which the thread test has to allow for.
    static void store(const std::string& id, const KeyObjects& objects) {
        updateObject(card_, id, objects.publicKey);
        updateObject(card_, "p" + id, objects.privateExponent);
    }
    // What the key must give for the shared input, computed without the driver. Different results
    // for the two keys are how the tests tell which one was used.
    static std::string resultOf(const ReferenceKey& key) {
        return toHex(modularPower(input_, key.privateExponent, key.modulus));
    }
    static Applied apply(const std::string& id) { return applyKey(card_, id, 0, input_); }

    static CardHandle card_;
    static ReferenceKey* first_;
    static ReferenceKey* second_;
    static Bytes input_;
};

CardHandle KeptKey::card_ = nullptr;
ReferenceKey* KeptKey::first_ = nullptr;
ReferenceKey* KeptKey::second_ = nullptr;
Bytes KeptKey::input_;

// Each row stores the first key under a fresh id, uses it, changes its objects and uses it again.
// A driver that went on with the prepared key would still give the first result, where most rows
// expect a failure or the second key's result.
TEST_F(KeptKey, AChangedOrDeletedKeyIsNeverTheKeptOne) {
    const KeyObjects first = objectsOf(*first_);
    const KeyObjects second = objectsOf(*second_);
    Bytes wrongExponent = first.privateExponent;
    wrongExponent.back() ^= 0x02;  // still odd, no longer d
    const DriverHost& driver = DriverHost::instance();
    // The change receives the id of its row. The row with another exponent of the same key expects
    // success with an unchanged result: its object differs, yet it is just as valid.
    struct Case {
        std::string what;
        std::function<void(const std::string& id)> change;
        const ReferenceKey* expected;  // null: the operation fails
    } cases[] = {
        {"both objects now another key's", [&](const std::string& id) { store(id, second); }, second_},
        {"another key's public key object", [&](const std::string& id) { updateObject(card_, id, second.publicKey); },
         nullptr},
        {"a private exponent that does not belong",
         [&](const std::string& id) { updateObject(card_, "p" + id, wrongExponent); }, nullptr},
        {"another private exponent of the same key",
         [&](const std::string& id) { updateObject(card_, "p" + id, derIntegerOf(nextPrivateExponent(*first_))); },
         first_},
        {"the private exponent deleted",
         [&](const std::string& id) { driver.deleteObject()(card_, ("p" + id).c_str()); }, nullptr},
        {"the public key object deleted", [&](const std::string& id) { driver.deleteObject()(card_, id.c_str()); },
         nullptr},
    };
    int number = 0;
    for (const Case& c : cases) {
        const std::string id = "kept" + std::to_string(number++);
        store(id, first);
        // This call is what makes the driver prepare the key. Without it the call after the change
        // would be the first use, and the test would say nothing about a kept key.
        ASSERT_EQ(resultOf(*first_), toHex(apply(id).output)) << c.what;
        c.change(id);
        Applied after = apply(id);
        if (c.expected == nullptr) {
            EXPECT_EQ(VSC_E_FAILED, after.status) << c.what;
        } else {
            EXPECT_EQ(VSC_OK, after.status) << c.what;
            EXPECT_EQ(resultOf(*c.expected), toHex(after.output)) << c.what;
        }
    }
}

TEST_F(KeptKey, MoreKeysThanAreKeptEachGiveTheirOwnResult) {
    // Used round and round, the oldest goes, and a key made again from its
    // objects gives what it gave before.
    std::vector<ReferenceKey> keys;
    for (int key = 0; key < 20; ++key) keys.push_back(ReferenceKey::generate(512));
    // 32 bytes against moduli of 64, so the input is below n for all twenty keys.
    const Bytes input(32, 0x5C);
    for (int round = 0; round < 2; ++round) {
        for (std::size_t key = 0; key < keys.size(); ++key) {
            const std::string id = "turn" + std::to_string(key);
            // Objects are stored in the first round only. In the second, a key that has been
            // dropped meanwhile can come only from what is on the card.
            if (round == 0) store(id, objectsOf(keys[key]));
            EXPECT_EQ(toHex(modularPower(input, keys[key].privateExponent, keys[key].modulus)),
                      toHex(applyKey(card_, id, 0, input).output))
                << id << ", round " << round;
        }
    }
}

// Four threads make 40 calls each while the main thread replaces the key. They only count bad
// outcomes in atomics, and the main thread judges the counts once they are done.
TEST_F(KeptKey, ThreadsSigningWhileTheKeyChangesSeeOneKeyOrTheOther) {
    const std::string id = "moving";
    store(id, objectsOf(*first_));
    const std::string firstResult = resultOf(*first_);
    const std::string secondResult = resultOf(*second_);
    std::atomic<bool> changed{false};
    std::atomic<int> wrong{0}, afterChange{0};
    std::vector<std::thread> signers;
    for (int t = 0; t < 4; ++t) {
        signers.emplace_back([&] {
            for (int i = 0; i < 40; ++i) {
                // Read before the operation starts. Read afterwards, it could be true for a call
                // that began with the old key, and a correct result would be counted as wrong.
                const bool wasChanged = changed.load();
                Applied applied = apply(id);
                const std::string result = toHex(applied.output);
                // Between the two updates a call may pair A's n with B's d:
                // that fails, it never gives a third result.
                if (applied.status == VSC_OK && result != firstResult && result != secondResult) ++wrong;
                // A call begun once both updates were finished has no excuse: it must succeed, and
                // with the second key.
                if (wasChanged && (applied.status != VSC_OK || result != secondResult)) ++afterChange;
            }
        });
    }
    // Gives the threads time to start using the first key, so that the change can fall among their
    // calls.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    store(id, objectsOf(*second_));
    // Set only after both updates are done, since a thread that sees it expects the complete
    // second key.
    changed = true;
    // The threads hold references to locals of this test, so they must end before the counters are
    // read and before the test returns.
    for (std::thread& signer : signers) signer.join();
    EXPECT_EQ(0, wrong.load());
    EXPECT_EQ(0, afterChange.load());
    // Holds even if the threads used up their calls before the change and none of them saw the
    // flag.
    EXPECT_EQ(secondResult, toHex(apply(id).output));
}

#if !defined(_WIN32)
TEST_F(KeptKey, AnotherProcesssChangeIsSeenAtTheNextCall) {
    const std::string id = "shared";
    store(id, objectsOf(*first_));
    // Must come before the fork: this use prepares the key that the child then inherits and the
    // parent goes on holding.
    ASSERT_EQ(resultOf(*first_), toHex(apply(id).output));
    // The child has the driver as the parent had it, kept key and all; its
    // save is another process's.
    pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        // Checked before the child's own change, to show that the inherited driver works there
        // with the first key.
        const bool keptFirst = toHex(apply(id).output) == resultOf(*first_);
        store(id, objectsOf(*second_));
        // The exit code is the child's only report. _exit ends it at once, without returning into
        // the test runner or flushing the output buffers copied from the parent.
        _exit(keptFirst && toHex(apply(id).output) == resultOf(*second_) ? 0 : 1);
    }
    int status = 0;
    // Waiting puts the child's change before the parent's next call; without it the parent could
    // rightly still see the first key.
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(resultOf(*second_), toHex(apply(id).output));
}
#endif

}  // namespace
