// Programs sharing the card, as real processes: four writers at once, a
// writer killed at any moment, and a reader that never writes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_version.h"
#include "tests/pkcs11/child_run.h"
#include "tests/pkcs11/module_under_test.h"
#include "tests/support/temp_folder.h"
#include "zev2.h"

namespace pkcs11_testing {
namespace {


// What a writer was told CKR_OK for, one line each in a file of its own.
struct Acknowledged {
    // The defaults describe an object without an acknowledged change: no application, not
    // destroyed. An entry stays in the map after its destruction, so that the final check can look
    // for the object and expect not to find it.
    CK_OBJECT_CLASS objectClass = CKO_DATA;
    bool isPrivate = false;
    std::string id;
    // Empty until a "set" line is read; the check then expects an empty CKA_APPLICATION on the
    // card.
    std::string application;
    std::string applicationAsked;  // a change begun, not acknowledged: either holds
    bool destroyed = false;
    bool destroying = false;  // a destruction begun, not acknowledged: may be gone
};

// Where a writer's acknowledgements go: a file, appended to and flushed a
// line at a time, so that the system holds every line written before a kill.
class Acknowledgements {
public:
    // Opened for appending to the file the parent made empty beforehand. This runs in the child
    // program, where a failure can only be told through the exit code, so it ends at once with 21.
    explicit Acknowledgements(const std::string& path) : file_(std::fopen(path.c_str(), "ab")) {
        if (file_ == nullptr) {
            std::_Exit(21);
        }
    }
    // One write of a short line: whole or not at all, even when killed.
    void report(const std::string& line) {
        // The newline joins the text before the write, so that both go out together; linesFrom
        // takes a line without its newline as not acknowledged. The flush leaves nothing in the
        // buffer for a kill or std::_Exit to lose.
        std::string whole = line + "\n";
        if (std::fwrite(whole.data(), 1, whole.size(), file_) != whole.size() || std::fflush(file_) != 0) {
            std::_Exit(20);
        }
    }

private:
    std::FILE* file_;
};

// A writer's file of acknowledgements, new and empty.
std::string acknowledgementFile(const std::string& name) {
    // The file exists and is empty before the writer starts, so a parent that polls it reads
    // "nothing yet" until the first line arrives.
    std::string path = testFolder().file("acknowledged-" + name);
    testing_support::writeFile(path, "");
    return path;
}

// Every whole line a writer acknowledged until it ended or was killed.
std::vector<std::string> linesFrom(const std::string& path) {
    std::string all = testing_support::readFile(path);
    std::vector<std::string> lines;
    std::istringstream stream(all);
    // getline meets the end of the file only on a last line that lacks its newline. From "create
    // a\ncrea" the first line is kept and "crea" is dropped; a file that ends in a newline loses
    // nothing.
    for (std::string line; std::getline(stream, line);) {
        if (!stream.eof()) {
            lines.push_back(line);
        }
    }
    return lines;
}

// "create LABEL CLASS PRIVATE ID", "set LABEL APPLICATION", "destroy LABEL",
// and before a change is asked for, "setting LABEL APPLICATION" and
// "destroying LABEL".
void apply(std::map<std::string, Acknowledged>& known, const std::string& line) {
    // Lines must be applied in the order they were written, since a later one overrides an earlier
    // one. A label seen for the first time gets a fresh entry from the map's operator[].
    std::istringstream words(line);
    std::string what, label;
    words >> what >> label;
    if (what == "create") {
        Acknowledged& object = known[label];
        words >> object.objectClass >> object.isPrivate >> object.id;
    } else if (what == "setting") {
        words >> known[label].applicationAsked;
    } else if (what == "set") {
        words >> known[label].application;
        // Once the change is acknowledged the old value is no longer acceptable, so the
        // alternative goes and only the new value passes the check.
        known[label].applicationAsked.clear();
    } else if (what == "destroying") {
        known[label].destroying = true;
    } else if (what == "destroy") {
        known[label].destroyed = true;
    }
}

// Each step has its own code, and the child ends with it at once. The parent sees it from wait(),
// so a failed step can't pass for a finished share, and nothing more is reported after it.
void need(CK_RV rv, int code) {
    if (rv != CKR_OK) {
        std::fprintf(stderr, "writer step %d: 0x%lx\n", code, static_cast<unsigned long>(rv));
        std::_Exit(code);
    }
}

CK_OBJECT_HANDLE createValueObject(CK_SESSION_HANDLE session, CK_OBJECT_CLASS objectClass, std::string& label,
                                   bool isPrivate, std::string& id) {
    CK_BBOOL yes = CK_TRUE, privacy = isPrivate ? CK_TRUE : CK_FALSE;
    CK_CERTIFICATE_TYPE x509 = CKC_X_509;
    // The filling is the label's length: "w0-0" gives 1024 bytes of value 4. The later checks
    // compare class, id, privacy and application, not this value.
    Bytes value(1024, static_cast<CK_BYTE>(label.size()));
    // The attributes hold pointers to the locals above and into label and id, so all of these must
    // stay unchanged until C_CreateObject returns. That is also why the strings come as non-const
    // references.
    std::vector<CK_ATTRIBUTE> attributes = {
        {CKA_CLASS, &objectClass, sizeof objectClass}, {CKA_TOKEN, &yes, 1},
        {CKA_PRIVATE, &privacy, 1},                    {CKA_LABEL, label.data(), label.size()},
        {CKA_ID, id.data(), id.size()},                {CKA_VALUE, value.data(), value.size()},
    };
    if (objectClass == CKO_CERTIFICATE) {
        attributes.push_back({CKA_CERTIFICATE_TYPE, &x509, sizeof x509});
    }
    CK_OBJECT_HANDLE made = 0;
    need(module().C_CreateObject(session, attributes.data(), attributes.size(), &made), 11);
    return made;
}

// One writer's share: data objects, certificates and key pairs, changed
// and some destroyed, each step reported once it was acknowledged.
void writeShare(CK_SESSION_HANDLE session, int writer, int count, Acknowledgements& acknowledged) {
    CK_FUNCTION_LIST& f = module();
    for (int index = 0; index < count; ++index) {
        // The writer's number keeps labels apart between processes, for example "w2-7" with the id
        // "id-w2-7". The check finds objects by label and expects exactly one match.
        std::string label = "w" + std::to_string(writer) + "-" + std::to_string(index);
        std::string id = "id-" + label;
        bool isPrivate = index % 2 == 1;
        std::vector<std::pair<CK_OBJECT_CLASS, CK_OBJECT_HANDLE>> made;
        // Writers started by one test share the driver's card handle value,
        // so they take turns for the seconds new key ids are made of: two
        // key pairs each.
        if (index % 25 == 4) {
            // With 50 steps this branch is taken at index 4 and 29.
            CK_MECHANISM mechanism{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
            CK_ULONG bits = 1024;
            CK_BBOOL yes = CK_TRUE;
            CK_ATTRIBUTE publicTemplate[] = {{CKA_MODULUS_BITS, &bits, sizeof bits}, {CKA_TOKEN, &yes, 1},
                                             {CKA_ID, id.data(), id.size()}, {CKA_LABEL, label.data(), label.size()}};
            CK_ATTRIBUTE privateTemplate[] = {{CKA_TOKEN, &yes, 1}, {CKA_ID, id.data(), id.size()},
                                              {CKA_LABEL, label.data(), label.size()}};
            CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
            need(f.C_GenerateKeyPair(session, &mechanism, publicTemplate, 4, privateTemplate, 3, &publicKey,
                                     &privateKey),
                 12);
            acknowledged.report("create " + label + " " + std::to_string(CKO_PUBLIC_KEY) + " 0 " + id);
            // Both halves were generated with the same label, but the check allows one object per
            // label. The private half is therefore recorded as "w0-4+", the name it gets from the
            // rename below, while the id stays common to both.
            acknowledged.report("create " + label + "+ " + std::to_string(CKO_PRIVATE_KEY) + " 1 " + id);
            // The private half is renamed below under its own label.
            std::string privateLabel = label + "+";
            CK_ATTRIBUTE rename{CKA_LABEL, privateLabel.data(), privateLabel.size()};
            need(f.C_SetAttributeValue(session, privateKey, &rename, 1), 13);
            // Of the indexes 4 and 29 only 29 passes, so each writer keeps one full pair and one
            // private key whose public half is gone. That private key must still be found
            // afterwards.
            if (index > 25) {
                need(f.C_DestroyObject(session, publicKey), 14);
                acknowledged.report("destroy " + label);
            }
            continue;
        }
        // Indexes 2, 7, 12 and so on become certificates, the rest data objects; the key pair
        // indexes have already left the loop body.
        CK_OBJECT_CLASS objectClass = index % 5 == 2 ? CKO_CERTIFICATE : CKO_DATA;
        CK_OBJECT_HANDLE object = createValueObject(session, objectClass, label, isPrivate, id);
        acknowledged.report("create " + label + " " + std::to_string(objectClass) + " " + (isPrivate ? "1 " : "0 ") + id);
        // Index 0, 3, 6 and 9 are changed, but 12 is not, being a certificate.
        if (objectClass == CKO_DATA && index % 3 == 0) {
            std::string application = "changed-" + label;
            CK_ATTRIBUTE change{CKA_APPLICATION, application.data(), application.size()};
            need(f.C_SetAttributeValue(session, object, &change, 1), 15);
            acknowledged.report("set " + label + " " + application);
        }
        // Index 6 is changed above and then destroyed, 13 is destroyed unchanged, and 27 is a
        // destroyed certificate, so destruction meets different kinds of object.
        if (index % 7 == 6) {
            need(f.C_DestroyObject(session, object), 16);
            acknowledged.report("destroy " + label);
        }
    }
    f.C_Finalize(nullptr);
}

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Every acknowledged object is there as acknowledged, and gone when its
// destruction was acknowledged.
void expectAsAcknowledged(CK_SESSION_HANDLE session, const std::map<std::string, Acknowledged>& known) {
    for (const auto& [label, object] : known) {
        // The map's key is const, while the search attribute needs a pointer to non-const data.
        std::string wanted = label;
        std::vector<CK_OBJECT_HANDLE> found = findAll(session, {{CKA_LABEL, wanted.data(), wanted.size()}});
        if (object.destroyed) {
            EXPECT_TRUE(found.empty()) << label << " was destroyed";
            continue;
        }
        // A destruction that was begun may have happened or not. If the object is still there, it
        // gets the full check below: a half-destroyed one does not pass.
        if (object.destroying && found.empty()) {
            continue;
        }
        ASSERT_EQ(1u, found.size()) << label;
        CK_ULONG shownClass = 0;
        Bytes classBytes = attributeValue(session, found[0], CKA_CLASS);
        // The copy is bounded by both sizes, so it neither reads past what the module returned nor
        // writes past shownClass.
        std::memcpy(&shownClass, classBytes.data(), std::min(classBytes.size(), sizeof shownClass));
        EXPECT_EQ(object.objectClass, shownClass) << label;
        EXPECT_EQ(bytesOf(object.id), attributeValue(session, found[0], CKA_ID)) << label;
        EXPECT_EQ(Bytes{static_cast<CK_BYTE>(object.isPrivate)}, attributeValue(session, found[0], CKA_PRIVATE)) << label;
        Bytes application = attributeValue(session, found[0], CKA_APPLICATION);
        // The second value counts only while a change is pending. Without that test for emptiness,
        // an object with an acknowledged application could pass after losing it.
        EXPECT_TRUE(application == bytesOf(object.application) ||
                    (!object.applicationAsked.empty() && application == bytesOf(object.applicationAsked)))
            << label;
    }
}

void expectNothingPrivateWithoutLogin() {
    CK_FUNCTION_LIST& f = module();
    CK_SESSION_HANDLE session = 0;
    ASSERT_EQ(CKR_OK, f.C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    // An empty template matches every object the session may see, so a private object would turn
    // up here whatever its label. This has to run before C_Login, because a login holds for all
    // sessions of the program.
    for (CK_OBJECT_HANDLE object : findAll(session, {})) {
        EXPECT_EQ(Bytes{CK_FALSE}, attributeValue(session, object, CKA_PRIVATE)) << "a private object shows";
    }
    ASSERT_EQ(CKR_OK, f.C_CloseSession(session));
}

// What a program that starts afterwards finds: nothing private before the
// login, then every acknowledged object.
void checkAfterwards(const std::map<std::string, Acknowledged>& known) {
    CK_FUNCTION_LIST& f = module();
    // C_Initialize succeeds only if the caller has finalized the module, so the token is met anew.
    // The module is left initialized and logged in at the end; the caller finalizes it.
    ASSERT_EQ(CKR_OK, f.C_Initialize(nullptr));
    expectNothingPrivateWithoutLogin();
    CK_SESSION_HANDLE session = 0;
    ASSERT_EQ(CKR_OK, f.C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    ASSERT_EQ(CKR_OK, f.C_Login(session, CKU_USER, text(kUserPin), length(kUserPin)));
    expectAsAcknowledged(session, known);
}

// The writers, each a program of its own: WRITER COUNT FILE.
const ChildRoleName sharing("write a share", [](CK_SESSION_HANDLE session, const std::vector<std::string>& arguments) {
    Acknowledgements acknowledged(arguments.at(2));
    // The zero below is reached only when every step succeeded, since need ends the process on the
    // first failure.
    writeShare(session, std::stoi(arguments.at(0)), std::stoi(arguments.at(1)), acknowledged);
    return 0;
});

TEST(Pkcs11Sharing, FourProcessesCreateChangeAndDestroyAndNothingAcknowledgedIsLost) {
    CK_FUNCTION_LIST& f = module();
    userSession();
    ASSERT_EQ(CKR_OK, f.C_Finalize(nullptr));
    constexpr int kWriters = 4, kObjects = 50;
    std::vector<RunningChild> writers;
    std::vector<std::string> files;
    // All writers are started before the first is waited for, otherwise they would run one after
    // another and never meet on the card.
    for (int writer = 0; writer < kWriters; ++writer) {
        files.push_back(acknowledgementFile(std::to_string(writer)));
        writers.push_back(
            startChild("write a share", {std::to_string(writer), std::to_string(kObjects), files.back()}));
    }
    std::map<std::string, Acknowledged> known;
    for (int writer = 0; writer < kWriters; ++writer) {
        // The file is read only after its writer has ended, so it is complete by then.
        EXPECT_EQ(0, writers[writer].wait()) << "a writer failed";
        for (const std::string& line : linesFrom(files[writer])) {
            apply(known, line);
        }
    }
    // Each writer leaves 50 labels plus 2 for the private halves with a "+", so 4 * 52 = 208.
    // Destroyed objects count too, as their entries remain.
    EXPECT_EQ(static_cast<std::size_t>(kWriters * (kObjects + kObjects / 25)), known.size());

    checkAfterwards(known);
    EXPECT_EQ(CKR_OK, f.C_Finalize(nullptr));
}

// Data objects, each created, some changed and destroyed, until killed.
void writeUntilKilled(CK_SESSION_HANDLE session, int round, Acknowledgements& acknowledged) {
    CK_FUNCTION_LIST& f = module();
    CK_OBJECT_HANDLE previous = 0;
    std::string previousLabel;
    // The steps go round in threes: index 0 is created, 1 is created and changed, 2 is created and
    // then destroys 1. The loop has no end of its own; it stops when the process is killed or a
    // step fails.
    for (int index = 0;; ++index) {
        std::string label = "k" + std::to_string(round) + "-" + std::to_string(index), id = label;
        bool isPrivate = index % 2 == 1;
        CK_OBJECT_HANDLE object = createValueObject(session, CKO_DATA, label, isPrivate, id);
        // No line announces a creation beforehand. An object made just before the kill but not yet
        // reported is unknown to the parent, which then makes no demand on it by label.
        acknowledged.report("create " + label + " " + std::to_string(CKO_DATA) + " " + (isPrivate ? "1 " : "0 ") + id);
        if (index % 3 == 1) {
            std::string application = "set-" + label;
            CK_ATTRIBUTE change{CKA_APPLICATION, application.data(), application.size()};
            // Written before the call: if the kill falls between this line and the "set" line, the
            // parent can't know whether the change arrived and accepts either value.
            acknowledged.report("setting " + label + " " + application);
            need(f.C_SetAttributeValue(session, object, &change, 1), 15);
            acknowledged.report("set " + label + " " + application);
        }
        if (index % 3 == 2) {
            acknowledged.report("destroying " + previousLabel);
            // The first destruction comes at index 2, when previous already holds the handle from
            // index 1.
            need(f.C_DestroyObject(session, previous), 16);
            acknowledged.report("destroy " + previousLabel);
        }
        previous = object;
        previousLabel = label;
    }
}

// ROUND FILE.
const ChildRoleName killedWriter("write until killed",
                                 [](CK_SESSION_HANDLE session, const std::vector<std::string>& arguments) {
                                     Acknowledgements acknowledged(arguments.at(1));
                                     writeUntilKilled(session, std::stoi(arguments.at(0)), acknowledged);
                                     return 0;
                                 });

// Every record on the card reads whole: its tag and its length.
void expectRecordsWhole() {
    // The token file is read directly, not through the module, so the check sees the bytes as the
    // killed writer left them.
    ZEVProperties file;
    ASSERT_EQ(ZEV_OK, file.load(tokenFile().c_str()));
    ZEVStringVector keys;
    file.getKeys(keys);
    for (uint32_t index = 0; index < keys.size(); ++index) {
        std::string key = keys.at(index);
        if (!key.starts_with("@")) {
            continue;
        }
        ZEVByteArray value;
        value.load(file.getProperty(key.c_str(), ""));
        const CK_BYTE* bytes = value.getContent();
        // The head is 14 bytes: the tag (4), two single bytes, the class (4) and the body's length
        // (4). This must be asserted before the lines below read up to index 13.
        ASSERT_GE(value.getLength(), 14u) << key;
        EXPECT_EQ(0, std::memcmp(bytes, "FRDR", 4)) << key;
        // The length is stored with the highest byte first and counts the body alone: 00 00 04 20
        // means 1056, so the whole value must be 1070 bytes long.
        uint32_t length = (bytes[10] << 24) | (bytes[11] << 16) | (bytes[12] << 8) | bytes[13];
        EXPECT_EQ(value.getLength() - 14u, length) << key;
    }
}

// FERRANDEL_KILL_ROUNDS sets the number of kills (200 for a long run).
TEST(Pkcs11Sharing, AWriterKilledAtAnyMomentLosesNothingAcknowledged) {
    CK_FUNCTION_LIST& f = module();
    userSession();
    ASSERT_EQ(CKR_OK, f.C_Finalize(nullptr));
    const char* rounds = std::getenv("FERRANDEL_KILL_ROUNDS");
    int kills = rounds != nullptr ? std::atoi(rounds) : 6;
    std::mt19937 random(std::random_device{}());
    // Kept across all rounds. Labels carry the round, as in "k0-1" and "k1-1", so the check at the
    // end also shows that later kills did no harm to what earlier writers stored.
    std::map<std::string, Acknowledged> known;
    for (int round = 0; round < kills; ++round) {
        std::string file = acknowledgementFile("round-" + std::to_string(round));
        RunningChild writer = startChild("write until killed", {std::to_string(round), file});
        // The delay is drawn once the writer's first change is acknowledged,
        // so every kill lands among its changes, wherever the clock stands.
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (testing_support::readFile(file).empty()) {
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the writer acknowledged nothing";
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // Up to 40 milliseconds, drawn anew in each round, so that the kills fall on different
        // steps of the writer's work.
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 40000)(random)));
        writer.kill();
        // 99 is the status expected of a killed child. Another one, such as 11, 15 or 16 from
        // need, means that the writer failed by itself.
        EXPECT_EQ(99, writer.wait()) << "the writer ended before it was killed";
        for (const std::string& line : linesFrom(file)) {
            apply(known, line);
        }
        // Checked after each kill, before the next writer can change the file again and cover up a
        // torn record.
        expectRecordsWhole();
    }
    checkAfterwards(known);
    std::cout << kills << " writers killed; " << known.size() << " acknowledged objects checked\n";
    EXPECT_EQ(CKR_OK, f.C_Finalize(nullptr));
}

// The content alone would not show a rewrite with the same bytes, so the file's version is
// compared as well.
struct FileState {
    platform::FileVersion version;
    std::string bytes;
    bool operator==(const FileState&) const = default;
};

FileState fileState() {
    FileState state;
    EXPECT_EQ(platform::FileResult::Ok, platform::readFileVersion(tokenFile().c_str(), state.version));
    state.bytes = testing_support::readFile(tokenFile());
    return state;
}

// FILE.
const ChildRoleName otherProgram("store one data object",
                                 [](CK_SESSION_HANDLE session, const std::vector<std::string>& arguments) {
                                     Acknowledgements acknowledged(arguments.at(0));
                                     std::string label = "from the other program", id = "other";
                                     createValueObject(session, CKO_DATA, label, false, id);
                                     // The test only counts this line and does not pass it to
                                     // apply. It comes after the creation, which ends the process
                                     // with 11 if it fails; the exit code then tells how
                                     // C_Finalize went.
                                     acknowledged.report("done");
                                     return module().C_Finalize(nullptr) == CKR_OK ? 0 : 1;
                                 });

TEST(Pkcs11Sharing, AReadAfterAnotherProcessChangedTheTokenWritesNothing) {
    CK_FUNCTION_LIST& f = module();
    CK_SESSION_HANDLE session = userSession();
    // The key is made before the state is taken, so that storing it is not mistaken for a write by
    // one of the reads.
    KeyPair key = testKey(session);
    std::string file = acknowledgementFile("other");
    EXPECT_EQ(0, runChild("store one data object", {file}));
    EXPECT_EQ(1u, linesFrom(file).size());

    // Taken after the other program has ended, so its write is already included and any later
    // difference comes from this process.
    FileState before = fileState();
    std::string label = "from the other program";
    // Finding the object shows that this session, open since before the other program ran, takes
    // in the changed token; otherwise the unchanged file would prove little.
    EXPECT_EQ(1u, findAll(session, {{CKA_LABEL, label.data(), label.size()}}).size());
    CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS, nullptr, 0};
    // The array includes the closing zero, so 10 bytes are signed. The 128 bytes for the signature
    // are enough for a 1024-bit RSA key.
    CK_BYTE data[] = "read only", signature[128];
    CK_ULONG signatureLength = sizeof signature;
    ASSERT_EQ(CKR_OK, f.C_SignInit(session, &mechanism, key.privateKey));
    EXPECT_EQ(CKR_OK, f.C_Sign(session, data, sizeof data, signature, &signatureLength));
    CK_TOKEN_INFO info;
    EXPECT_EQ(CKR_OK, f.C_GetTokenInfo(0, &info));
    // Compared before C_Finalize, so the result speaks for the search, the signature and the token
    // information only.
    EXPECT_TRUE(before == fileState()) << "a read wrote the token file";
    EXPECT_EQ(CKR_OK, f.C_Finalize(nullptr));
}

}  // namespace
}  // namespace pkcs11_testing
