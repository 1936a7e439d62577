// The module's record beside each card object: a v1 catalogue in object "0"
// is read and moved into records on the first change; a damaged record
// hides its own object only; a record cannot make a key into data. The
// objects the module makes live whole in their record, one key each, and
// those of the earlier form (card object and record) keep working.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <random>
#include <thread>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ferrandel.h"
#include "tests/pkcs11/child_run.h"
#include "tests/pkcs11/module_under_test.h"

namespace pkcs11_testing {
namespace {

void putNumber(Bytes& out, unsigned long long value, int width) {
    for (int index = width; index > 0; --index) {
        out.push_back(static_cast<CK_BYTE>(value >> (8 * (index - 1))));
    }
}

// Stored attributes: a count, then type, length and value; CK_ULONG as 8 bytes.
struct Stored {
    CK_ATTRIBUTE_TYPE type;
    Bytes value;
};

Bytes storedAttributes(const std::vector<Stored>& attributes) {
    Bytes out;
    putNumber(out, attributes.size(), 2);
    for (const Stored& attribute : attributes) {
        putNumber(out, attribute.type, 4);
        putNumber(out, attribute.value.size(), 2);
        out.insert(out.end(), attribute.value.begin(), attribute.value.end());
    }
    return out;
}

Bytes text(const std::string& value) {
    return Bytes(value.begin(), value.end());
}

Bytes catalogueEntry(CK_OBJECT_CLASS objectClass, const std::string& cardId, const std::vector<Stored>& attributes) {
    Bytes out;
    putNumber(out, objectClass, 4);
    putNumber(out, cardId.size(), 1);
    out.insert(out.end(), cardId.begin(), cardId.end());
    Bytes stored = storedAttributes(attributes);
    out.insert(out.end(), stored.begin(), stored.end());
    return out;
}

Bytes record(CK_OBJECT_CLASS objectClass, const std::vector<Stored>& attributes) {
    Bytes body = storedAttributes(attributes);
    Bytes out = {'F', 'R', 'D', 'R', 2, 0};
    putNumber(out, objectClass, 4);
    putNumber(out, body.size(), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A record that holds its object whole: state 2, the value after the attributes.
Bytes wholeRecord(CK_OBJECT_CLASS objectClass, const std::vector<Stored>& attributes, const Bytes& value) {
    Bytes body = storedAttributes(attributes);
    putNumber(body, value.size(), 4);
    body.insert(body.end(), value.begin(), value.end());
    Bytes out = {'F', 'R', 'D', 'R', 2, 2};
    putNumber(out, objectClass, 4);
    putNumber(out, body.size(), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The token file's object keys, as another host reads them.
std::vector<std::string> tokenKeys() {
    ZEVProperties file;
    EXPECT_EQ(ZEV_OK, file.load(tokenFile().c_str()));
    ZEVStringVector keys;
    file.getKeys(keys);
    std::vector<std::string> found;
    for (uint32_t index = 0; index < keys.size(); ++index) {
        std::string key = keys.at(index);
        if (!key.starts_with("__")) {
            found.push_back(key);
        }
    }
    return found;
}

CK_OBJECT_CLASS dataClass = CKO_DATA, certificateClass = CKO_CERTIFICATE;

std::vector<CK_OBJECT_HANDLE> labelled(CK_SESSION_HANDLE session, std::string& label) {
    return findAll(session, {{CKA_LABEL, label.data(), label.size()}});
}

TEST(Pkcs11Records, AV1CatalogueIsReadAndMovedIntoRecordsOnTheFirstChange) {
    CK_FUNCTION_LIST& f = module();
    CK_SESSION_HANDLE session = userSession();
    Driver driver;
    driver.update("d1", text("kept secret"));
    driver.update("c1", {0x30, 0x03, 0x02, 0x01, 0x07});
    Bytes catalogue = {'F', 'R', 'D', 'C', 1};
    putNumber(catalogue, 2, 4);
    for (const Bytes& entry : {catalogueEntry(CKO_DATA, "d1", {{CKA_LABEL, text("old notes")}, {CKA_PRIVATE, {1}}}),
                               catalogueEntry(CKO_CERTIFICATE, "c1", {{CKA_LABEL, text("old cert")}})}) {
        catalogue.insert(catalogue.end(), entry.begin(), entry.end());
    }
    driver.update("0", catalogue);

    std::string notes = "old notes", cert = "old cert", fresh = "fresh";
    auto check = [&](const char* when) {
        std::vector<CK_OBJECT_HANDLE> found = labelled(session, notes);
        ASSERT_EQ(1u, found.size()) << when;
        EXPECT_EQ(Bytes{CK_TRUE}, attributeValue(session, found[0], CKA_PRIVATE)) << when;
        EXPECT_EQ(text("kept secret"), attributeValue(session, found[0], CKA_VALUE)) << when;
        found = labelled(session, cert);
        ASSERT_EQ(1u, found.size()) << when;
        CK_OBJECT_CLASS shown = 0;
        CK_ATTRIBUTE classOf{CKA_CLASS, &shown, sizeof shown};
        EXPECT_EQ(CKR_OK, f.C_GetAttributeValue(session, found[0], &classOf, 1));
        EXPECT_EQ(certificateClass, shown) << when;
    };
    check("read from the catalogue");
    CK_BBOOL yes = CK_TRUE;
    CK_ATTRIBUTE data[] = {{CKA_CLASS, &dataClass, sizeof dataClass}, {CKA_TOKEN, &yes, 1},
                           {CKA_LABEL, fresh.data(), fresh.size()}};
    CK_OBJECT_HANDLE made = 0;
    ASSERT_EQ(CKR_OK, f.C_CreateObject(session, data, 3, &made));
    EXPECT_TRUE(driver.read("0").empty()) << "the catalogue leaves once its entries are records";
    EXPECT_FALSE(driver.read("@od1").empty());
    check("read from the records");
    EXPECT_EQ(1u, labelled(session, fresh).size());

    // One damaged record hides its own object, nothing else.
    driver.update("@od1", {'F', 'R', 'D', 'R', 2, 0, 0, 0});
    EXPECT_TRUE(labelled(session, notes).empty());
    EXPECT_EQ(1u, labelled(session, cert).size());
    EXPECT_EQ(1u, labelled(session, fresh).size());
    EXPECT_EQ(CKR_OK, f.C_Finalize(nullptr));
}

// A v1 catalogue of `count` data objects, every other one private.
void writeV1Token(Driver& driver, int count) {
    Bytes catalogue = {'F', 'R', 'D', 'C', 1};
    putNumber(catalogue, count, 4);
    for (int index = 0; index < count; ++index) {
        std::string id = "v1-" + std::to_string(index);
        driver.update(id, text("value of " + id));
        Bytes entry = catalogueEntry(CKO_DATA, id, {{CKA_LABEL, text("label " + id)},
                                                    {CKA_PRIVATE, {static_cast<CK_BYTE>(index % 2)}}});
        catalogue.insert(catalogue.end(), entry.begin(), entry.end());
    }
    driver.update("0", catalogue);
}

// The other program: it says it is about to create a data object, in a
// file the first argument names, and creates one, which moves the v1
// catalogue first.
const ChildRoleName creating("create a data object", [](CK_SESSION_HANDLE session,
                                                        const std::vector<std::string>& arguments) {
    CK_BBOOL yes = CK_TRUE;
    CK_ATTRIBUTE data[] = {{CKA_CLASS, &dataClass, sizeof dataClass}, {CKA_TOKEN, &yes, 1}};
    CK_OBJECT_HANDLE made = 0;
    testing_support::writeFile(arguments.at(0), "creating");
    return module().C_CreateObject(session, data, 2, &made) == CKR_OK ? 0 : 12;
});

// The move of a v1 catalogue into records, killed at any moment: every
// object keeps its label, privacy and value, whether it was moved or not.
TEST(Pkcs11Records, AMoveOfTheCatalogueKilledAtAnyMomentLosesNothing) {
    CK_FUNCTION_LIST& f = module();
    constexpr int kObjects = 120, kKills = 10;
    // Microseconds: the move takes longer where a process starts slower.
#if defined(_WIN32)
    constexpr int kLongestDelay = 400000;
#else
    constexpr int kLongestDelay = 80000;
#endif
    std::mt19937 random(std::random_device{}());
    int cutShort = 0;
    const std::string ready = testFolder().file("creating");
    for (int round = 0; round < kKills; ++round) {
        userSession();
        Driver driver;
        writeV1Token(driver, kObjects);
        ASSERT_EQ(CKR_OK, f.C_Finalize(nullptr));
        std::remove(ready.c_str());
        RunningChild child = startChild("create a data object", {ready});
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!testing_support::fileExists(ready)) {
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the other program never began its change";
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, kLongestDelay)(random)));
        child.kill();
        child.wait();
        Driver after;
        bool moved = !after.read("@ov1-0").empty(), catalogueLeft = !after.read("0").empty();
        cutShort += moved && catalogueLeft ? 1 : 0;

        ASSERT_EQ(CKR_OK, f.C_Initialize(nullptr));
        CK_SESSION_HANDLE session = 0;
        ASSERT_EQ(CKR_OK, f.C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
        ASSERT_EQ(CKR_OK, f.C_Login(session, CKU_USER, pkcs11_testing::text(kUserPin), length(kUserPin)));
        for (int index = 0; index < kObjects; ++index) {
            std::string id = "v1-" + std::to_string(index), label = "label " + id;
            std::vector<CK_OBJECT_HANDLE> found = labelled(session, label);
            ASSERT_EQ(1u, found.size()) << label << " in round " << round;
            EXPECT_EQ(Bytes{static_cast<CK_BYTE>(index % 2)}, attributeValue(session, found[0], CKA_PRIVATE)) << label;
            EXPECT_EQ(text("value of " + id), attributeValue(session, found[0], CKA_VALUE)) << label;
        }
        ASSERT_EQ(CKR_OK, f.C_Finalize(nullptr));
    }
    std::cout << kKills << " moves killed, " << cutShort << " of them between the first record and the catalogue's removal\n";
}

// A data object of the earlier form (card object "old1" and its record
// beside it) and one the module makes now (one whole record): both show,
// each change keeps the object's form, and a destruction leaves no key.
TEST(Pkcs11Records, BothFormsShowAndEachChangeKeepsItsForm) {
    CK_FUNCTION_LIST& f = module();
    CK_SESSION_HANDLE session = userSession();
    Driver driver;
    driver.update("old1", text("earlier value"));
    driver.update("@oold1", record(CKO_DATA, {{CKA_LABEL, text("earlier")}, {CKA_PRIVATE, {1}}}));
    std::vector<std::string> before = tokenKeys();

    // Larger than one attribute of a record may be: the value has its own length.
    std::string earlier = "earlier", fresh = "made now", value(20000, 'v');
    CK_BBOOL yes = CK_TRUE;
    CK_ATTRIBUTE data[] = {{CKA_CLASS, &dataClass, sizeof dataClass}, {CKA_TOKEN, &yes, 1}, {CKA_PRIVATE, &yes, 1},
                           {CKA_LABEL, fresh.data(), fresh.size()}, {CKA_VALUE, value.data(), value.size()}};
    CK_OBJECT_HANDLE made = 0;
    ASSERT_EQ(CKR_OK, f.C_CreateObject(session, data, 5, &made));
    std::vector<std::string> after = tokenKeys();
    ASSERT_EQ(before.size() + 1, after.size()) << "a new object is one key";
    std::string added;
    for (const std::string& key : after) {
        if (std::find(before.begin(), before.end(), key) == before.end()) {
            added = key;
        }
    }
    ASSERT_TRUE(added.starts_with("@om")) << added;
    EXPECT_EQ(CK_BYTE{2}, driver.read(added).at(5)) << "whole";

    std::string application = "changed";
    CK_ATTRIBUTE change{CKA_APPLICATION, application.data(), application.size()};
    for (std::string* label : {&earlier, &fresh}) {
        std::vector<CK_OBJECT_HANDLE> found = labelled(session, *label);
        ASSERT_EQ(1u, found.size()) << *label;
        EXPECT_EQ(Bytes{CK_TRUE}, attributeValue(session, found[0], CKA_PRIVATE)) << *label;
        ASSERT_EQ(CKR_OK, f.C_SetAttributeValue(session, found[0], &change, 1)) << *label;
    }
    EXPECT_EQ(after.size(), tokenKeys().size()) << "a change adds no key";
    EXPECT_EQ(text("earlier value"), driver.read("old1"));
    EXPECT_EQ(CK_BYTE{0}, driver.read("@oold1").at(5)) << "the earlier form stays";
    EXPECT_EQ(CK_BYTE{2}, driver.read(added).at(5)) << "the whole form stays";
    for (auto [label, stored] : {std::pair{&earlier, text("earlier value")}, std::pair{&fresh, text(value)}}) {
        std::vector<CK_OBJECT_HANDLE> found = labelled(session, *label);
        ASSERT_EQ(1u, found.size()) << *label;
        EXPECT_EQ(text(application), attributeValue(session, found[0], CKA_APPLICATION)) << *label;
        EXPECT_EQ(stored, attributeValue(session, found[0], CKA_VALUE)) << *label;
        ASSERT_EQ(CKR_OK, f.C_DestroyObject(session, found[0])) << *label;
        EXPECT_TRUE(labelled(session, *label).empty()) << *label;
    }
    std::vector<std::string> left = tokenKeys();
    EXPECT_EQ(before.size() - 2, left.size()) << "both destroyed objects left no key behind";
    EXPECT_EQ(std::find(left.begin(), left.end(), added), left.end());
    EXPECT_EQ(CKR_OK, f.C_Finalize(nullptr));
}

// Whole records another program stored: each that does not read as an
// object the module could have made hides itself and nothing else.
TEST(Pkcs11Records, AWholeRecordThatDoesNotReadHidesOnlyItself) {
    CK_FUNCTION_LIST& f = module();
    CK_SESSION_HANDLE session = userSession();
    Driver driver;
    Bytes cut = wholeRecord(CKO_DATA, {{CKA_LABEL, text("cut short")}}, text("value"));
    cut.pop_back();
    struct Case {
        const char* label;
        Bytes stored;
        bool shows;
    };
    std::vector<Case> cases = {
        {"whole data", wholeRecord(CKO_DATA, {{CKA_LABEL, text("whole data")}}, text("value")), true},
        {"whole certificate", wholeRecord(CKO_CERTIFICATE, {{CKA_LABEL, text("whole certificate")}}, {0x30, 0x00}),
         true},
        {"cut short", cut, false},
        {"a private key", wholeRecord(CKO_PRIVATE_KEY, {{CKA_LABEL, text("a private key")}}, {0x02, 0x01, 0x05}),
         false},
        {"no key inside", wholeRecord(CKO_PUBLIC_KEY, {{CKA_LABEL, text("no key inside")}}, text("not DER")), false},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        driver.update("@ow" + std::to_string(index), cases[index].stored);
    }
    for (const Case& entry : cases) {
        std::string label = entry.label;
        EXPECT_EQ(entry.shows ? 1u : 0u, labelled(session, label).size()) << label;
    }
    std::string label = "whole data";
    EXPECT_EQ(text("value"), attributeValue(session, labelled(session, label).at(0), CKA_VALUE));
    EXPECT_EQ(CKR_OK, f.C_Finalize(nullptr));
}

TEST(Pkcs11Records, ARecordCannotMakeAKeyIntoData) {
    CK_FUNCTION_LIST& f = module();
    CK_SESSION_HANDLE session = userSession();
    testKey(session);
    Driver driver;
    // A key pair the tool stored ("kx" and its private exponent "pkx"),
    // with a record that calls the public key a data object.
    CK_OBJECT_CLASS publicClass = CKO_PUBLIC_KEY;
    std::vector<CK_OBJECT_HANDLE> found = findAll(session, {{CKA_CLASS, &publicClass, sizeof publicClass}});
    ASSERT_EQ(1u, found.size());
    Bytes spki = attributeValue(session, found[0], CKA_PUBLIC_KEY_INFO);
    Bytes exponent = {0x02, 0x01, 0x05};
    driver.update("kx", spki);
    driver.update("pkx", exponent);
    driver.update("@okx", record(CKO_DATA, {{CKA_LABEL, text("not data")}}));
    std::string label = "not data";
    EXPECT_TRUE(labelled(session, label).empty());
    EXPECT_TRUE(findAll(session, {{CKA_CLASS, &dataClass, sizeof dataClass}}).empty())
        << "no data object shows the private exponent";
    std::string kx = "kx";
    EXPECT_EQ(1u, findAll(session, {{CKA_ID, kx.data(), kx.size()}}).size()) << "the private half stays";
    EXPECT_EQ(CKR_OK, f.C_Finalize(nullptr));
}

}  // namespace
}  // namespace pkcs11_testing
