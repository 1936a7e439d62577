// Loads the driver into a fresh process, runs the operations named on the
// command line through its table and prints one line per result. Tests use
// it for what must be seen in a new process: load-time configuration, and
// what a later process finds in a token file.
//
//   ferrandel_load_probe LIBRARY COMMAND...
//   commands: connect NAME | disconnect | verify KIND CODE | change KIND CODE
//             | init PIN | read ID | update ID HEX | delete ID | slots
//             | add ID HEX | mapping HEX
//             | limit BYTES|none   (file size limit, SIGXFSZ ignored: a full disk)
//             | cut-saves ID HEX BYTES   (update ID with the disk full after 0, 1, ...
//                                         BYTES-1 bytes; one "room=R update=C" line each)
//             | churn FROM         (the kill test's steps FROM+1, FROM+2, ... until killed)
#include <dlfcn.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ferrandel.h"
#include "tests/support/churn_plan.h"

namespace {

FerrandelFunction table[FERRANDEL_TABLE_SLOTS];
CardHandle card = nullptr;

template <typename Function>
Function slot(int index) {
    return reinterpret_cast<Function>(table[index]);
}

ZEVByteArray bytesOf(const std::string& hex) {
    ZEVByteArray value;
    value.load(hex.c_str());
    return value;
}

// Adds the value as a host does: the id is already in the buffer.
int32_t addObject(const char* id, const std::string& hex) {
    char idBuffer[256] = {};
    std::snprintf(idBuffer, sizeof idBuffer, "%s", id);
    return slot<AddObjectFunction>(SLOT_ADD_OBJECT)(card, bytesOf(hex), 0, idBuffer);
}

int32_t setFileSizeLimit(const char* bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit {};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return -1;
    limit.rlim_cur = std::strcmp(bytes, "none") == 0 ? limit.rlim_max : std::strtoull(bytes, nullptr, 10);
    return setrlimit(RLIMIT_FSIZE, &limit) == 0 ? 0 : -1;
}

int32_t carryOut(const testing_support::churn::Step& step) {
    using testing_support::churn::Kind;
    switch (step.kind) {
        case Kind::Add: return addObject(("churn#" + step.key).c_str(), step.hex);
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
        std::printf("update=%d\n",
                    slot<UpdateObjectFunction>(SLOT_UPDATE_OBJECT)(card, argument(1), 0, bytesOf(argument(2))));
        return i + 3;
    }
    if (command == "delete") {
        std::printf("delete=%d\n", slot<DeleteObjectFunction>(SLOT_DELETE_OBJECT)(card, argument(1)));
        return i + 2;
    }
    if (command == "add") {
        std::printf("add=%d\n", addObject(argument(1), argument(2)));
        return i + 3;
    }
    if (command == "mapping") {
        std::printf("mapping=%d\n",
                    slot<SetObjectMappingFunction>(SLOT_SET_OBJECT_MAPPING)(card, bytesOf(argument(1))));
        return i + 2;
    }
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
    if (command == "churn") {
        churn(std::strtoull(argument(1), nullptr, 10));
    }
    if (command == "slots") {
        for (int index = 0; index < FERRANDEL_TABLE_SLOTS; ++index) {
            std::printf("slot%d=%s\n", index, table[index] != nullptr ? "set" : "empty");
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
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 1;
    }
    auto getFunctionList = reinterpret_cast<GetFunctionListFunction>(dlsym(library, "GetFunctionList"));
    getFunctionList(table);
    for (int i = 2; i < argc;) {
        i = run(i, argc, argv);
        std::fflush(stdout);
    }
    dlclose(library);
    return 0;
}
