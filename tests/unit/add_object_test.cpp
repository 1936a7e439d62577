// Int_AddObject, which no host reaches directly: the add modes, a given
// name, and the new id made from a card handle of any value.
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "driver/process_state.h"
#include "driver/int_add_object.h"
#include "store/add_object.h"
#include "tests/support/process_environment.h"
#include "tests/support/temp_folder.h"

namespace {

class IntAddObject : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before Connect, so that the card's token is made in the test's folder.
        testing_support::setEnvironment("FERRANDEL_DATA_DIR", folder_.path().c_str());
        ASSERT_EQ(VSC_OK, Connect("add-modes", &card_));
    }
    void TearDown() override { Disconnect(card_); }

    // Looks in the token that the process-wide driver state holds, not in one found through card_.
    bool stored(const char* key) const { return driver::instance().token().contains(key); }

    testing_support::TempFolder folder_;
    CardHandle card_ = nullptr;
};

TEST_F(IntAddObject, TheAddModeSaysWhetherToNameAndWhetherToStore) {
    struct Case {
        int32_t addMode;
        const char* name;
        const char* bufferAfter;
        const char* storedKey;  // null: nothing stored
    };
    // Mode 0 names and stores, 1 only names, 2 only stores, and 3 and -1 do neither yet still
    // return VSC_OK. In the first row the buffer keeps the full name while the stored key loses
    // everything up to the "#". Mode 2 ignores the given name and stores under the id already in
    // the buffer.
    const Case cases[] = {
        {0, "q#named-0", "q#named-0", "named-0"},
        {1, "named-1", "named-1", nullptr},
        {2, "ignored-2", "in-buffer", "in-buffer"},
        {3, "ignored-3", "in-buffer", nullptr},
        {-1, "ignored", "in-buffer", nullptr},
    };
    const ZEVByteArray value(reinterpret_cast<const unsigned char*>("\x01\x02"), 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.addMode);
        // A token of its own for each case, so that none sees another's objects.
        const std::string reader = "add-mode" + std::to_string(c.addMode);
        ASSERT_EQ(VSC_OK, Connect(reader.c_str(), &card_));
        // Starts with a text of its own, so that an untouched buffer shows, and so that mode 2 has
        // an id to store under.
        char idBuffer[VSC_ID_BUFFER_SIZE] = "in-buffer";
        EXPECT_EQ(VSC_OK, Int_AddObject(card_, value, false, c.addMode, c.name, idBuffer));
        EXPECT_STREQ(c.bufferAfter, idBuffer);
        // Every candidate key is tried, so an object stored under the wrong name fails too.
        for (const char* key : {"in-buffer", "named-0", "named-1", "q#named-0", "ignored-2"}) {
            const bool expected = c.storedKey != nullptr && std::string(key) == c.storedKey;
            EXPECT_EQ(expected, stored(key)) << key;
        }
    }
}

TEST_F(IntAddObject, ANameThatIsTheBufferStaysAsItIs) {
    const ZEVByteArray value(reinterpret_cast<const unsigned char*>("\x05"), 1);
    char idBuffer[VSC_ID_BUFFER_SIZE] = "p123-456";
    // The same pointer is both source and destination, so naming must not clear or garble the
    // buffer before reading it.
    EXPECT_EQ(VSC_OK, Int_AddObject(card_, value, true, store::kNameAndStore, idBuffer, idBuffer));
    EXPECT_STREQ("p123-456", idBuffer);
    EXPECT_TRUE(stored("p123-456"));
}

TEST_F(IntAddObject, AHandleNegativeInItsLow32BitsGivesTwoDashesInARow) {
    // The low half, 0x80000001, is -2147483647 as a signed 32-bit number. Its minus sign follows
    // the id's own dash, which gives "--2147483647"; the high half does not appear in that part.
    const auto handle = reinterpret_cast<CardHandle>(static_cast<uintptr_t>(0x1234567880000001u));
    char idBuffer[VSC_ID_BUFFER_SIZE] = {};
    EXPECT_EQ(VSC_OK, Int_AddObject(handle, ZEVByteArray(), false, store::kNameOnly, nullptr, idBuffer));
    // The number before the dash is left open; only its form is checked.
    EXPECT_TRUE(std::regex_match(idBuffer, std::regex("-?[0-9]+--2147483647"))) << idBuffer;
}

}  // namespace
