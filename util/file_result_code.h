// The ZEVResult code of how a file operation of the platform ended.
#pragma once

#include <cstdint>

#include "platform/file_result.h"
#include "zev2.h"

namespace zev {

// `otherwise` for a result that has no code of its own.
inline int32_t resultOf(platform::FileResult result, int32_t otherwise) {
    using platform::FileResult;
    switch (result) {
        case FileResult::Ok: return ZEV_OK;
        case FileResult::NotFound: return ZEV_E_FILE_NOT_FOUND;
        case FileResult::PathNotFound: return ZEV_E_PATH_NOT_FOUND;
        case FileResult::AccessDenied: return ZEV_E_ACCESS_DENIED;
        case FileResult::TooLarge: return ZEV_E_INVALID_DATA;
        case FileResult::ReadFault: return ZEV_E_READ_FAULT;
        case FileResult::WriteFault: return ZEV_E_WRITE_FAULT;
        case FileResult::DiskFull: return ZEV_E_DISK_FULL;
        case FileResult::BadPath: return ZEV_E_BAD_PATHNAME;
        case FileResult::Busy: break;
    }
    return otherwise;
}

}  // namespace zev
