// Which card objects a token holds, and whether a PIN and a PUK are set.
// The driver has no enumeration (it reads a missing object as an empty
// one), so the module reads the token file itself; every change is made
// through the driver.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace p11 {

struct TokenListing {
    std::vector<std::string> objectIds;  // sorted; the card's own keys and the v1 catalogue left out
    bool pinSet = false;
    bool pukSet = false;
};

// The state of a token file, to tell whether it changed since it was read.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const std::string& path);

// A token file that does not exist yet is an empty card; false when the
// file cannot be read.
bool readListing(const std::string& path, TokenListing& listing);

}  // namespace p11
