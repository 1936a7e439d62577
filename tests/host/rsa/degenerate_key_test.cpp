// Imported keys that are no RSA keys: refused at once, never a hang.
#include <chrono>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/card_rsa.h"
#include "tests/support/hang_guard.h"

namespace {

using namespace testing_support;

struct Values {
    Bytes modulus, privateExponent, publicExponent;
};

struct DegenerateKey {
    const char* name;
    Values (*from)(const ReferenceKey& real);
};

void PrintTo(const DegenerateKey& key, std::ostream* out) {
    *out << key.name;
}

// Big-endian values changed by one. Those taken one from are all odd, so
// no borrow is needed.
Bytes plusOne(Bytes value) {
    for (auto byte = value.rbegin(); byte != value.rend(); ++byte) {
        if (++*byte != 0) break;  // no carry into the next byte
    }
    return value;
}
Bytes minusOne(Bytes value) {
    value.back() -= 1;
    return value;
}

const DegenerateKey kDegenerateKeys[] = {
    {"AllOne", [](const ReferenceKey&) { return Values{{0x01}, {0x01}, {0x01}}; }},
    {"ExponentsOne", [](const ReferenceKey& k) { return Values{k.modulus, {0x01}, {0x01}}; }},
    {"AllEmpty", [](const ReferenceKey&) { return Values{{}, {}, {}}; }},
    {"EvenModulus", [](const ReferenceKey& k) { return Values{plusOne(k.modulus), k.privateExponent, k.publicExponent}; }},
    {"EvenPublicExponent",
     [](const ReferenceKey& k) { return Values{k.modulus, k.privateExponent, plusOne(k.publicExponent)}; }},
    {"EvenPrivateExponent",
     [](const ReferenceKey& k) { return Values{k.modulus, plusOne(k.privateExponent), k.publicExponent}; }},
    {"ExponentsThatDoNotBelong", [](const ReferenceKey& k) { return Values{k.modulus, k.prime1, k.publicExponent}; }},
    // e and d invert each other modulo p - 1, and n = p: no search can split a prime.
    {"PrimeModulus",
     [](const ReferenceKey& k) {
         return Values{k.prime1, modularInverse(k.publicExponent, minusOne(k.prime1)), k.publicExponent};
     }},
};

class DegenerateKeyImport : public ::testing::TestWithParam<DegenerateKey> {};

TEST_P(DegenerateKeyImport, IsRefusedWithinASecond) {
    const DegenerateKey& degenerate = GetParam();
    CardHandle card = DriverHost::instance().connectFresh(degenerate.name);
    Values values = degenerate.from(ReferenceKey::generate(2048));
    std::string id = importKey(card, values.modulus, values.privateExponent, values.publicExponent);
    for (int32_t strip : {0, 1}) {
        runWithin(
            std::chrono::seconds(1),
            [&] {
                Applied applied = applyKey(card, id, strip, {0x02}, {0xEE});
                EXPECT_EQ(VSC_E_FAILED, applied.status) << "strip " << strip;
                EXPECT_EQ("EE", toHex(applied.output));
            },
            degenerate.name);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, DegenerateKeyImport, ::testing::ValuesIn(kDegenerateKeys),
                         [](const ::testing::TestParamInfo<DegenerateKey>& info) { return info.param.name; });

}  // namespace
