// C_CreateObject and C_FindObjectsInit with templates made of any bytes,
// through the module's entry points on a card of its own. The session is
// read-only, so token objects are refused before the card is written and
// every input stays in the module's memory; a data object that was made
// must be found again by its own template.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/scratch_folder.h"
#include "pkcs11/entry/entry_points.h"

namespace {

// Types the module knows, so that most inputs reach its checks; any other
// value of the type byte is taken as a raw type.
constexpr CK_ATTRIBUTE_TYPE kTypes[] = {
    CKA_CLASS, CKA_TOKEN, CKA_PRIVATE, CKA_LABEL, CKA_APPLICATION, CKA_VALUE, CKA_OBJECT_ID,
    CKA_CERTIFICATE_TYPE, CKA_ID, CKA_KEY_TYPE, CKA_MODULUS, CKA_PUBLIC_EXPONENT, CKA_MODULUS_BITS,
    CKA_PRIVATE_EXPONENT, CKA_SIGN, CKA_VERIFY, CKA_MODIFIABLE, CKA_SUBJECT, CKA_START_DATE, CKA_LOCAL,
};

CK_SESSION_HANDLE session = 0;

CK_UTF8CHAR_PTR text(const char* value) {
    return reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(value));
}

// Input: a list of (type byte, length byte, value bytes).
std::vector<CK_ATTRIBUTE> templateOf(const uint8_t* data, std::size_t size, std::vector<std::vector<uint8_t>>& values) {
    std::vector<CK_ATTRIBUTE> attributes;
    std::size_t at = 0;
    while (at + 2 <= size && attributes.size() < 32) {
        uint8_t typeByte = data[at];
        std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
        at += 2;
        CK_ATTRIBUTE_TYPE type = typeByte < std::size(kTypes) ? kTypes[typeByte] : typeByte * 0x101u;
        values.emplace_back(data + at, data + at + length);
        at += length;
        attributes.push_back(CK_ATTRIBUTE{type, values.back().empty() ? nullptr : values.back().data(),
                                          static_cast<CK_ULONG>(values.back().size())});
    }
    return attributes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("FERRANDEL_DATA_DIR", (fuzzing::scratchFolder() + "/data").c_str(), 1);
    std::string registry = fuzzing::writeScratchFile("registry.ini", nullptr, 0);
    setenv("ZEV_REGISTRY_FILE", registry.c_str(), 1);
    setenv("FERRANDEL_DRIVER", FERRANDEL_DRIVER_PATH, 1);
    CK_UTF8CHAR label[32];
    std::memset(label, ' ', sizeof label);
    if (p11::initialize(nullptr) != CKR_OK || p11::initToken(0, text("87654321"), 8, label) != CKR_OK) {
        std::abort();
    }
    CK_SESSION_HANDLE setup = 0;
    if (p11::openSession(0, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &setup) != CKR_OK ||
        p11::login(setup, CKU_SO, text("87654321"), 8) != CKR_OK || p11::initPin(setup, text("123456"), 6) != CKR_OK ||
        p11::logout(setup) != CKR_OK ||
        p11::openSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK ||
        p11::login(session, CKU_USER, text("123456"), 6) != CKR_OK) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<std::vector<uint8_t>> values;
    values.reserve(32);
    std::vector<CK_ATTRIBUTE> attributes = templateOf(data, size, values);
    CK_OBJECT_HANDLE made = 0;
    CK_RV created = p11::createObject(session, attributes.data(), attributes.size(), &made);

    CK_RV started = p11::findObjectsInit(session, attributes.data(), attributes.size());
    std::vector<CK_OBJECT_HANDLE> found(8);
    CK_ULONG count = 0;
    if (started == CKR_OK) {
        if (p11::findObjects(session, found.data(), found.size(), &count) != CKR_OK ||
            p11::findObjectsFinal(session) != CKR_OK) {
            std::abort();
        }
    }
    if (created == CKR_OK) {
        std::vector<uint8_t> buffer(64);
        for (CK_ATTRIBUTE& attribute : attributes) {
            attribute.pValue = buffer.data();
            attribute.ulValueLen = buffer.size();
        }
        p11::getAttributeValue(session, made, attributes.data(), attributes.size());
        CK_OBJECT_CLASS objectClass = CKO_DATA;
        CK_ATTRIBUTE classOf{CKA_CLASS, &objectClass, sizeof objectClass};
        if (p11::getAttributeValue(session, made, &classOf, 1) != CKR_OK) {
            std::abort();
        }
        // A data object holds its template's values as given.
        bool seen = false;
        for (CK_ULONG index = 0; index < count; ++index) {
            seen = seen || found[index] == made;
        }
        if (objectClass == CKO_DATA && (started != CKR_OK || !seen)) {
            std::abort();
        }
        if (p11::destroyObject(session, made) != CKR_OK) {
            std::abort();
        }
    }
    return 0;
}
