// A PKCS#11 client as a Windows program writes one: it loads the module with
// LoadLibrary, takes its function list, sets up a blank card, logs in,
// makes an RSA key pair and signs one message with PKCS #1 v1.5 and with
// PSS, both over SHA-256. It writes what an outside referee needs to check
// the signatures into a folder:
//   modulus.hex, exponent.hex   the public key, as hex text
//   message.txt                 the message signed
//   pkcs1.sig, pss.sig          the signatures
// and prints the file of the driver the module loaded.
//
//   pkcs11_client MODULE FOLDER
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <p11-kit/pkcs11.h>

namespace {

constexpr const char* kSoPin = "87654321";
constexpr const char* kUserPin = "123456";
// The closing newline is part of the signed bytes. C_Sign and message.txt both take the text from
// here, so the referee must check the file whole, newline included.
constexpr const char* kMessage = "A message signed through ferrandel-pkcs11.dll.\n";

using Bytes = std::vector<unsigned char>;

void check(CK_RV result, const char* call) {
    if (result != CKR_OK) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%lX", static_cast<unsigned long>(result));
        throw std::runtime_error(std::string(call) + " failed: " + code);
    }
}

// Cryptoki declares its text parameters without const, even where it only reads them. The result
// points at the caller's constant text, so pass it only as input.
CK_UTF8CHAR_PTR utf8(const char* text) {
    return reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(text));
}

// Counts the bytes without the terminating NUL, since PINs and messages go to Cryptoki with a
// length: the user PIN gives 6.
CK_ULONG length(const char* text) {
    return static_cast<CK_ULONG>(std::string(text).size());
}

void writeFile(const std::string& path, const void* data, std::size_t size) {
    // Binary mode keeps the C runtime from turning "\n" into "\r\n", which would change the
    // message and any signature holding that byte. The folder must already exist, for fopen
    // creates none.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
        throw std::runtime_error("cannot write " + path);
    }
}

void writeHex(const std::string& path, const Bytes& bytes) {
    std::string text;
    char digits[3];
    for (unsigned char byte : bytes) {
        // Two digits for each byte keep the leading zeros: the bytes 01 00 01 become "010001", not
        // "101".
        std::snprintf(digits, sizeof digits, "%02X", byte);
        text += digits;
    }
    text += "\n";
    writeFile(path, text.data(), text.size());
}

Bytes attribute(CK_FUNCTION_LIST& f, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
    // With a null pValue the first call only reports the value's length. The second call takes
    // that length as the buffer's size and fills it.
    CK_ATTRIBUTE wanted{type, nullptr, 0};
    check(f.C_GetAttributeValue(session, object, &wanted, 1), "C_GetAttributeValue");
    Bytes value(wanted.ulValueLen);
    wanted.pValue = value.data();
    check(f.C_GetAttributeValue(session, object, &wanted, 1), "C_GetAttributeValue");
    return value;
}

Bytes sign(CK_FUNCTION_LIST& f, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key, CK_MECHANISM mechanism) {
    check(f.C_SignInit(session, &mechanism, key), "C_SignInit");
    CK_ULONG size = 0;
    // Asking for the size with a null buffer leaves the signing operation active, so the next
    // C_Sign needs no second C_SignInit.
    check(f.C_Sign(session, utf8(kMessage), length(kMessage), nullptr, &size), "C_Sign (size)");
    Bytes signature(size);
    check(f.C_Sign(session, utf8(kMessage), length(kMessage), signature.data(), &size), "C_Sign");
    // The size reported first may be more than the signature needs; the second call sets the true
    // length, and the rest is cut off.
    signature.resize(size);
    return signature;
}

// A blank card takes the first PUK; then the user PIN, set by the officer.
CK_SESSION_HANDLE userSession(CK_FUNCTION_LIST& f, CK_SLOT_ID slot) {
    // A token label is exactly 32 bytes, padded with blanks and without a NUL, so this one is
    // blank throughout.
    CK_UTF8CHAR label[32];
    std::memset(label, ' ', sizeof label);
    // C_InitToken comes before C_OpenSession because it is refused while a session with the token
    // is open. It also destroys the objects a token already holds.
    check(f.C_InitToken(slot, utf8(kSoPin), length(kSoPin), label), "C_InitToken");
    CK_SESSION_HANDLE session = 0;
    // Cryptoki demands the serial flag in every call; the officer's login and C_InitPIN need the
    // read/write one.
    check(f.C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session), "C_OpenSession");
    check(f.C_Login(session, CKU_SO, utf8(kSoPin), length(kSoPin)), "C_Login (officer)");
    check(f.C_InitPIN(session, utf8(kUserPin), length(kUserPin)), "C_InitPIN");
    // Only one kind of user can be logged in at a time, so the officer has to leave before the
    // user's login.
    check(f.C_Logout(session), "C_Logout");
    check(f.C_Login(session, CKU_USER, utf8(kUserPin), length(kUserPin)), "C_Login (user)");
    return session;
}

void run(const char* modulePath, const std::string& folder) {
    HMODULE module = ::LoadLibraryA(modulePath);
    if (module == nullptr) {
        throw std::runtime_error(std::string("LoadLibrary ") + modulePath + ": error " +
                                 std::to_string(::GetLastError()));
    }
    auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(
        reinterpret_cast<void*>(::GetProcAddress(module, "C_GetFunctionList")));
    if (getFunctionList == nullptr) {
        throw std::runtime_error("the module exports no C_GetFunctionList");
    }
    CK_FUNCTION_LIST* list = nullptr;
    check(getFunctionList(&list), "C_GetFunctionList");
    // The list belongs to the module, which therefore stays loaded for as long as f is used.
    CK_FUNCTION_LIST& f = *list;
    check(f.C_Initialize(nullptr), "C_Initialize");

    char driverFile[MAX_PATH] = {};
    // GetModuleHandle finds only what the process has already loaded and loads nothing itself, so
    // a null here means that neither loading nor initializing the module brought the driver in.
    HMODULE driver = ::GetModuleHandleA("ferrandel.dll");
    if (driver == nullptr || ::GetModuleFileNameA(driver, driverFile, MAX_PATH) == 0) {
        throw std::runtime_error("the module has loaded no ferrandel.dll");
    }
    std::printf("driver: %s\n", driverFile);

    CK_SLOT_ID slots[4];
    // On the way in, count is the room in slots; on the way out, the number of slots with a token
    // present. More than four make the call fail with CKR_BUFFER_TOO_SMALL.
    CK_ULONG count = 4;
    check(f.C_GetSlotList(CK_TRUE, slots, &count), "C_GetSlotList");
    if (count == 0) {
        throw std::runtime_error("no slot");
    }
    CK_SESSION_HANDLE session = userSession(f, slots[0]);

    CK_MECHANISM generation{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    CK_ULONG bits = 2048;
    CK_BBOOL yes = CK_TRUE;
    char id[] = "windows";
    // The templates hold pointers to the locals above, which must live until C_GenerateKeyPair
    // returns. No public exponent is asked for, so the one used is read back from the key below.
    // The shared CKA_ID, 7 bytes without the NUL, ties the two halves together.
    CK_ATTRIBUTE publicTemplate[] = {
        {CKA_MODULUS_BITS, &bits, sizeof bits}, {CKA_TOKEN, &yes, sizeof yes}, {CKA_ID, id, sizeof id - 1}};
    CK_ATTRIBUTE privateTemplate[] = {{CKA_TOKEN, &yes, sizeof yes}, {CKA_SIGN, &yes, sizeof yes},
                                      {CKA_ID, id, sizeof id - 1}};
    CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
    check(f.C_GenerateKeyPair(session, &generation, publicTemplate, 3, privateTemplate, 3, &publicKey, &privateKey),
          "C_GenerateKeyPair");

    writeHex(folder + "\\modulus.hex", attribute(f, session, publicKey, CKA_MODULUS));
    writeHex(folder + "\\exponent.hex", attribute(f, session, publicKey, CKA_PUBLIC_EXPONENT));
    writeFile(folder + "\\message.txt", kMessage, std::string(kMessage).size());

    Bytes pkcs1 = sign(f, session, privateKey, CK_MECHANISM{CKM_SHA256_RSA_PKCS, nullptr, 0});
    writeFile(folder + "\\pkcs1.sig", pkcs1.data(), pkcs1.size());
    // The hash must match the mechanism's. The salt is 32 bytes, as long as a SHA-256 digest, and
    // a verifier has to expect the same hash, mask function and salt length.
    CK_RSA_PKCS_PSS_PARAMS pss{CKM_SHA256, CKG_MGF1_SHA256, 32};
    Bytes pssSignature = sign(f, session, privateKey, CK_MECHANISM{CKM_SHA256_RSA_PKCS_PSS, &pss, sizeof pss});
    writeFile(folder + "\\pss.sig", pssSignature.data(), pssSignature.size());

    check(f.C_Logout(session), "C_Logout");
    check(f.C_CloseSession(session), "C_CloseSession");
    check(f.C_Finalize(nullptr), "C_Finalize");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s MODULE FOLDER\n", argv[0]);
        return 2;
    }
    try {
        run(argv[1], argv[2]);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "pkcs11_client: %s\n", failure.what());
        return 1;
    }
    return 0;
}
