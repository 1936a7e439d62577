// Card objects as a host keeps them: read, update, delete, add, the object
// mapping, and what lands in the token file.
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/driver_host.h"
#include "tests/support/failing_writes.h"
#include "tests/support/temp_folder.h"

namespace {

using testing_support::bytesOf;
using testing_support::DriverHost;
using testing_support::hexOf;
using testing_support::readFile;

// What the token file holds under `key`, read as a later process would.
std::optional<std::string> storedValue(const std::string& tokenPath, const std::string& key) {
    // Loading into a fresh ZEVProperties makes the answer come from the file, not from what the
    // driver holds in memory. The nullptr default keeps an absent key (nullopt) apart from a key
    // stored with an empty value.
    ZEVProperties token;
    EXPECT_EQ(ZEV_OK, token.load(tokenPath.c_str()));
    const char* value = token.getProperty(key.c_str(), nullptr);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// A read returns VSC_OK whether or not the object exists, so `before` is what tells the two apart:
// the array is filled with it first, and getting it back means the driver wrote nothing. With "EE"
// passed in, "EE" comes back for an absent id and the stored bytes for a present one.
std::string readHex(CardHandle card, const std::string& id, const std::string& before = "") {
    ZEVByteArray value = bytesOf(before);
    EXPECT_EQ(VSC_OK, DriverHost::instance().readObject()(card, id.c_str(), 0, value));
    return hexOf(value);
}

TEST(ObjectIds, OnlyTheTextAfterTheFirstHashIsTheKey) {
    struct Case {
        const char* id;
        const char* key;
    };
    // "a#b#c" has to keep its second hash, giving "b#c", which rules out a split at the last one.
    // "x#" and "#" both lead to the empty key, which is a valid object key here.
    const Case cases[] = {
        {"abc#def", "def"}, {"a#b#c", "b#c"}, {"x#", ""}, {"#", ""}, {"plain", "plain"},
    };
    DriverHost& host = DriverHost::instance();
    CardHandle card = host.connectFresh("hash-rule");
    const std::string token = host.tokenPath("hash-rule");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const std::string id = c.id, key = c.key;
        EXPECT_EQ(VSC_OK, host.updateObject()(card, c.id, 0, bytesOf("0102A0")));
        EXPECT_EQ("0102A0", storedValue(token, key));
        // For "plain" the id and the key are the same text, so this check would contradict the one
        // above it.
        if (id != key) {
            EXPECT_EQ(std::nullopt, storedValue(token, id)) << "stored under the whole id";
        }
        // Any qualifier before the first "#" names the same key.
        EXPECT_EQ("0102A0", readHex(card, id));
        EXPECT_EQ("0102A0", readHex(card, "other#" + key));

        // The write goes through a third qualifier and the read through the original id, so both
        // must reach the same entry and no second one may shadow it.
        EXPECT_EQ(VSC_OK, host.updateObject()(card, ("again#" + key).c_str(), 0, bytesOf("FF")));
        EXPECT_EQ("FF", readHex(card, id)) << "a second update replaces the value";

        EXPECT_EQ(VSC_OK, host.deleteObject()(card, c.id));
        EXPECT_EQ(std::nullopt, storedValue(token, key));
        EXPECT_EQ("EE", readHex(card, id, "EE"));
    }
}

TEST(ObjectIds, ReservedKeysAreNoObjects) {
    DriverHost& host = DriverHost::instance();
    CardHandle card = host.connectFresh("reserved");
    // Both codes are set first so that "__pin__" and "__puk__" really exist in the token. Without
    // them, reading as absent would prove nothing.
    ASSERT_EQ(VSC_OK, host.changePin()(card, VSC_KIND_PIN, "reserved-pin"));
    ASSERT_EQ(VSC_OK, host.changePin()(card, VSC_KIND_PUK, "reserved-puk"));
    const std::string token = host.tokenPath("reserved");
    const std::string before = readFile(token);

    // The last two ids carry a qualifier, so the refusal has to look at the key after the first
    // hash, not at the whole id.
    for (const char* id : {"__reader__", "__pin__", "__puk__", "x#__pin__", "#__reader__"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ("CAFE", readHex(card, id, "CAFE")) << "reads as absent";
        EXPECT_EQ(VSC_E_BAD_ARGS, host.updateObject()(card, id, 0, bytesOf("00")));
        EXPECT_EQ(VSC_E_BAD_ARGS, host.deleteObject()(card, id));
        // addObject takes a writable buffer, hence the copy. A refused call must leave the text in
        // it as it was.
        char idBuffer[VSC_ID_BUFFER_SIZE] = {};
        std::snprintf(idBuffer, sizeof idBuffer, "%s", id);
        EXPECT_EQ(VSC_E_BAD_ARGS, host.addObject()(card, bytesOf("00"), 0, idBuffer));
        EXPECT_STREQ(id, idBuffer);
    }
    EXPECT_EQ(before, readFile(token));
    // The map kept them too: the codes still match, saves still reach the file.
    EXPECT_EQ(VSC_OK, host.verifyPin()(card, VSC_KIND_PIN, "reserved-pin"));
    EXPECT_EQ(VSC_OK, host.verifyPin()(card, VSC_KIND_PUK, "reserved-puk"));
    // An ordinary object still saves after the refusals, which shows that they apply to the
    // reserved keys and not to the token as a whole.
    EXPECT_EQ(VSC_OK, host.updateObject()(card, "after", 0, bytesOf("01")));
    EXPECT_EQ("01", storedValue(token, "after"));
}

TEST(ObjectIds, ReadingAMissingIdLeavesTheArrayAlone) {
    DriverHost& host = DriverHost::instance();
    CardHandle card = host.connectFresh("missing");
    // "0" is the key of the object mapping. It counts as missing too, because no mapping has been
    // set on this new token.
    for (const char* id : {"never-stored", "q#never-stored", "0"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ("0A0B0C", readHex(card, id, "0A0B0C"));
        ZEVByteArray value = bytesOf("0A0B0C");
        EXPECT_EQ(VSC_OK, host.getPublicKey()(card, id, value));
        EXPECT_EQ("0A0B0C", hexOf(value));
    }
    ZEVByteArray mapping = bytesOf("77");
    EXPECT_EQ(VSC_OK, host.getObjectMapping()(card, mapping));
    EXPECT_EQ("77", hexOf(mapping));
}

TEST(ObjectIds, DeletingAnAbsentIdStillWritesTheToken) {
    DriverHost& host = DriverHost::instance();
    CardHandle card = host.connectFresh("delete-absent");
    const std::string token = host.tokenPath("delete-absent");
    // Every save replaces the file with a new one.
    const std::uint64_t before = testing_support::fileIdentity(token);
    // Zero is ruled out on both sides: a zero before and a real identity after would differ
    // without the file having been replaced.
    ASSERT_NE(0u, before);
    EXPECT_EQ(VSC_OK, host.deleteObject()(card, "absent"));
    const std::uint64_t after = testing_support::fileIdentity(token);
    ASSERT_NE(0u, after);
    EXPECT_NE(before, after);
}

// Two decimal numbers joined by "-": the clock second and the card handle's
// low 32 bits, both as signed values.
void expectNewId(const std::string& id, CardHandle card, std::time_t notBefore) {
    // The handle part may be negative, which puts two dashes in a row: second 1000 and handle bits
    // 0xFFFFFFFE give "1000--2". The ASSERT leaves only this helper, so a caller carries on after
    // a mismatch.
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(id, parts, std::regex("(-?[0-9]+)-(-?[0-9]+)"))) << id;
    EXPECT_EQ(std::to_string(static_cast<int32_t>(reinterpret_cast<uintptr_t>(card))), parts[2].str());
    const long second = std::stol(parts[1]);
    // The clock is read again after the id was made, so the second in the id must lie between the
    // caller's start and now. An id that borrowed a future second to be unique would fail the
    // upper bound.
    EXPECT_GE(second, static_cast<int32_t>(notBefore));
    EXPECT_LE(second, static_cast<int32_t>(std::time(nullptr)));
}

TEST(AddObject, AnEmptyValueGivesANewIdEachTimeAndStoresNothing) {
    DriverHost& host = DriverHost::instance();
    CardHandle card = host.connectFresh("new-ids");
    const std::string before = readFile(host.tokenPath("new-ids"));
    const std::time_t start = std::time(nullptr);

    char first[VSC_ID_BUFFER_SIZE] = {}, second[VSC_ID_BUFFER_SIZE] = {};
    ASSERT_EQ(VSC_OK, host.addObject()(card, ZEVByteArray(), 0, first));
    // Both ids carry the same handle part, so they can differ only in the second, even when the
    // two calls follow each other at once.
    ASSERT_EQ(VSC_OK, host.addObject()(card, ZEVByteArray(), 1, second));
    EXPECT_STRNE(first, second);
    for (const char* id : {first, second}) {
        expectNewId(id, card, start);
        EXPECT_EQ("5A", readHex(card, id, "5A")) << "names no object yet";
    }
    // Comparing the whole file shows that handing out an id leaves no trace in the token, not even
    // a placeholder entry.
    EXPECT_EQ(before, readFile(host.tokenPath("new-ids")));
}

TEST(AddObject, ANewIdNeverNamesAnObjectOrItsCompanion) {
    DriverHost& host = DriverHost::instance();
    CardHandle card = host.connectFresh("taken-ids");
    const std::string handle = std::to_string(static_cast<int32_t>(reinterpret_cast<uintptr_t>(card)));
    // With start 1000 and handle part 7, the loop stores "1000-7", "1001-7" and "p1002-7". The
    // first two block their ids directly and the third blocks "1002-7" through its companion, so
    // the earliest id left is "1003-7".
    const std::time_t start = std::time(nullptr);
    // The seconds the clock will show after the wait, taken in both forms.
    for (std::time_t second = start; second <= start + 2; ++second) {
        std::string id = std::to_string(static_cast<int32_t>(second)) + "-" + handle;
        // Only the prefixed form is stored for the last second, so the test fails if the driver
        // checks the plain id alone.
        if (second == start + 2) id = "p" + id;
        ASSERT_EQ(VSC_OK, host.updateObject()(card, id.c_str(), 0, bytesOf("01")));
    }

    char idBuffer[VSC_ID_BUFFER_SIZE] = {};
    ASSERT_EQ(VSC_OK, host.addObject()(card, ZEVByteArray(), 0, idBuffer));
    expectNewId(idBuffer, card, start + 3);
    // Both reads start from an empty array, so any byte in the result would come from an object
    // that already had the name.
    EXPECT_EQ("", readHex(card, idBuffer));
    EXPECT_EQ("", readHex(card, std::string("p") + idBuffer));
}

TEST(AddObject, AValueIsStoredUnderTheIdInTheBuffer) {
    DriverHost& host = DriverHost::instance();
    CardHandle card = host.connectFresh("add-value");
    char idBuffer[VSC_ID_BUFFER_SIZE] = "x#42";
    // With a value the buffer is input: the id in it follows the same hash rule as an update, so
    // the object lands under "42" while the buffer keeps "x#42".
    EXPECT_EQ(VSC_OK, host.addObject()(card, bytesOf("C0FFEE"), 1, idBuffer));
    EXPECT_STREQ("x#42", idBuffer);
    EXPECT_EQ("C0FFEE", readHex(card, "42"));
    EXPECT_EQ("C0FFEE", storedValue(host.tokenPath("add-value"), "42"));
}

TEST(ObjectMapping, IsTheObjectZero) {
    DriverHost& host = DriverHost::instance();
    CardHandle card = host.connectFresh("mapping");
    const std::string token = host.tokenPath("mapping");
    EXPECT_EQ(VSC_OK, host.setObjectMapping()(card, bytesOf("00")));
    // The second, longer mapping must replace the first. The "FFFF" put into the array below
    // likewise shows that a read replaces the old content and does not append to it.
    EXPECT_EQ(VSC_OK, host.setObjectMapping()(card, bytesOf("0123456789ABCDEF")));

    ZEVByteArray mapping = bytesOf("FFFF");
    EXPECT_EQ(VSC_OK, host.getObjectMapping()(card, mapping));
    EXPECT_EQ("0123456789ABCDEF", hexOf(mapping));
    EXPECT_EQ("0123456789ABCDEF", readHex(card, "0"));
    EXPECT_EQ("0123456789ABCDEF", storedValue(token, "0"));

    // The mapping has no storage of its own, so the ordinary delete of "0" removes it and
    // getObjectMapping then leaves the array alone.
    EXPECT_EQ(VSC_OK, host.deleteObject()(card, "0"));
    EXPECT_EQ(std::nullopt, storedValue(token, "0"));
    ZEVByteArray untouched = bytesOf("AB");
    EXPECT_EQ(VSC_OK, host.getObjectMapping()(card, untouched));
    EXPECT_EQ("AB", hexOf(untouched));
}

TEST(ObjectSaves, AFailedSaveIsReportedAndTheChangeKeptForTheNextSave) {
    DriverHost& host = DriverHost::instance();
    CardHandle card = host.connectFresh("failing-save");
    const std::string token = host.tokenPath("failing-save");
    ASSERT_EQ(VSC_OK, host.updateObject()(card, "kept", 0, bytesOf("01")));
    {
        // Saves fail until this object goes out of scope at the end of the block. Each of the four
        // changes must report the failure yet stay in memory.
        testing_support::FailingWrites noWrites;
        EXPECT_NE(VSC_OK, host.updateObject()(card, "pending", 0, bytesOf("02")));
        EXPECT_NE(VSC_OK, host.setObjectMapping()(card, bytesOf("03")));
        EXPECT_NE(VSC_OK, host.deleteObject()(card, "kept"));
        char idBuffer[VSC_ID_BUFFER_SIZE] = "q#added";
        EXPECT_NE(VSC_OK, host.addObject()(card, bytesOf("04"), 0, idBuffer));
    }
    EXPECT_EQ("01", storedValue(token, "kept")) << "the file keeps what it held";
    EXPECT_EQ(std::nullopt, storedValue(token, "pending"));
    // The driver already answers with the new value while the file still lacks it.
    EXPECT_EQ("02", readHex(card, "pending"));

    // One later save writes everything held in memory, so the pending update, the mapping, the
    // added object and the deletion of "kept" all reach the file together.
    EXPECT_EQ(VSC_OK, host.updateObject()(card, "later", 0, bytesOf("05")));
    EXPECT_EQ("02", storedValue(token, "pending"));
    EXPECT_EQ("03", storedValue(token, "0"));
    EXPECT_EQ("04", storedValue(token, "added"));
    EXPECT_EQ(std::nullopt, storedValue(token, "kept"));
}

}  // namespace
