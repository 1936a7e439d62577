/*
 * Checks path and size before the platform layer replaces the file, then turns its outcome into a
 * ZEVResult code.
 */
#include "file_io.h"

#include "file_result_code.h"
#include "platform/file_replace.h"
#include "zev2.h"

namespace zev {

int32_t replaceFileAtomically(const char* path, std::string_view content) {
    if (path == nullptr || path[0] == '\0') {
        return ZEV_E_BAD_PATHNAME;
    }
    if (content.size() > kMaxFileSize) {
        return ZEV_E_DISK_FULL;  // it could not be read back
    }
    platform::FileResult result = platform::replaceFileAtomically(path, content);
    if (result != platform::FileResult::Ok) {
        return resultOf(result, ZEV_E_WRITE_FAULT);
    }
    // Only after a successful save; its outcome does not change the result.
    platform::removeStaleTemporaryFiles(path);
    return ZEV_OK;
}

}  // namespace zev
