// Two threads of one host changing the token at once. The driver asks hosts
// not to, but one that does must not lose a change or corrupt the map.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/driver_host.h"
#include "zev2.h"

namespace {

using testing_support::bytesOf;
using testing_support::DriverHost;
using testing_support::hexOf;

// Runs two threads over one card handle, each changing ten objects of its own 150 times, then
// replays the same sequence to work out what the token file must hold. Keys carry the thread
// number, so a thread's reads and the final values do not depend on how the two interleave. The
// file is loaded only after both joins, when neither thread can still change it.
constexpr int kChanges = 150;

// Hex text of even length whose size varies with the change: thread 0, change 3 gives 10, eight E
// and 1003, which is 7 bytes.
std::string valueOf(int thread, int change) {
    return std::to_string(10 + thread) + std::string(2 * (change % 17 + 1), 'E') + std::to_string(1000 + change);
}

TEST(TwoThreads, ChangingOneTokenAtOnceLoseNothing) {
    DriverHost& host = DriverHost::instance();
    CardHandle card = host.connectFresh("two-threads");
    std::vector<std::string> newIds(2);
    auto work = [&](int thread) {
        const std::string prefix = "t" + std::to_string(thread) + "-";
        for (int change = 0; change < kChanges; ++change) {
            const std::string key = prefix + std::to_string(change % 10);
            ASSERT_EQ(VSC_OK, host.updateObject()(card, key.c_str(), 0, bytesOf(valueOf(thread, change))));
            if (change % 7 == 3) {
                // Change 3 deletes object 8, which this thread first writes at change 8, so
                // deleting an absent object must report success too.
                ASSERT_EQ(VSC_OK, host.deleteObject()(card, (prefix + std::to_string((change + 5) % 10)).c_str()));
            }
            ZEVByteArray read;
            ASSERT_EQ(VSC_OK, host.readObject()(card, key.c_str(), 0, read));
            ASSERT_EQ(valueOf(thread, change), hexOf(read));
        }
        char idBuffer[VSC_ID_BUFFER_SIZE] = {};
        ASSERT_EQ(VSC_OK, host.addObject()(card, ZEVByteArray(), 0, idBuffer));
        newIds[thread] = idBuffer;
    };
    std::thread first(work, 0);
    std::thread second(work, 1);
    first.join();
    second.join();
    EXPECT_NE(newIds[0], newIds[1]) << "both threads were given one new id";

    // What each thread left, as another process finds it in the file.
    ZEVProperties file;
    ASSERT_EQ(ZEV_OK, file.load(host.tokenPath("two-threads").c_str()));
    for (int thread = 0; thread < 2; ++thread) {
        std::vector<std::string> expected(10);
        for (int change = 0; change < kChanges; ++change) {
            expected[change % 10] = valueOf(thread, change);
            // Order matters in this replay: change 143 clears object 8 and change 148 writes it
            // again.
            if (change % 7 == 3) expected[(change + 5) % 10].clear();
        }
        for (int object = 0; object < 10; ++object) {
            const std::string key = "t" + std::to_string(thread) + "-" + std::to_string(object);
            const char* value = file.getProperty(key.c_str(), nullptr);
            EXPECT_EQ(expected[object], value != nullptr ? value : "") << key;
        }
    }
}

}  // namespace
