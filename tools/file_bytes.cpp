/*
 * Moves whole files between memory and platform::UserFile, and turns a failed open, read, write or
 * close into a ToolError with the path and the system's reason.
 */
#include "tools/file_bytes.h"

#include "platform/user_file.h"
#include "tools/tool_error.h"

namespace tool {
namespace {

ToolError fileError(const char* action, const std::string& path, int error) {
    return ToolError(std::string("cannot ") + action + " " + path + ": " + platform::errorNumberText(error));
}

}  // namespace

CryptoPP::SecByteBlock readFileBytes(const std::string& path) {
    platform::UserFile file =
        path == "-" ? platform::UserFile::standardInput() : platform::UserFile::openForReading(path);
    if (!file.isOpen()) {
        throw fileError("read", path, file.error());
    }
    CryptoPP::SecByteBlock content(8192);
    std::size_t used = 0;
    // The buffer doubles as soon as it is full, so read is never asked for zero bytes, whose count
    // of 0 would pass for the end of the file. A 20000-byte file takes it from 8192 to 16384 to
    // 32768, and the resize after the loop cuts it back to 20000.
    for (;;) {
        if (used == content.size()) {
            content.Grow(content.size() * 2);
        }
        long count = file.read(content.data() + used, content.size() - used);
        if (count < 0) {
            throw fileError("read", path, file.error());
        }
        if (count == 0) break;
        used += static_cast<std::size_t>(count);
    }
    content.resize(used);
    return content;
}

void writeFileBytes(const std::string& path, const unsigned char* bytes, std::size_t size, FileAccess access) {
    platform::UserFile file = path == "-" ? platform::UserFile::standardOutput()
                                          : platform::UserFile::openForWriting(path, access == FileAccess::OwnerOnly);
    if (!file.isOpen()) {
        throw fileError("write", path, file.error());
    }
    // The result of close counts too, since a write error may come to light only there.
    if (!file.writeAll(bytes, size) || !file.close()) {
        throw fileError("write", path, file.error());
    }
}

void writeFileText(const std::string& path, const std::string& text) {
    writeFileBytes(path, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

}  // namespace tool
