#include "tools/token_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/status_text.h"

namespace tool {
namespace {

constexpr const char* kOtherFolderHint = "; choose another folder with --data-dir or FERRANDEL_DATA_DIR";

// The folders on the path, from the top down, the folder itself last.
std::vector<std::filesystem::path> foldersOnPath(const std::string& folder) {
    std::vector<std::filesystem::path> folders;
    std::filesystem::path step;
    for (const std::filesystem::path& part : std::filesystem::path(folder).lexically_normal()) {
        if (part.empty()) continue;
        step /= part;
        folders.push_back(step);
    }
    return folders;
}

// The first folder on the path that does not exist, or the first that is
// no folder; empty when there is none.
std::string firstOnPath(const std::string& folder, bool missing) {
    for (const std::filesystem::path& step : foldersOnPath(folder)) {
        struct stat info {};
        bool exists = stat(step.c_str(), &info) == 0;
        if (missing ? !exists : exists && !S_ISDIR(info.st_mode)) {
            return step.string();
        }
        if (!exists) break;
    }
    return "";
}

// The driver refuses a folder that others may change: why, and what to do.
std::string othersMayChangeProblem(const std::string& folder) {
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return "";
    }
    if (info.st_uid != geteuid() && info.st_uid != 0) {
        return "it belongs to user " + std::to_string(info.st_uid) +
               ", who could swap in a token of their own; use a folder of your own";
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "others may write to it and could swap in a token of their own; make it yours alone with "
               "'chmod go-w " + folder + "'";
    }
    return "";
}

}  // namespace

std::string tokenFolderProblem(const std::string& folder, int error) {
    std::string problem;
    if (error == ENOENT) {
        std::string missing = firstOnPath(folder, true);
        std::error_code linkError;
        std::filesystem::path target = std::filesystem::read_symlink(folder, linkError);
        if (!linkError) {
            problem = "it is a link to " + target.string() + ", which does not exist";
        } else if (missing.empty()) {
            problem = errnoText(error);
        } else {
            problem = missing + " does not exist";
        }
    } else if (error == EACCES && !othersMayChangeProblem(folder).empty()) {
        problem = othersMayChangeProblem(folder);
    } else if (error == ENOTDIR) {
        std::string notFolder = firstOnPath(folder, false);
        problem = (notFolder.empty() ? folder : notFolder) + " is not a folder";
    } else {
        problem = errnoText(error);
    }
    return "cannot make or open the token folder " + folder + ": " + problem + kOtherFolderHint;
}

std::string unenterableFolderProblem(const std::string& folder) {
    if (access(folder.c_str(), X_OK) == 0) {
        return "";
    }
    return "cannot open the token folder " + folder + ": " + errnoText(errno) + kOtherFolderHint;
}

}  // namespace tool
