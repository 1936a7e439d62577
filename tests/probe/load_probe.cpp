// Loads the driver into a fresh process, runs the operations named on the
// command line through its table and prints one line per result. Tests use
// it for what must be seen in a new process: load-time configuration, and
// what a later process finds in a token file.
//
//   ferrandel_load_probe LIBRARY COMMAND...
//   commands: connect NAME | disconnect | verify KIND CODE | change KIND CODE
//             | init PIN | read ID | update ID HEX | delete ID | slots
//             | generate BITS | putkey N D E | apply ID STRIP HEX
//             | add HEX ID (the id buffer starts as ID) | setmap HEX | getmap
//             | slotlist | tokeninfo NAME | atr NAME | inserted NAME
//             | wait NAME (another thread cancels until the wait ends)
//             | limit BYTES|none   (file size limit, SIGXFSZ ignored: a full disk; POSIX)
//             | cut-saves ID HEX BYTES   (update ID with the disk full after 0, 1, ...
//                                         BYTES-1 bytes; one "room=R update=C" line each; POSIX)
//             | churn FROM         (the kill test's steps FROM+1, FROM+2, ... until killed)
//             | share WORKER COUNT (the shared-token test's steps of that worker)
//             | writes NAME FROM   (updates NAME0..NAME3 with FROM+1, FROM+2, ... until killed,
//                                   one "NAME=N MICROSECONDS" line each)
//             | await PATH         (until a file is there)
//             | align-second       (until just after the clock's next second)
//             | second             (the clock's second now, as the driver reads it)
//             | name-new           (a new id, by AddObject with an empty value)
//             | fork N             (N children each run the rest, their output in
//                                   child<k>.out; the parent waits for them; POSIX)
//             | sign-new BITS HEX  (generate a key, apply it to HEX without stripping)
#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ferrandel.h"
#include "host/driver_library.h"
#include "tests/support/churn_plan.h"
#include "tests/support/share_plan.h"

namespace {

std::unique_ptr<host::DriverLibrary> driver;
CardHandle card = nullptr;

template <typename Function>
Function slot(int index) {
    return reinterpret_cast<Function>(driver->slot(index));
}

template <typename Function>
Function exported(const char* name) {
    return driver->exportNamed<Function>(name);
}

// A cancel given before the wait holds the event slot does not end it, so
// keep cancelling until the wait is over.
int32_t waitUntilCancelled(const char* readerName) {
    auto wait = exported<WaitForCardEventFunction>(host::exported::kWaitForCardEvent);
    auto cancel = exported<CancelWaitForCardEventFunction>(host::exported::kCancelWaitForCardEvent);
    int32_t event = -1;
    auto waiting = std::async(std::launch::async, [&] { return wait(readerName, &event); });
    while (waiting.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        cancel();
    }
    int32_t result = waiting.get();
    return event == 0 ? result : -1;
}

ZEVByteArray bytesOf(const std::string& hex) {
    ZEVByteArray value;
    value.load(hex.c_str());
    return value;
}

#if !defined(_WIN32)
int32_t setFileSizeLimit(const char* bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit {};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return -1;
    limit.rlim_cur = std::strcmp(bytes, "none") == 0 ? limit.rlim_max : std::strtoull(bytes, nullptr, 10);
    return setrlimit(RLIMIT_FSIZE, &limit) == 0 ? 0 : -1;
}
#endif

int32_t carryOut(const testing_support::churn::Step& step) {
    using testing_support::churn::Kind;
    switch (step.kind) {
        case Kind::Add: {
            // As a host adds: the id is already in the buffer.
            char idBuffer[64] = {};
            std::snprintf(idBuffer, sizeof idBuffer, "churn#%s", step.key.c_str());
            return slot<AddObjectFunction>(SLOT_ADD_OBJECT)(card, bytesOf(step.hex), 0, idBuffer);
        }
        case Kind::Update:
            return slot<UpdateObjectFunction>(SLOT_UPDATE_OBJECT)(card, step.key.c_str(), 0, bytesOf(step.hex));
        case Kind::Delete: return slot<DeleteObjectFunction>(SLOT_DELETE_OBJECT)(card, step.key.c_str());
        case Kind::Mapping: return slot<SetObjectMappingFunction>(SLOT_SET_OBJECT_MAPPING)(card, bytesOf(step.hex));
    }
    return -1;
}

// Never returns: the test ends it with SIGKILL.
[[noreturn]] void churn(uint64_t from) {
    for (uint64_t number = from + 1;; ++number) {
        int32_t result = carryOut(testing_support::churn::stepAt(number));
        if (result != VSC_OK) {
            std::printf("step=%llu failed=%d\n", static_cast<unsigned long long>(number), result);
            std::exit(1);
        }
        std::printf("step=%llu\n", static_cast<unsigned long long>(number));
        std::fflush(stdout);
    }
}

int32_t carryOut(const testing_support::share::Step& step) {
    using testing_support::share::Kind;
    switch (step.kind) {
        case Kind::Add: {
            char idBuffer[64] = {};
            std::snprintf(idBuffer, sizeof idBuffer, "share#%s", step.key.c_str());
            return slot<AddObjectFunction>(SLOT_ADD_OBJECT)(card, bytesOf(step.hex), 0, idBuffer);
        }
        case Kind::Update:
        case Kind::UpdateShared:
            return slot<UpdateObjectFunction>(SLOT_UPDATE_OBJECT)(card, step.key.c_str(), 0, bytesOf(step.hex));
        case Kind::Delete: return slot<DeleteObjectFunction>(SLOT_DELETE_OBJECT)(card, step.key.c_str());
    }
    return -1;
}

void share(int worker, int count) {
    std::vector<testing_support::share::Step> steps = testing_support::share::planOf(worker, count);
    for (std::size_t step = 0; step < steps.size(); ++step) {
        std::printf("share=%zu %d\n", step, carryOut(steps[step]));
    }
}

// The value of step `number`: the number first, then a filler whose length
// changes from step to step.
std::string writeValue(uint64_t number) {
    char head[32];
    std::snprintf(head, sizeof head, "%016llX", static_cast<unsigned long long>(number));
    return std::string(head) + std::string(2 * (number * 37 % 200), 'C');
}

// Never returns: the test ends it with SIGKILL.
[[noreturn]] void writes(const std::string& name, uint64_t from) {
    for (uint64_t number = from + 1;; ++number) {
        std::string key = name + std::to_string(number % 4);
        auto start = std::chrono::steady_clock::now();
        int32_t result = slot<UpdateObjectFunction>(SLOT_UPDATE_OBJECT)(card, key.c_str(), 0,
                                                                       bytesOf(writeValue(number)));
        auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        if (result != VSC_OK) {
            std::printf("failed=%llu %d\n", static_cast<unsigned long long>(number), result);
            std::exit(1);
        }
        std::printf("%s=%llu %lld\n", name.c_str(), static_cast<unsigned long long>(number),
                    static_cast<long long>(took.count()));
        std::fflush(stdout);
    }
}

int32_t awaitFile(const char* path) {
    for (int poll = 0; poll < 60'000 / 5; ++poll) {
        struct stat info {};
        if (stat(path, &info) == 0) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 1;
}

void alignSecond() {
    auto now = std::chrono::system_clock::now();
    auto next = std::chrono::ceil<std::chrono::seconds>(now) + std::chrono::milliseconds(100);
    std::this_thread::sleep_until(next);
}

#if !defined(_WIN32)
// Every child runs the commands after `fork N`, its output in child<k>.out;
// the parent only waits for them and reports how many ended well.
[[noreturn]] void waitForChildren(int children) {
    int fine = 0;
    for (int child = 0; child < children; ++child) {
        int status = 0;
        if (wait(&status) > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) ++fine;
    }
    std::printf("fork=%d\n", fine);
    std::exit(0);
}

bool forkChildren(int children) {
    std::fflush(stdout);
    for (int child = 0; child < children; ++child) {
        pid_t pid = fork();
        if (pid < 0) {
            std::printf("fork=-1\n");
            std::exit(1);
        }
        if (pid == 0) {
            std::string name = "child" + std::to_string(child) + ".out";
            int output = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (output < 0 || dup2(output, STDOUT_FILENO) < 0) std::_Exit(3);
            close(output);
            return true;
        }
    }
    waitForChildren(children);
}
#endif

// Runs the command at argv[i]; returns the index of the next one, or -1.
int run(int i, int argc, char** argv) {
    std::string command = argv[i];
    auto argument = [&](int offset) -> const char* {
        if (i + offset >= argc) {
            std::fprintf(stderr, "%s: missing argument\n", command.c_str());
            std::exit(2);
        }
        return argv[i + offset];
    };
    if (command == "connect") {
        std::printf("connect=%d\n", slot<ConnectFunction>(SLOT_CONNECT)(argument(1), &card));
        return i + 2;
    }
    if (command == "disconnect") {
        std::printf("disconnect=%d\n", slot<DisconnectFunction>(SLOT_DISCONNECT)(card));
        return i + 1;
    }
    if (command == "verify") {
        std::printf("verify=%d\n",
                    slot<VerifyPINFunction>(SLOT_VERIFY_PIN)(card, std::atoi(argument(1)), argument(2)));
        return i + 3;
    }
    if (command == "change") {
        std::printf("change=%d\n",
                    slot<ChangePINFunction>(SLOT_CHANGE_PIN)(card, std::atoi(argument(1)), argument(2)));
        return i + 3;
    }
    if (command == "init") {
        std::printf("init=%d\n", slot<InitPINFunction>(SLOT_INIT_PIN)(card, argument(1)));
        return i + 2;
    }
    if (command == "read") {
        ZEVByteArray value;
        int32_t result = slot<ReadObjectFunction>(SLOT_READ_OBJECT)(card, argument(1), 0, value);
        std::printf("read=%d %s\n", result, value.toHexString());
        return i + 2;
    }
    if (command == "update") {
        ZEVByteArray value;
        value.load(argument(2));
        std::printf("update=%d\n",
                    slot<UpdateObjectFunction>(SLOT_UPDATE_OBJECT)(card, argument(1), 0, value));
        return i + 3;
    }
    if (command == "delete") {
        std::printf("delete=%d\n", slot<DeleteObjectFunction>(SLOT_DELETE_OBJECT)(card, argument(1)));
        return i + 2;
    }
    if (command == "generate") {
        char id[VSC_ID_BUFFER_SIZE] = {};
        int32_t result = slot<GenerateKeyPairFunction>(SLOT_GENERATE_KEY_PAIR)(card, std::atoi(argument(1)),
                                                                              ZEVByteArray(), id);
        std::printf("generate=%d %s\n", result, id);
        return i + 2;
    }
    if (command == "putkey") {
        ZEVByteArray modulus, privateExponent, publicExponent;
        modulus.load(argument(1));
        privateExponent.load(argument(2));
        publicExponent.load(argument(3));
        char id[VSC_ID_BUFFER_SIZE] = {};
        int32_t result = slot<PutKeyPairFunction>(SLOT_PUT_KEY_PAIR)(card, modulus, privateExponent,
                                                                    publicExponent, id);
        std::printf("putkey=%d %s\n", result, id);
        return i + 4;
    }
    if (command == "apply") {
        ZEVByteArray input, output;
        input.load(argument(3));
        int32_t result = slot<ApplyPrivateKeyFunction>(SLOT_APPLY_PRIVATE_KEY)(card, argument(1),
                                                                              std::atoi(argument(2)), input, output);
        std::printf("apply=%d %s\n", result, output.toHexString());
        return i + 4;
    }
    if (command == "add") {
        ZEVByteArray value;
        value.load(argument(1));
        char idBuffer[64] = {};
        std::snprintf(idBuffer, sizeof idBuffer, "%s", argument(2));
        int32_t result = slot<AddObjectFunction>(SLOT_ADD_OBJECT)(card, value, 0, idBuffer);
        std::printf("add=%d %s\n", result, idBuffer);
        return i + 3;
    }
    if (command == "setmap") {
        ZEVByteArray mapping;
        mapping.load(argument(1));
        std::printf("setmap=%d\n", slot<SetObjectMappingFunction>(SLOT_SET_OBJECT_MAPPING)(card, mapping));
        return i + 2;
    }
    if (command == "getmap") {
        ZEVByteArray mapping;
        int32_t result = slot<GetObjectMappingFunction>(SLOT_GET_OBJECT_MAPPING)(card, mapping);
        std::printf("getmap=%d %s\n", result, mapping.toHexString());
        return i + 1;
    }
    if (command == "slotlist") {
        ZEVStringVector readers;
        int32_t result = slot<GetSlotListFunction>(SLOT_GET_SLOT_LIST)(readers);
        std::printf("slotlist=%d", result);
        for (uint32_t index = 0; index < readers.size(); ++index) {
            std::printf(" %s", readers.at(index));
        }
        std::printf("\n");
        return i + 1;
    }
    if (command == "tokeninfo") {
        char serial[64] = {}, label[64] = {}, manufacturer[64] = {}, model[64] = {};
        int32_t result = slot<GetTokenInfoFunction>(SLOT_GET_TOKEN_INFO)(argument(1), serial, label,
                                                                        manufacturer, model);
        std::printf("tokeninfo=%d %s|%s|%s|%s\n", result, serial, label, manufacturer, model);
        return i + 2;
    }
    if (command == "atr") {
        ZEVByteArray atr;
        int32_t result = slot<GetATRFunction>(SLOT_GET_ATR)(argument(1), atr);
        std::printf("atr=%d %s\n", result, atr.toHexString());
        return i + 2;
    }
    if (command == "inserted") {
        std::printf("inserted=%d\n", slot<IsCardInsertedFunction>(SLOT_IS_CARD_INSERTED)(argument(1)));
        return i + 2;
    }
    if (command == "wait") {
        std::printf("wait=%d\n", waitUntilCancelled(argument(1)));
        return i + 2;
    }
#if !defined(_WIN32)
    if (command == "limit") {
        std::printf("limit=%d\n", setFileSizeLimit(argument(1)));
        return i + 2;
    }
    if (command == "cut-saves") {
        ZEVByteArray value = bytesOf(argument(2));
        unsigned long long bytes = std::strtoull(argument(3), nullptr, 10);
        for (unsigned long long room = 0; room < bytes; ++room) {
            int32_t limited = setFileSizeLimit(std::to_string(room).c_str());
            int32_t result = slot<UpdateObjectFunction>(SLOT_UPDATE_OBJECT)(card, argument(1), 0, value);
            std::printf("room=%llu update=%d\n", room, limited == 0 ? result : limited);
        }
        std::printf("limit=%d\n", setFileSizeLimit("none"));
        return i + 4;
    }
#endif
    if (command == "churn") {
        churn(std::strtoull(argument(1), nullptr, 10));
    }
    if (command == "share") {
        share(std::atoi(argument(1)), std::atoi(argument(2)));
        return i + 3;
    }
    if (command == "writes") {
        writes(argument(1), std::strtoull(argument(2), nullptr, 10));
    }
    if (command == "await") {
        std::printf("await=%d\n", awaitFile(argument(1)));
        return i + 2;
    }
    if (command == "align-second") {
        alignSecond();
        std::printf("align=0\n");
        return i + 1;
    }
    if (command == "second") {
        std::printf("second=%lld\n", static_cast<long long>(std::time(nullptr)));
        return i + 1;
    }
    if (command == "name-new") {
        char id[VSC_ID_BUFFER_SIZE] = {};
        int32_t result = slot<AddObjectFunction>(SLOT_ADD_OBJECT)(card, ZEVByteArray(), 0, id);
        std::printf("name=%d %s\n", result, id);
        return i + 1;
    }
#if !defined(_WIN32)
    if (command == "fork") {
        forkChildren(std::atoi(argument(1)));
        return i + 2;
    }
#endif
    if (command == "sign-new") {
        char id[VSC_ID_BUFFER_SIZE] = {};
        int32_t generated = slot<GenerateKeyPairFunction>(SLOT_GENERATE_KEY_PAIR)(card, std::atoi(argument(1)),
                                                                                 ZEVByteArray(), id);
        std::printf("generate=%d %s\n", generated, id);
        ZEVByteArray output;
        int32_t applied = slot<ApplyPrivateKeyFunction>(SLOT_APPLY_PRIVATE_KEY)(card, id, 0, bytesOf(argument(2)),
                                                                               output);
        std::printf("sign=%d %s\n", applied, output.toHexString());
        return i + 3;
    }
    if (command == "slots") {
        for (int index = 0; index < FERRANDEL_TABLE_SLOTS; ++index) {
            std::printf("slot%d=%s\n", index, driver->has(index) ? "set" : "empty");
        }
        return i + 1;
    }
    std::fprintf(stderr, "unknown command %s\n", command.c_str());
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s LIBRARY COMMAND...\n", argv[0]);
        return 2;
    }
#if defined(_WIN32)
    // Lines end in "\n" alone, as the tests read them.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    try {
        driver = std::make_unique<host::DriverLibrary>(argv[1]);
    } catch (const host::LoadFailure& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    for (int i = 2; i < argc;) {
        i = run(i, argc, argv);
        std::fflush(stdout);
    }
    driver.reset();
    return 0;
}
