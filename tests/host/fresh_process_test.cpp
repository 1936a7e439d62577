// Every change is in the token file when the operation returns: a process
// started afterwards, connecting to the same reader, sees it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/driver_host.h"
#include "tests/support/probe_card.h"
#include "tests/support/probe_runner.h"

namespace {

using testing_support::bytesOf;
using testing_support::DriverHost;

// Changes a token through the driver in this process, then has a probe process with the same data
// folder and registry connect to it and read everything back. This process never disconnects in
// between, so a change held back until Disconnect would be missed by the probe and fail the test.
TEST(FreshProcess, SeesEveryChangeOfTheToken) {
    DriverHost& host = DriverHost::instance();
    CardHandle card = host.connectFresh("shared");
    ASSERT_EQ(VSC_OK, host.updateObject()(card, "gone", 0, bytesOf("99")));
    ASSERT_EQ(VSC_OK, host.changePin()(card, VSC_KIND_PUK, "puk-seen"));
    ASSERT_EQ(VSC_OK, host.initPin()(card, "pin-seen"));
    ASSERT_EQ(VSC_OK, host.updateObject()(card, "q#kept", 0, bytesOf("0102")));
    ASSERT_EQ(VSC_OK, host.setObjectMapping()(card, bytesOf("ABCD")));
    char idBuffer[VSC_ID_BUFFER_SIZE] = "x#added";
    ASSERT_EQ(VSC_OK, host.addObject()(card, bytesOf("EE"), 0, idBuffer));
    ASSERT_EQ(VSC_OK, host.deleteObject()(card, "gone"));

    auto run = testing_support::runProbe(
        {host.dataFolder(), host.root() + "/registry.ini", host.root()},
        {"connect", "shared", "verify", "1", "pin-seen", "verify", "2", "puk-seen", "verify", "1", "puk-seen",
         "read", "kept", "getmap", "read", "added", "read", "gone"});
    ASSERT_EQ(0, run.exitCode);
    // Objects stored as "q#kept" and "x#added" are found by the part after the "#". The PUK is
    // rejected as a PIN, and the deleted object reads as success with no bytes.
    const std::vector<std::string> expected = {
        "connect=0", "verify=0", "verify=0", "verify=" + std::to_string(VSC_SW_PIN_REJECTED),
        "read=0 0102", "getmap=0 ABCD", "read=0 EE", "read=0 "};
    EXPECT_EQ(expected, testing_support::linesOf(run.output));
}

}  // namespace
