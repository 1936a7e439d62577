// The reader list, the token description, the answer-to-reset and card
// presence: fixed answers, whatever the reader name and the connection.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/driver_host.h"
#include "tests/support/probe_card.h"
#include "tests/support/temp_folder.h"

namespace {

using testing_support::DriverHost;

// Serves both as the entry expected in the reader list and as one of the names passed to the other
// calls, where it must make no difference.
constexpr const char* kReaderName = "Virtual Smart Card Reader";

// Copies each entry into a std::string so that whole lists can be compared, and printed by gtest
// on a mismatch.
std::vector<std::string> textsOf(const ZEVStringVector& list) {
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < list.size(); ++i) texts.emplace_back(list.at(i));
    return texts;
}

TEST(GetSlotList, AppendsTheOneReaderToWhatTheListHolds) {
    DriverHost& host = DriverHost::instance();
    ZEVStringVector empty;
    EXPECT_EQ(VSC_OK, host.getSlotList()(empty));
    EXPECT_EQ(std::vector<std::string>{kReaderName}, textsOf(empty));

    ZEVStringVector held;
    held.add("First");
    held.add("Second");
    EXPECT_EQ(VSC_OK, host.getSlotList()(held));
    // The second call adds the name again: the driver neither clears the list nor looks for
    // duplicates, so a host that reuses a list gets the reader twice.
    EXPECT_EQ(VSC_OK, host.getSlotList()(held));
    EXPECT_EQ((std::vector<std::string>{"First", "Second", kReaderName, kReaderName}), textsOf(held));
}

// Runs `check` with each reader name a host might pass: before any
// Connect, while connected and after Disconnect.
template <typename Check>
void forEveryReaderAndState(Check check) {
    DriverHost& host = DriverHost::instance();
    // The states build on one another, so their order counts: the disconnect ends the connection
    // made in the round before. Each state is set up once and then tried with three names, which
    // gives nine runs of `check`.
    for (const char* state : {"before Connect", "connected", "after Disconnect"}) {
        if (std::strcmp(state, "connected") == 0) host.connectFresh(kReaderName);
        if (std::strcmp(state, "after Disconnect") == 0) host.disconnect()(nullptr);
        for (const char* readerName : {kReaderName, "never connected", ""}) {
            // Adds the state and the name to each failure message, since the same `check` runs for
            // all of them.
            SCOPED_TRACE(std::string(state) + ", reader \"" + readerName + "\"");
            check(readerName);
        }
    }
}

TEST(GetTokenInfo, WritesTheFixedTextsAndNothingBeyondThem) {
    struct Field {
        const char* name;
        const char* text;
    };
    // In the order in which getTokenInfo takes its buffers, so that index i fits both arrays
    // below.
    const Field fields[] = {
        {"serial number", "A0101010101"},
        {"label", "Virtual SC-A0101010101"},
        {"manufacturer", "Quillmark"},
        {"model", "VirtualSmartCard"},
    };
    forEveryReaderAndState([&](const char* readerName) {
        char buffers[4][40];
        // The filler shows how far each text was written. A buffer that was padded or cleared
        // beyond its text would lose the "~" behind the NUL.
        std::memset(buffers, '~', sizeof buffers);
        EXPECT_EQ(VSC_OK, DriverHost::instance().getTokenInfo()(readerName, buffers[0], buffers[1],
                                                                buffers[2], buffers[3]));
        for (int i = 0; i < 4; ++i) {
            const std::size_t length = std::strlen(fields[i].text);
            EXPECT_STREQ(fields[i].text, buffers[i]) << fields[i].name;
            // The serial number has 11 characters, so its NUL is at index 11 and index 12 must
            // still hold the filler.
            EXPECT_EQ('~', buffers[i][length + 1]) << fields[i].name << ": written past its NUL";
        }
        EXPECT_EQ(22u, std::strlen(buffers[1]));
        EXPECT_EQ(16u, std::strlen(buffers[3]));
    });
}

TEST(GetATR, IsTheHexLoadOfTheSerialNumber) {
    forEveryReaderAndState([](const char* readerName) {
        // The array starts out longer than the answer, so leftover FF bytes would show if the call
        // wrote over it without setting its length.
        ZEVByteArray atr = testing_support::bytesOf("FFFFFFFFFFFFFFFFFFFF");
        EXPECT_EQ(VSC_OK, DriverHost::instance().getAtr()(readerName, atr));
        // Eleven hex digits: an odd count reads as if led by a 0.
        EXPECT_EQ("0A0101010101", testing_support::hexOf(atr));
    });
}

TEST(IsCardInserted, ACardIsAlwaysPresent) {
    forEveryReaderAndState([](const char* readerName) {
        EXPECT_EQ(VSC_OK, DriverHost::instance().isCardInserted()(readerName));
    });
}

TEST(ReaderTrace, EachOperationWritesItsLinesOnlyWhenTheTraceIsOn) {
    // "any" stands where a command takes a reader name. The last name holds format directives,
    // which must reach the trace as plain text.
    const std::vector<std::string> commands = {"slotlist", "tokeninfo", "any", "atr", "any",
                                               "inserted", "any", "wait", "Reader %s %n"};
    // Shared by both runs below, so turning the trace on or off must not change what the calls
    // return.
    const std::vector<std::string> output = {
        std::string("slotlist=0 ") + kReaderName, "tokeninfo=0 A0101010101|Virtual SC-A0101010101|Quillmark|VirtualSmartCard",
        "atr=0 0A0101010101", "inserted=0", "wait=" + std::to_string(SCARD_E_CANCELLED)};
    {
        testing_support::ProbeCard card(testing_support::ProbeCard::Trace::On);
        auto run = card.run(commands);
        ASSERT_EQ(0, run.exitCode);
        EXPECT_EQ(output, testing_support::linesOf(run.output));
        std::vector<std::string> lines;
        for (const std::string& line : card.traceLines()) {
            // Lines with this prefix do not come from the reader operations under test, so they
            // are left out before the comparison.
            if (line.rfind("dllmain: ", 0) != 0) lines.push_back(line);
        }
        // Five commands also give five lines, but not one each: the answer-to-reset writes none
        // and the presence check writes two.
        const std::vector<std::string> expected = {
            "--> GetSlotList: ",
            "GetTokenInfo: --> GetTokenInfo",
            "IsCardInserted: --> IsCardInserted",
            "IsCardInserted: CARD_INSERTED",
            "waitForCardEvent: --> reader: Reader %s %n",
        };
        EXPECT_EQ(expected, lines);
    }
    {
        testing_support::ProbeCard card(testing_support::ProbeCard::Trace::Off);
        auto run = card.run(commands);
        EXPECT_EQ(output, testing_support::linesOf(run.output));
        // With the trace off the log file must not exist at all; an empty one would fail too.
        EXPECT_FALSE(testing_support::fileExists(card.file("ferrandel.log")));
    }
}

}  // namespace
