// The driver's outer face: its exports and the table a host gets.
#include <array>
#include <cstdio>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/driver_host.h"
#include "tests/support/exported_names.h"

namespace {

using testing_support::DriverHost;

// Reports its own destruction, so a test sees that the driver deleted it.
class TrackedByteArray : public ZEVByteArray {
public:
    // Keeps a reference to the caller's flag, which must outlive this object because the
    // destructor writes to it.
    explicit TrackedByteArray(bool& destroyed) : destroyed_(destroyed) {}
    ~TrackedByteArray() override { destroyed_ = true; }

private:
    bool& destroyed_;
};

TEST(FunctionTable, FillsItsSlotsAndLeavesTheHostsAlone) {
    DriverHost& host = DriverHost::instance();
    auto getFunctionList = reinterpret_cast<GetFunctionListFunction>(host.symbol("GetFunctionList"));
    ASSERT_NE(nullptr, getFunctionList);

    // Gives each slot a different fake address, 0x1000 for slot 0 up to 0x101F for slot 31, so an
    // untouched slot can be told from a filled or cleared one. These pointers are compared and
    // must never be called.
    const auto marker = [](int slot) { return reinterpret_cast<FerrandelFunction>(0x1000 + slot); };
    std::array<FerrandelFunction, 32> table;
    for (int slot = 0; slot < 32; ++slot) table[slot] = marker(slot);
    getFunctionList(table.data());
    auto first = table;
    // A second call on the filled table must give the same entries, so a host may ask for the list
    // again.
    getFunctionList(table.data());
    EXPECT_EQ(first, table);

    // The driver must leave these slots as the host had them, not even setting them to null.
    for (int slot : {19, 20, 21, 24, 25, 31}) {
        EXPECT_EQ(marker(slot), table[slot]) << "slot " << slot;
    }
    // The names are mangled and so carry the parameter types: changing a signature changes the
    // symbol, and this list must follow. The same names stand in the export test below.
    const std::pair<int, const char*> named[] = {
        {SLOT_CONNECT, "_Z7ConnectPKcPPPv"},
        {SLOT_DISCONNECT, "_Z10DisconnectPPv"},
        {SLOT_VERIFY_PIN, "_Z9VerifyPINPPviPKc"},
        {SLOT_CHANGE_PIN, "_Z9ChangePINPPviPKc"},
        {SLOT_INIT_PIN, "_Z7InitPINPPvPKc"},
        {SLOT_UPDATE_OBJECT, "_Z12UpdateObjectPPvPKciRK12ZEVByteArray"},
        {SLOT_READ_OBJECT, "_Z10ReadObjectPPvPKciR12ZEVByteArray"},
        {SLOT_ADD_OBJECT, "_Z9AddObjectPPvRK12ZEVByteArrayiPc"},
        {SLOT_DELETE_OBJECT, "_Z12DeleteObjectPPvPKc"},
        {SLOT_GET_OBJECT_MAPPING, "_Z16GetObjectMappingPPvR12ZEVByteArray"},
        {SLOT_SET_OBJECT_MAPPING, "_Z16SetObjectMappingPPvRK12ZEVByteArray"},
        {SLOT_APPLY_PRIVATE_KEY, "_Z15ApplyPrivateKeyPPvPKciRK12ZEVByteArrayRS3_"},
        {SLOT_GENERATE_KEY_PAIR, "_Z15GenerateKeyPairPPviRK12ZEVByteArrayPc"},
        {SLOT_PUT_KEY_PAIR, "_Z10PutKeyPairPPvRK12ZEVByteArrayS3_S3_Pc"},
        {SLOT_GET_SLOT_LIST, "_Z11GetSlotListR15ZEVStringVector"},
        {SLOT_IS_CARD_INSERTED, "_Z14IsCardInsertedPKc"},
        {SLOT_GET_TOKEN_INFO, "_Z12GetTokenInfoPKcPcS1_S1_S1_"},
        {SLOT_GET_ATR, "_Z6GetATRPKcR12ZEVByteArray"},
        {SLOT_GET_PUBLIC_KEY, "_Z12GetPublicKeyPPvPKcR12ZEVByteArray"},
        {SLOT_OPEN, "_Z4Openv"},
        {SLOT_CLOSE, "_Z5Closev"},
    };
    for (const auto& [slot, symbol] : named) {
        EXPECT_EQ(host.symbol(symbol), reinterpret_cast<void*>(table[slot])) << symbol;
    }
    std::set<FerrandelFunction> exportsOnly;
    // These two can be reached only by symbol name, so neither may turn up in the first 24 slots.
    for (void* fn : {reinterpret_cast<void*>(host.getMemorySize()), reinterpret_cast<void*>(host.freeMemory())}) {
        ASSERT_NE(nullptr, fn);
        for (int slot = 0; slot < 24; ++slot) EXPECT_NE(fn, reinterpret_cast<void*>(table[slot]));
    }
}

// Compares the library's symbols with the list in both directions: a helper that slips out fails
// the first loop, a lost operation the second. A new export has to be added here.
TEST(FunctionTable, ExportsExactlyTheDriversSymbols) {
    const std::set<std::string> exports = {
        "GetFunctionList",
        "_Z7ConnectPKcPPPv",
        "_Z10DisconnectPPv",
        "_Z9VerifyPINPPviPKc",
        "_Z9ChangePINPPviPKc",
        "_Z7InitPINPPvPKc",
        "_Z12UpdateObjectPPvPKciRK12ZEVByteArray",
        "_Z10ReadObjectPPvPKciR12ZEVByteArray",
        "_Z9AddObjectPPvRK12ZEVByteArrayiPc",
        "_Z12DeleteObjectPPvPKc",
        "_Z16GetObjectMappingPPvR12ZEVByteArray",
        "_Z16SetObjectMappingPPvRK12ZEVByteArray",
        "_Z12GetPublicKeyPPvPKcR12ZEVByteArray",
        "_Z15ApplyPrivateKeyPPvPKciRK12ZEVByteArrayRS3_",
        "_Z15GenerateKeyPairPPviRK12ZEVByteArrayPc",
        "_Z10PutKeyPairPPvRK12ZEVByteArrayS3_S3_Pc",
        "_Z11GetSlotListR15ZEVStringVector",
        "_Z14IsCardInsertedPKc",
        "_Z12GetTokenInfoPKcPcS1_S1_S1_",
        "_Z6GetATRPKcR12ZEVByteArray",
        "_Z4Openv",
        "_Z5Closev",
        "_Z13GetMemorySizePiS_S_S_S_",
        "_Z10FreeMemoryP12ZEVByteArray",
        "_Z16waitForCardEventPKcPi",
        "_Z22cancelWaitForCardEventv",
    };
    const std::set<std::string> symbols = testing_support::exportedNames(FERRANDEL_LIBRARY_PATH);
    // If the symbols could not be read, stop here with one failure instead of reporting each
    // operation as missing.
    ASSERT_FALSE(symbols.empty());
    for (const std::string& name : symbols) {
        EXPECT_TRUE(exports.count(name)) << "exported but not an operation: " << name;
    }
    for (const std::string& name : exports) {
        EXPECT_TRUE(symbols.count(name)) << "an operation that is not exported: " << name;
    }
}

TEST(SmallExports, OpenCloseGetMemorySizeFreeMemory) {
    DriverHost& host = DriverHost::instance();
    // Open may be repeated, and the two calls to Close after it need not match the number of
    // opens.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(VSC_OK, host.open()());
    host.close()();
    host.close()();

    int32_t values[5] = {-1, -1, -1, -1, -1};
    EXPECT_EQ(VSC_OK, host.getMemorySize()(&values[0], &values[1], &values[2], &values[3], &values[4]));
    // GetMemorySize reports success yet leaves the values at -1, so a caller cannot take success
    // as a sign that they were filled in.
    for (int32_t value : values) EXPECT_EQ(-1, value);

    // Null is accepted and counts as success.
    EXPECT_EQ(VSC_OK, host.freeMemory()(nullptr));
    bool destroyed = false;
    // FreeMemory takes ownership, so the array must come from new and must not be touched
    // afterwards. The flag lives outside the object and can still be read.
    EXPECT_EQ(VSC_OK, host.freeMemory()(new TrackedByteArray(destroyed)));
    EXPECT_TRUE(destroyed) << "FreeMemory must delete through the virtual destructor";
}

// Status codes compare as signed 32-bit values: the platform's cancel code
// is negative, the driver's own are positive.
static_assert(SCARD_E_CANCELLED < 0 && SCARD_E_CANCELLED == static_cast<int32_t>(0x80100002u));
// Checked when the test is compiled. As a signed value 0x80100002 is -2146435070, so a test for a
// negative status catches the cancel code but none of the driver's four listed here.
static_assert(VSC_E_BAD_ARGS > 0 && VSC_E_BAD_PADDING > 0 && VSC_E_FAILED > 0 && VSC_SW_PIN_REJECTED > 0);

}  // namespace
