// Runs the load probe in a fresh process with an environment of the test's.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct ProbeRun {
    int exitCode = -1;
    std::string output;
};

// The probe sees FERRANDEL_DATA_DIR, ZEV_REGISTRY_FILE and the current
// folder of the test's choosing, and loads the built driver.
struct ProbeEnvironment {
    std::string dataFolder;
    std::string registryFile;
    std::string workingFolder;
};

ProbeRun runProbe(const ProbeEnvironment& environment, const std::vector<std::string>& commands);

}  // namespace testing_support
