#include "tools/token_folder.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/folder_entry.h"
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
        std::error_code error;
        std::filesystem::file_status status = std::filesystem::status(step, error);
        bool exists = std::filesystem::exists(status);
        if (missing ? !exists : exists && !std::filesystem::is_directory(status)) {
            return step.string();
        }
        if (!exists) break;
    }
    return "";
}

// The driver refuses a folder that others may change: why, and what to do.
std::string othersMayChangeProblem(const std::string& folder) {
    platform::FolderTrust trust = platform::folderTrust(folder.c_str());
    switch (trust.changers) {
        case platform::FolderChangers::AnotherOwner:
            return "it belongs to user " + trust.owner +
                   ", who could swap in a token of their own; use a folder of your own";
        case platform::FolderChangers::GroupOrOthers:
            return "others may write to it and could swap in a token of their own; make it yours alone with "
                   "'chmod go-w " + folder + "'";
        case platform::FolderChangers::OnlyTrusted:
            break;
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
    int error = platform::folderEntryError(folder.c_str());
    if (error == 0) {
        return "";
    }
    return "cannot open the token folder " + folder + ": " + errnoText(error) + kOtherFolderHint;
}

}  // namespace tool
