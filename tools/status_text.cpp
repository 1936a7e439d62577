#include "tools/status_text.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "ferrandel.h"
#include "tools/tool_error.h"

namespace tool {
namespace {

constexpr uint32_t kFolderFacility = 0x80070000u;

}  // namespace

std::string errnoText(int error) {
    // "Permission denied" reads as "permission denied" inside a message.
    std::string text = std::strerror(error);
    bool acronym = text.size() > 1 && std::isupper(static_cast<unsigned char>(text[1]));
    if (!text.empty() && !acronym) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

bool isFolderStatus(int32_t status) {
    return (static_cast<uint32_t>(status) & 0xFFFF0000u) == kFolderFacility;
}

int folderStatusErrno(int32_t status) {
    return static_cast<int>(static_cast<uint32_t>(status) & 0xFFFFu);
}

std::string statusText(int32_t status) {
    if (isFolderStatus(status)) {
        return errnoText(folderStatusErrno(status));
    }
    switch (status) {
        case VSC_E_BAD_ARGS: return "bad arguments";
        case VSC_E_BAD_PADDING: return "bad padding";
        case VSC_E_FAILED: return "the driver reports a failure";
        case VSC_SW_PIN_REJECTED: return "PIN rejected";
        case ZEV_E_FILE_NOT_FOUND: return "no such file";
        case ZEV_E_PATH_NOT_FOUND: return "no such folder";
        case ZEV_E_ACCESS_DENIED: return "access denied";
        case ZEV_E_INVALID_DATA: return "the token file is damaged";
        case ZEV_E_WRITE_FAULT: return "write fault";
        case ZEV_E_READ_FAULT: return "read fault";
        case ZEV_E_DISK_FULL: return "disk full";
        case ZEV_E_BAD_PATHNAME: return "no token file to save to";
        case SCARD_E_CANCELLED: return "the wait was cancelled";
        default: {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08X", static_cast<uint32_t>(status));
            return std::string("unknown status ") + hex;
        }
    }
}

void requireSuccess(int32_t status, const std::string& what) {
    if (status != VSC_OK) {
        throw ToolError(what + " failed: " + statusText(status));
    }
}

std::string changeStatusText(int32_t status) {
    // A change of the token fails with it only when another program kept
    // the token's lock through the whole of the driver's wait.
    if (status == VSC_E_FAILED) {
        return "the card is busy: another program holds it; nothing was written, try again";
    }
    return statusText(status);
}

void requireSaved(int32_t status) {
    if (status != VSC_OK) {
        throw ToolError("the save of the token file failed: " + changeStatusText(status));
    }
}

}  // namespace tool
