/*
 * Checks that the driver's slots for applying, generating and importing keys hold the same
 * addresses as the functions exported under their mangled names. A missing export ends the test
 * first, so two nulls cannot pass as equal.
 */
#include <gtest/gtest.h>

#include "tests/support/driver_host.h"

namespace {

using testing_support::DriverHost;

TEST(RsaSlots, HoldTheExportedOperations) {
    DriverHost& host = DriverHost::instance();
    const std::pair<int, const char*> slots[] = {
        {SLOT_APPLY_PRIVATE_KEY, "_Z15ApplyPrivateKeyPPvPKciRK12ZEVByteArrayRS3_"},
        {SLOT_GENERATE_KEY_PAIR, "_Z15GenerateKeyPairPPviRK12ZEVByteArrayPc"},
        {SLOT_PUT_KEY_PAIR, "_Z10PutKeyPairPPvRK12ZEVByteArrayS3_S3_Pc"},
    };
    for (const auto& [slot, symbol] : slots) {
        void* exported = host.symbol(symbol);
        ASSERT_NE(nullptr, exported) << symbol;
        EXPECT_EQ(exported, host.slot<void*>(slot)) << symbol;
    }
}

}  // namespace
