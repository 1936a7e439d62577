// The configuration as the real registry holds it: values of every type,
// names in any case. Only text values count, and a text ends at its first
// NUL; names compare without regard to case, as the registry's do.
#include "ferrandel.h"
#include "tests/support/machine_registry.h"
#include "tests/support/probe_runner.h"
#include "tests/support/temp_folder.h"

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace testing_support;

constexpr const char* kKey = "SOFTWARE\\Quillmark\\Merrowin";

struct Value {
    std::string name;
    DWORD type;
    std::string bytes;  // as stored, terminating NULs included
};

class RegistryTypes : public ::testing::Test {
protected:
    void TearDown() override { applyRegistryFile(folder.file("absent.ini")); }

    // Loads the driver in a new process with exactly these values under
    // the configuration key, and runs the commands.
    ProbeRun load(const std::vector<Value>& values, const std::vector<std::string>& commands) {
        applyRegistryFile(folder.file("absent.ini"));
        HKEY key = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                                 &key, nullptr));
        for (const Value& value : values) {
            EXPECT_EQ(ERROR_SUCCESS, RegSetValueExA(key, value.name.c_str(), 0, value.type,
                                                    reinterpret_cast<const BYTE*>(value.bytes.data()),
                                                    static_cast<DWORD>(value.bytes.size())));
        }
        RegCloseKey(key);
        // No registry file: the probe finds the registry as set here.
        ProbeRun run = runProbe({tokenFolderIn(folder), "", folder.path()}, commands);
        EXPECT_EQ(0, run.exitCode) << run.output;
        return run;
    }
    bool traced() const { return fileExists(folder.file("ferrandel.log")); }

    TempFolder folder;
};

const std::string kOne("1\0", 2);

TEST_F(RegistryTypes, OnlyATextOneTurnsTheTraceOn) {
    struct Case {
        const char* what;
        std::vector<Value> values;
        bool on;
    } cases[] = {
        {"text", {{"loglevel", REG_SZ, kOne}}, true},
        {"expandable text", {{"loglevel", REG_EXPAND_SZ, kOne}}, true},
        {"another case", {{"LogLevel", REG_SZ, kOne}}, true},
        {"no terminating NUL", {{"loglevel", REG_SZ, "1"}}, true},
        {"more after a NUL", {{"loglevel", REG_SZ, std::string("1\0junk\0", 7)}}, true},
        {"a number 1", {{"loglevel", REG_DWORD, std::string("\1\0\0\0", 4)}}, false},
        {"bytes", {{"loglevel", REG_BINARY, "1"}}, false},
        {"a list", {{"loglevel", REG_MULTI_SZ, std::string("1\0\0", 3)}}, false},
        {"text 01", {{"loglevel", REG_SZ, std::string("01\0", 3)}}, false},
    };
    for (const Case& c : cases) {
        std::remove(folder.file("ferrandel.log").c_str());
        load(c.values, {"slotlist"});
        EXPECT_EQ(c.on, traced()) << c.what;
    }
}

TEST_F(RegistryTypes, DefaultPinCountsOnlyAsText) {
    const std::string rejected = "verify=" + std::to_string(VSC_SW_PIN_REJECTED);
    ProbeRun text = load({{"DefaultPin", REG_SZ, std::string("Def-77\0", 7)}}, {"verify", "1", "Def-77"});
    EXPECT_EQ("verify=0\n", text.output);
    ProbeRun bytes = load({{"defaultpin", REG_BINARY, "Def-77"}}, {"verify", "1", "Def-77"});
    EXPECT_EQ(rejected + "\n", bytes.output);
}

}  // namespace
