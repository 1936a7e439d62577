#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

#include "zev2.h"

namespace {

// Outside text may hold line breaks; written raw they would forge lines.
void appendPrintable(std::string& line, const char* text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (const char* c = text; *c != '\0'; ++c) {
        unsigned char byte = static_cast<unsigned char>(*c);
        if (byte < 0x20 || byte == 0x7F) {
            line += "\\x";
            line += kDigits[byte >> 4];
            line += kDigits[byte & 0x0F];
        } else {
            line += static_cast<char>(byte);
        }
    }
}

std::string timestamp() {
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local {};
    localtime_r(&now.tv_sec, &local);
    char text[40];
    std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + length, sizeof text - length, ".%03ld", now.tv_nsec / 1000000);
    return text;
}

}  // namespace

ZEVLogger::ZEVLogger(const char* fileName) : fileName_(fileName != nullptr ? fileName : "") {}

ZEVLogger::~ZEVLogger() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void ZEVLogger::logMessage(const char* text, uint32_t level, const char* source) {
    writeLine(level, source, text);
}

void ZEVLogger::changeFile(const char* fileName) {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    fileName_ = fileName != nullptr ? fileName : "";
}

void ZEVLogger::writeLine(uint32_t level, const char* source, const char* text) {
    std::string line = timestamp();
    line += " [";
    line += std::to_string(static_cast<long>(::syscall(SYS_gettid)));
    line += "] ";
    line += std::to_string(level);
    line += ' ';
    appendPrintable(line, source != nullptr ? source : "");
    line += ": ";
    appendPrintable(line, text != nullptr ? text : "");
    line += '\n';

    std::lock_guard lock(mutex_);
    if (fd_ < 0) {
        if (fileName_.empty()) return;
        fd_ = ::open(fileName_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd_ < 0) return;
    }
    // One write per line: with O_APPEND, even writers in other processes
    // cannot split it.
    std::string_view rest(line);
    while (!rest.empty()) {
        ssize_t written = ::write(fd_, rest.data(), rest.size());
        if (written <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

ZEVLoggerAdv::ZEVLoggerAdv(const char* fileName) : ZEVLogger(fileName) {}

ZEVLoggerAdv::~ZEVLoggerAdv() = default;

void ZEVLoggerAdv::setLogFile(const char* fileName) {
    changeFile(fileName);
}

void ZEVLoggerAdv::logMessageAdv(uint32_t level, const char* source, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<std::size_t>(length));
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    }
    va_end(args);
    writeLine(level, source, text.c_str());
}
