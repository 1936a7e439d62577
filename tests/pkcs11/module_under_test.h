// The PKCS#11 module as a client loads it: the library, C_GetFunctionList, and
// every call through the function list. Each test process gets a data
// folder and an empty registry of its own.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <p11-kit/pkcs11.h>

#include "ferrandel.h"
#include "host/driver_library.h"
#include "tests/support/temp_folder.h"

namespace pkcs11_testing {

inline constexpr const char* kSoPin = "87654321";
inline constexpr const char* kUserPin = "123456";

CK_FUNCTION_LIST& module();
// Called before module() in a child started on its parent's card. Any
// other process on Windows, where the token folder is the machine's and no
// setting moves it, starts on a blank card: the card's files are removed
// before the module is loaded.
void joinParentsCard();
const testing_support::TempFolder& testFolder();
// The card's token file, where the module's driver keeps it.
std::string tokenFile();

CK_UTF8CHAR_PTR text(const char* value);
CK_ULONG length(const char* value);

// Initialises the module, gives the card a PUK and a user PIN, and opens a
// read-write session logged in as the user.
CK_SESSION_HANDLE userSession();

// In a forked child, on a card the parent set up: initialises the module and
// opens a read-write session logged in as the user; exits 10 when any of it
// fails, since a child has no test to report to.
CK_SESSION_HANDLE childUserSession();

struct KeyPair {
    CK_OBJECT_HANDLE publicKey = 0;
    CK_OBJECT_HANDLE privateKey = 0;
};
// A 1024-bit key with the id "k1", made once per test process.
KeyPair testKey(CK_SESSION_HANDLE session);

using Bytes = std::vector<CK_BYTE>;

// One attribute's value; empty when the object does not give it.
Bytes attributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type);

std::vector<CK_OBJECT_HANDLE> findAll(CK_SESSION_HANDLE session, std::vector<CK_ATTRIBUTE> search);

// The driver as another host on this process sees the card.
class Driver {
public:
    Driver() : library_(FERRANDEL_LIBRARY_PATH) {
        library_.get<SLOT_CONNECT>()("Virtual Smart Card Reader", &card_);
    }
    void update(const std::string& id, const Bytes& value) {
        ASSERT_EQ(VSC_OK,
                  library_.get<SLOT_UPDATE_OBJECT>()(card_, id.c_str(), 0, ZEVByteArray(value.data(), value.size())));
    }
    Bytes read(const std::string& id) {
        ZEVByteArray value;
        library_.get<SLOT_READ_OBJECT>()(card_, id.c_str(), 0, value);
        return Bytes(value.getContent(), value.getContent() + value.getLength());
    }

private:
    host::DriverLibrary library_;
    CardHandle card_ = nullptr;
};

}  // namespace pkcs11_testing
