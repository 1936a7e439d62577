#include "file_io.h"

#include "platform/file_read.h"
#include "platform/file_replace.h"
#include "zev2.h"

namespace zev {
namespace {

// Read straight into the wiping buffer, so that no other copy of the
// content is left behind.
class FileTextBuffer final : public platform::ReadBuffer {
public:
    explicit FileTextBuffer(FileText& text) : text_(text) {}
    char* resize(std::size_t size) override {
        text_.resize(size);
        return text_.data();
    }

private:
    FileText& text_;
};

}  // namespace

int32_t resultOf(platform::FileResult result, int32_t otherwise) {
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

int32_t readWholeFile(const char* path, FileText& content) {
    FileText text;
    FileTextBuffer buffer(text);
    platform::FileResult result = platform::readWholeFile(path, kMaxFileSize, buffer);
    if (result != platform::FileResult::Ok) {
        return resultOf(result, ZEV_E_READ_FAULT);
    }
    content.swap(text);
    return ZEV_OK;
}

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
    platform::removeStaleTemporaryFiles(path);
    return ZEV_OK;
}

}  // namespace zev
