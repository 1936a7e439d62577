// A temporary folder for one run of the benchmarks, removed with everything
// in it: the driver's token folder, its registry file, the peers' files.
#pragma once

#include <string>

namespace bench {

class WorkFolder {
public:
    WorkFolder();
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // A sub-folder, created owner-only when missing.
    std::string folder(const std::string& name) const;

private:
    std::string path_;
};

std::string readWhole(const std::string& path);
void writeWhole(const std::string& path, const std::string& content);

}  // namespace bench
