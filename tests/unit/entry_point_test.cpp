/*
 * Calls the driver's entry point for a thread's attach and detach while the environment names a
 * different registry, and compares the process-wide configuration before and after.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "driver/entry_point.h"
#include "driver/process_state.h"
#include "tests/support/temp_folder.h"

namespace {

// The configuration is read at process attach only: a registry that says
// otherwise by the time a thread attaches changes nothing.
TEST(EntryPoint, ThreadAttachAndDetachReadNothing) {
    testing_support::TempFolder folder;
    testing_support::writeFile(folder.file("registry.ini"),
                               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmark\\Merrowin]\n"
                               "loglevel=1\ndefaultpin=9999\nlogfile=" + folder.file("t.log") + "\n");
    setenv("ZEV_REGISTRY_FILE", folder.file("registry.ini").c_str(), 1);
    // Copied by value: a reference would follow a reload and hide the change.
    const int32_t flag = driver::instance().configuration().traceFlag;
    const bool hasDefault = driver::instance().configuration().defaultPin.has_value();
    EXPECT_TRUE(driver::entryPoint(platform::EntryReason::ThreadAttach));
    EXPECT_TRUE(driver::entryPoint(platform::EntryReason::ThreadDetach));
    // Unset before the checks, so that later tests in this process do not inherit the path.
    unsetenv("ZEV_REGISTRY_FILE");
    EXPECT_EQ(flag, driver::instance().configuration().traceFlag);
    EXPECT_EQ(hasDefault, driver::instance().configuration().defaultPin.has_value());
    // A log file here would show that the registry's settings had been taken up.
    EXPECT_FALSE(testing_support::fileExists(folder.file("t.log")));
}

}  // namespace
