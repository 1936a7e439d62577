// Data objects written, read, listed and deleted; keys listed and deleted.
#include <regex>

#include <gtest/gtest.h>

#include "tests/tool/tool_card.h"
#include "zev2.h"

namespace tool_tests {
namespace {

using testing_support::readFile;
using testing_support::writeFile;

using ToolObjects = ToolCard;

// The row of `list` for an id: "id kind bytes bits", blanks collapsed.
std::string rowOf(const std::string& listing, const std::string& id) {
    // Returns the first row whose first column is exactly the id, or an empty string when there is
    // none, which the tests use to show that an object is gone.
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::string row = std::regex_replace(line, std::regex(" +"), " ");
        // A prefix test: rfind from position 0 can match only at the start. The added blank keeps
        // "notes" from matching "notes2", and a key's id does not match its "p" row.
        if (row.rfind(id + " ", 0) == 0) {
            return row;
        }
    }
    return "";
}

TEST_F(ToolObjects, DataObjectsRoundTripAndListShowsEveryKind) {
    TOOL_TEST_NEEDS("GetSlotList", "VerifyPIN", "ChangePIN", "InitPIN", "GenerateKeyPair");
    // Before initialise the card is already listable, with no PIN given.
    EXPECT_EQ("the card holds no objects\n", tool({"list"}).out);
    initialise();

    std::string everyByte;
    // All 256 byte values, with NUL, newline and carriage return among them, so a stop at a NUL or
    // a translated line end would show.
    for (int value = 0; value < 256; ++value) everyByte += static_cast<char>(value);
    writeFile(path("every-byte"), everyByte);
    ProcessRun written = tool({"write", "notes", path("every-byte")}, kPin + "\n");
    ASSERT_TRUE(succeeded(written));
    EXPECT_EQ("object notes: 256 bytes stored\n", written.out);
    EXPECT_EQ(everyByte, tool({"read", "notes"}, kPin + "\n").out);

    writeFile(path("short"), "short");
    // The second write replaces 256 bytes by 5; reading back exactly "short" shows that no tail of
    // the old content remains.
    ASSERT_TRUE(succeeded(tool({"write", "notes", path("short")}, kPin + "\n")));
    ASSERT_TRUE(succeeded(tool({"read", "notes", "-o", path("read-back")}, kPin + "\n")));
    EXPECT_EQ("short", readFile(path("read-back")));
    writeFile(path("empty"), "");
    ASSERT_TRUE(succeeded(tool({"write", "empty", path("empty")}, kPin + "\n")));

    std::string keyId = makeKey(1024);
    // The DER export is needed for its length, which the key pair's row shows as its size below.
    ASSERT_TRUE(succeeded(tool({"export-pubkey", keyId, "--der", "-o", path("public.der")})));
    // The object mapping is the host library's; put one on the card the
    // way the token file holds it.
    {
        // The block ends the card object's life before the tool opens the file again.
        ZEVProperties card;
        ASSERT_EQ(ZEV_OK, card.load(tokenPath().c_str()));
        // The value is hex text: CAFE01 is three bytes, which is why the list shows 3 and the read
        // gives CA FE 01.
        card.putProperty("0", "CAFE01");
        ASSERT_EQ(ZEV_OK, card.save(tokenPath().c_str(), ""));
    }

    ProcessRun listed = tool({"list"});
    ASSERT_TRUE(succeeded(listed));
    // After the kind comes a label, a hyphen where there is none, then the size in bytes; key rows
    // end with the key's bits.
    EXPECT_EQ("0 object mapping - 3", rowOf(listed.out, "0"));
    EXPECT_EQ("empty data empty 0", rowOf(listed.out, "empty"));
    EXPECT_EQ("notes data notes 5", rowOf(listed.out, "notes"));
    EXPECT_EQ(keyId + " key pair " + keyId + " " + std::to_string(readFile(path("public.der")).size()) + " 1024",
              rowOf(listed.out, keyId));
    // The size may be anything from 100 to 199 bytes. The id can go into the pattern as it is,
    // since it holds only digits and hyphens.
    EXPECT_TRUE(std::regex_match(rowOf(listed.out, "p" + keyId),
                                 std::regex("p" + keyId + " private exponent - 1[0-9][0-9] 1024")))
        << listed.out;
    EXPECT_EQ(std::string::npos, listed.out.find("__")) << "the card's own entries are no objects";
    EXPECT_EQ("\xCA\xFE\x01", tool({"read", "0"}, kPin + "\n").out);

    ProcessRun deleted = tool({"delete", "notes"}, kPin + "\n");
    EXPECT_EQ("object notes deleted\n", deleted.out);
    EXPECT_TRUE(failedWith(tool({"read", "notes"}, kPin + "\n"), "no such object: notes"));
    // One delete by the key's id has to remove both of its rows, the key pair and the private
    // exponent, and leave the object mapping alone.
    deleted = tool({"delete", keyId}, kPin + "\n");
    EXPECT_EQ("key " + keyId + " deleted\n", deleted.out);
    listed = tool({"list"});
    EXPECT_EQ("", rowOf(listed.out, keyId));
    EXPECT_EQ("", rowOf(listed.out, "p" + keyId));
    EXPECT_NE("", rowOf(listed.out, "0"));
}

TEST_F(ToolObjects, AWriteWhoseSaveFailsIsReportedAndChangesNothing) {
    TOOL_TEST_NEEDS_FILE_SIZE_LIMIT();
    TOOL_TEST_NEEDS("GetSlotList", "VerifyPIN", "ChangePIN", "InitPIN");
    initialise();
    const std::string before = token();
    writeFile(path("large"), std::string(4096, 'L'));
    // The limit is the token file's present size, so a save with 4096 bytes more cannot be
    // completed.
    ProcessRun run = tool({"write", "large", path("large")}, kPin + "\n", static_cast<long>(before.size()));
    EXPECT_TRUE(failedWith(run, "the save of the token file failed"));
    EXPECT_EQ(before, token());
}

}  // namespace
}  // namespace tool_tests
