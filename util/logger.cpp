/*
 * Writes log lines that carry a time, thread id, level, source and text. Plain and formatted
 * messages both end in writeLine, which builds the line before taking the mutex and opens the file
 * at the first line that needs it. The mutex guards the file name and the open file, so a change
 * of file falls between two lines, never inside one.
 */
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/append_file.h"
#include "platform/clock.h"
#include "platform/thread_id.h"
#include "zev2.h"

namespace {

// Outside text may hold line breaks; written raw they would forge lines.
void appendPrintable(std::string& line, const char* text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (const char* c = text; *c != '\0'; ++c) {
        unsigned char byte = static_cast<unsigned char>(*c);
        // A line feed, 0x0A, comes out as the four characters \x0A; bytes from 0x80 up pass
        // unchanged, so UTF-8 text stays readable.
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
    platform::LocalTime now = platform::localTimeNow();
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", now.year, now.month, now.day, now.hour,
                  now.minute, now.second, now.millisecond);
    return text;
}

}  // namespace

ZEVLogger::ZEVLogger(const char* fileName) : fileName_(fileName != nullptr ? fileName : "") {}

ZEVLogger::~ZEVLogger() = default;

void ZEVLogger::logMessage(const char* text, uint32_t level, const char* source) {
    writeLine(level, source, text);
}

void ZEVLogger::changeFile(const char* fileName) {
    std::lock_guard lock(mutex_);
    // Dropping the open file makes the next writeLine open the new name; an empty name stops the
    // output.
    file_.reset();
    fileName_ = fileName != nullptr ? fileName : "";
}

void ZEVLogger::writeLine(uint32_t level, const char* source, const char* text) {
    std::string line = timestamp();
    line += " [";
    line += std::to_string(platform::currentThreadId());
    line += "] ";
    line += std::to_string(level);
    line += ' ';
    appendPrintable(line, source != nullptr ? source : "");
    line += ": ";
    appendPrintable(line, text != nullptr ? text : "");
    line += '\n';

    std::lock_guard lock(mutex_);
    if (!file_) {
        if (fileName_.empty()) return;
        file_ = platform::AppendFile::open(fileName_.c_str());
        // A failed open loses this line, and the next one tries again.
        if (!file_) return;
    }
    // One append per line: even writers in other processes cannot split it.
    file_->append(line);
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
    // Formatting uses up an argument list, so the measuring pass gets its own copy.
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<std::size_t>(length));
        // The extra byte is for the terminator, which lands on the one the string already keeps.
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    }
    va_end(args);
    writeLine(level, source, text.c_str());
}
