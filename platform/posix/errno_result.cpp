/*
 * Translates errno values into the platform's two error forms, a FileResult and a negative status.
 */
#include "platform/posix/errno_result.h"

#include <cerrno>

namespace platform::posix {
namespace {

constexpr int32_t kFailureFacility = static_cast<int32_t>(0x80070000u);

}  // namespace

FileResult fileResultFromErrno(int error, FileResult otherwise) {
    switch (error) {
        case ENOENT: return FileResult::NotFound;
        case ENOTDIR: return FileResult::PathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR: return FileResult::AccessDenied;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return FileResult::DiskFull;
        case ENAMETOOLONG:
        case ELOOP: return FileResult::BadPath;
        // What flock with LOCK_NB sets when another holder has the lock.
        case EWOULDBLOCK: return FileResult::Busy;
        default: return otherwise;
    }
}

int32_t statusFromErrno(int error) {
    // The low 16 bits carry errno and the top bit keeps the result negative: ENOENT, 2, gives
    // 0x80070002.
    return kFailureFacility | (error & 0xFFFF);
}

}  // namespace platform::posix
