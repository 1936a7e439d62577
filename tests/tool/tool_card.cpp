/*
 * Runs the built tool and openssl as child processes for a test on its own card, and checks their
 * exit status and output. The constructor writes the registry file before anything else, and
 * baseOptions names it to each child. tool puts this card's options in front of a command and
 * hands it to bareTool; the key helpers go through tool and turn what it prints into ids or file
 * paths.
 */
#include "tests/tool/tool_card.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ferrandel.h"
#include "host/driver_library.h"
#include "tests/support/machine_registry.h"
#include "tests/support/process_environment.h"

namespace tool_tests {

using testing_support::writeFile;

ToolCard::ToolCard() {
    // An empty registry: no trace, no default PIN, whatever the machine has.
    writeFile(path("registry.ini"), "");
    // missingOperation loads the driver here too: with the same registry.
    testing_support::setEnvironment("ZEV_REGISTRY_FILE", path("registry.ini").c_str());
    testing_support::applyRegistryFile(path("registry.ini"));
}

std::vector<std::string> ToolCard::dataFolderOption() const {
#if defined(_WIN32)
    return {};  // the machine's folder, which no option moves
#else
    return {"--data-dir", dataFolder()};
#endif
}

ProcessOptions ToolCard::baseOptions() const {
    ProcessOptions options;
    options.workingFolder = folder_.path();
    // These pairs are changes laid over the inherited environment, not a full replacement. The
    // Windows runner sets a variable that comes with a value and removes one that comes without.
    options.environment = {{"ZEV_REGISTRY_FILE", path("registry.ini")},
                           {"FERRANDEL_DATA_DIR", ""},
                           {"FERRANDEL_DRIVER", ""}};
    return options;
}

ProcessRun ToolCard::bareTool(const std::vector<std::string>& arguments, ProcessOptions options) const {
    std::vector<std::string> command{FERRANDEL_TOOL_PATH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProcess(command, options);
}

ProcessRun ToolCard::tool(const std::vector<std::string>& arguments, const std::string& input,
                          long fileSizeLimit) const {
    std::vector<std::string> command = dataFolderOption();
    // These options go before the caller's arguments, so the subcommand follows them: "--driver
    // <library> --pin-stdin init". A caller's own options therefore come last.
    command.insert(command.end(), {"--driver", FERRANDEL_LIBRARY_PATH, "--pin-stdin"});
    command.insert(command.end(), arguments.begin(), arguments.end());
    ProcessOptions options = baseOptions();
    options.input = input;
    // A negative limit means none. The Windows runner throws for 0 or more, so tests that set one
    // begin with TOOL_TEST_NEEDS_FILE_SIZE_LIMIT.
    options.fileSizeLimit = fileSizeLimit;
    return bareTool(command, options);
}

ProcessRun ToolCard::openssl(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command{OPENSSL_PROGRAM};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProcess(command, baseOptions());
}

void ToolCard::initialise() const {
    // Standard input carries one secret a line, PIN first: "card-pin-1\ncard-puk-2\n".
    ProcessRun run = tool({"init"}, kPin + "\n" + kPuk + "\n");
    // ASSERT_TRUE needs a function that returns void. The helpers that return a value use
    // EXPECT_TRUE instead, and after a failure still hand back what they have.
    ASSERT_TRUE(succeeded(run));
}

std::string ToolCard::makeKey(int bits) const {
    ProcessRun run = tool({"keygen", "--bits", std::to_string(bits)}, kPin + "\n");
    EXPECT_TRUE(succeeded(run));
    EXPECT_EQ("", run.err) << "no progress indicator when standard error is not a terminal";
    std::string id = run.out;
    // The id is the whole output less one final newline, so "ab\n" gives "ab". The empty check
    // comes first because back() on an empty string is undefined.
    if (!id.empty() && id.back() == '\n') id.pop_back();
    return id;
}

std::string ToolCard::importKey(const std::string& keyFile) const {
    ProcessRun run = tool({"import", keyFile}, kPin + "\n");
    EXPECT_TRUE(succeeded(run));
    std::string id = run.out;
    if (!id.empty() && id.back() == '\n') id.pop_back();
    return id;
}

std::string ToolCard::exportPem(const std::string& keyId) const {
    std::string pem = path(keyId + ".pub.pem");
    // No input is passed, so this also expects the export to work without a PIN.
    EXPECT_TRUE(succeeded(tool({"export-pubkey", keyId, "-o", pem})));
    return pem;
}

std::string missingOperation(std::initializer_list<const char*> operations) {
    // A test can only ask for operations listed here; a new one needs its row first.
    static const std::pair<const char*, FerrandelSlot> kSlots[] = {
        {"VerifyPIN", SLOT_VERIFY_PIN},         {"ChangePIN", SLOT_CHANGE_PIN},
        {"InitPIN", SLOT_INIT_PIN},             {"GetSlotList", SLOT_GET_SLOT_LIST},
        {"GetTokenInfo", SLOT_GET_TOKEN_INFO},  {"GetATR", SLOT_GET_ATR},
        {"IsCardInserted", SLOT_IS_CARD_INSERTED}, {"GenerateKeyPair", SLOT_GENERATE_KEY_PAIR},
        {"PutKeyPair", SLOT_PUT_KEY_PAIR},      {"ApplyPrivateKey", SLOT_APPLY_PRIVATE_KEY},
    };
    std::unique_ptr<host::DriverLibrary> driver;
    try {
        driver = std::make_unique<host::DriverLibrary>(FERRANDEL_LIBRARY_PATH);
    } catch (const host::LoadFailure&) {
        // Any non-empty text makes TOOL_TEST_NEEDS fail the test, so a driver that does not load
        // is reported through the same message as a missing operation.
        return "anything (it does not load)";
    }
    std::string missing;
    for (const char* operation : operations) {
        const auto known = std::find_if(std::begin(kSlots), std::end(kSlots),
                                        [operation](const auto& entry) { return std::strcmp(entry.first, operation) == 0; });
        // Keeps the first gap: if VerifyPIN and GetATR are both missing and asked for in that
        // order, the answer is VerifyPIN.
        if (!missing.empty()) break;
        // A misspelt name counts as missing, so the test fails instead of running unchecked.
        if (known == std::end(kSlots)) {
            missing = std::string(operation) + " (no slot of that name)";
        } else if (!driver->has(known->second)) {
            missing = operation;
        }
    }
    return missing;
}

::testing::AssertionResult succeeded(const ProcessRun& run) {
    if (run.exitCode == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "exit " << run.exitCode << ", stderr: " << run.err;
}

::testing::AssertionResult failedWith(const ProcessRun& run, const std::string& words) {
    // Negative codes are refused along with 0. A Windows access violation, 0xC0000005, becomes
    // -1073741819 as an int, and a crash must not pass for a reported error.
    if (run.exitCode <= 0) {
        return ::testing::AssertionFailure() << "exit " << run.exitCode << ", expected a failure";
    }
    if (!run.out.empty()) {
        return ::testing::AssertionFailure() << "printed on standard output: " << run.out;
    }
    // Both conditions are needed: "a\nb\n" ends in a newline but has two, and "a\nb" has one but
    // not at its end.
    bool oneLine = !run.err.empty() && run.err.back() == '\n' &&
                   std::count(run.err.begin(), run.err.end(), '\n') == 1;
    // rfind with position 0 can match only at the start, so it tests for the prefix.
    if (!oneLine || run.err.rfind("ferrandel: ", 0) != 0 || run.err.find(words) == std::string::npos) {
        return ::testing::AssertionFailure() << "expected one line with \"" << words << "\", got: " << run.err;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace tool_tests
