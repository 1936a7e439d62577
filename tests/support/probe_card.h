// A token folder of its own, reached only by fresh processes (the load
// probe), with a registry the test writes: for what depends on load-time
// configuration, such as the trace or the default PIN.
#pragma once

#include <string>
#include <vector>

#include "tests/support/probe_runner.h"
#include "tests/support/temp_folder.h"

namespace testing_support {

class ProbeCard {
public:
    enum class Trace { Off, On };

    // `values` are more of the configuration key's "name=value" lines. With
    // the trace on, it goes to logPath().
    explicit ProbeCard(Trace trace, const std::vector<std::string>& values = {});

    ProbeRun run(const std::vector<std::string>& commands) const;

    std::string dataFolder() const { return tokenFolderIn(folder_); }
    std::string tokenPath(const std::string& readerName) const { return tokenFileIn(dataFolder(), readerName); }
    std::string logPath() const { return folder_.file("trace.log"); }
    // A file in the probe's current folder.
    std::string file(const std::string& name) const { return folder_.file(name); }

    // Each trace line as "<source>: <text>", without its time, thread and
    // level; a line of a level other than 0 fails the test.
    std::vector<std::string> traceLines() const;

private:
    TempFolder folder_;
};

// The probe's output lines.
std::vector<std::string> linesOf(const std::string& output);

}  // namespace testing_support
