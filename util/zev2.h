// zev2: the utility class library shared by the driver and its hosts.
//
// Hosts and the driver exchange objects of these classes across the library
// boundary, so every class with state has a virtual destructor: an object is
// always destroyed by the code of the library that defines it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "library_export.h"
#include "secure_allocator.h"

// Result codes of ZEVProperties::load and ::save. They follow the numbering
// of the system error codes hosts already know: 2 is "no such file".
enum ZEVResult : int32_t {
    ZEV_OK = 0,
    ZEV_E_FILE_NOT_FOUND = 2,
    ZEV_E_PATH_NOT_FOUND = 3,
    ZEV_E_ACCESS_DENIED = 5,
    ZEV_E_INVALID_DATA = 13,
    ZEV_E_WRITE_FAULT = 29,
    ZEV_E_READ_FAULT = 30,
    ZEV_E_DISK_FULL = 112,
    ZEV_E_BAD_PATHNAME = 161,
};

// The registry roots that ZEVProperties::load can read. Only the local
// machine's root holds values; any other root reads as an empty key.
enum ZEVRegistryRoot : uint32_t {
    ZEV_HKEY_LOCAL_MACHINE = 0x80000002u,
};

// A byte string. Its storage is wiped before it is released, because key
// objects and private exponents pass through it.
class ZEV_API ZEVByteArray {
public:
    ZEVByteArray();
    ZEVByteArray(const ZEVByteArray& other);
    ZEVByteArray(const unsigned char* bytes, uint32_t count);
    ZEVByteArray& operator=(const ZEVByteArray&) = delete;
    virtual ~ZEVByteArray();

    const unsigned char* getContent() const;
    uint32_t getLength() const;

    void append(const unsigned char* bytes, uint32_t count);
    void append(unsigned char byte);

    // Replaces the content with the bytes the hex text spells. Digits of
    // either case are read; an odd count reads as if a leading 0 stood in
    // front ("A01" is 0A 01). A text holding any other character, or a null
    // text, leaves the array empty. Reading stops at the terminating NUL.
    void load(const char* hexText);

    // Upper-case hex digits, no separators. The text belongs to the array
    // and stays valid until the array changes or is destroyed.
    const char* toHexString();

private:
    zev::SecureBytes bytes_;
    zev::SecureString hexText_;
};

// A list of texts that a host hands to the driver to be filled.
class ZEV_API ZEVStringVector {
public:
    ZEVStringVector();
    virtual ~ZEVStringVector();

    virtual void add(const char* text);

    // For the host that reads the list back.
    uint32_t size() const;
    const char* at(uint32_t index) const;

private:
    std::vector<std::string> texts_;
};

// A map from text keys to text values, loaded from and saved to a file.
//
// File format: one entry per line, "key=value\n", with "\\", "\n", "\r",
// "\=" and "\xHH" escapes so that any text round-trips; a key that begins
// with "#" is written "\#". Lines beginning with "#" are comments. The last
// line is "#end": a file without it was cut short and is damaged.
class ZEV_API ZEVProperties {
public:
    ZEVProperties();
    ZEVProperties(const ZEVProperties&) = delete;
    ZEVProperties& operator=(const ZEVProperties&) = delete;
    virtual ~ZEVProperties();

    // Reads a file that save() wrote, replacing the map's contents. The load
    // is all or nothing: ZEV_OK when read; ZEV_E_FILE_NOT_FOUND when there is
    // no such file; another ZEVResult for a damaged or unreadable file, and
    // the map is then left as it was. Only a regular file of the effective
    // user is read, never through a link in its place (ZEV_E_ACCESS_DENIED);
    // a file larger than 64 MiB counts as damaged.
    int32_t load(const char* path);

    // Reads every value of a registry key into the map, each under its name.
    // Where there is no registry (Linux) it is the INI file named by
    // ZEV_REGISTRY_FILE (by default /etc/zev2/registry.ini): the section
    // "[HKEY_LOCAL_MACHINE\<subkey>]" holds the key's "name=value" lines,
    // taken as written (no blanks are trimmed); a line holding a NUL byte is
    // skipped. A missing key reads as empty and returns ZEV_OK; a missing
    // file reads as an empty key too, and returns ZEV_E_FILE_NOT_FOUND; an
    // unreadable file, its ZEVResult.
    int32_t load(ZEVRegistryRoot root, const char* subkey);

    // Writes every entry to the file, replacing it atomically: a new file
    // (owner-only) is written beside it, flushed to disk and renamed over
    // it, so a failed save leaves the previous file intact. A non-empty
    // header is written as a comment line. ZEV_OK, or the failure's code;
    // ZEV_E_DISK_FULL for a map whose file would exceed 64 MiB.
    int32_t save(const char* path, const char* header) const;

    void putProperty(const char* key, const char* value);
    // The value stays valid while other keys are put; null when the key is
    // absent and the default is null.
    const char* getProperty(const char* key, const char* defaultValue) const;
    bool contains(const char* key) const;
    void remove(const char* key);
    void removeAll();

    // For hosts that inspect a token: appends every key, in sorted order.
    void getKeys(ZEVStringVector& keys) const;

private:
    std::map<std::string, zev::SecureString, std::less<>> entries_;
};

// A trace log writer. Each call writes one whole line; lines written at the
// same time from several threads never mix. The file is opened (created
// owner-only, appended to) when the first line is written, so a logger that
// never writes creates no file. A relative name lies in the current folder.
class ZEV_API ZEVLogger {
public:
    explicit ZEVLogger(const char* fileName);
    ZEVLogger(const ZEVLogger&) = delete;
    ZEVLogger& operator=(const ZEVLogger&) = delete;
    virtual ~ZEVLogger();

    void logMessage(const char* text, uint32_t level, const char* source);

protected:
    void writeLine(uint32_t level, const char* source, const char* text);
    void changeFile(const char* fileName);

private:
    struct LogFile;  // the open file, the library's own
    std::mutex mutex_;
    std::string fileName_;
    std::unique_ptr<LogFile> file_;  // opened at the first line
};

class ZEV_API ZEVLoggerAdv : public ZEVLogger {
public:
    explicit ZEVLoggerAdv(const char* fileName);
    ~ZEVLoggerAdv() override;

    // Later lines go to the named file.
    void setLogFile(const char* fileName);

    // One line, formatted as printf does.
    void logMessageAdv(uint32_t level, const char* source, const char* format, ...) ZEV_PRINTF_FORMAT(4, 5);
};
