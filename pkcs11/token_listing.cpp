/*
 * Condenses a token file into what callers need to notice a change and list its objects: stampOf
 * asks the system for the file's metadata, while readListing loads a whole snapshot and keeps only
 * ids and two flags.
 */
#include "pkcs11/token_listing.h"

#include <sys/stat.h>

#include "pkcs11/token_snapshot.h"

namespace p11 {

FileStamp stampOf(const std::string& path) {
    struct stat status {};
    FileStamp stamp;
    // A failed stat leaves the default stamp, so two such stamps compare equal.
    if (::stat(path.c_str(), &status) != 0) {
        return stamp;
    }
    stamp.exists = true;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.size = status.st_size;
    stamp.modifiedNs = static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec;
    return stamp;
}

bool readListing(const std::string& path, TokenListing& listing) {
    TokenSnapshot snapshot;
    // Cleared before the load, so a failure leaves no earlier ids behind.
    listing = TokenListing{};
    if (!snapshot.load(path)) {
        return false;
    }
    listing.pinSet = snapshot.holdsOwnKey("__pin__");
    listing.pukSet = snapshot.holdsOwnKey("__puk__");
    for (std::string_view key : snapshot.keys()) {
        if (key != kMappingId) {
            listing.objectIds.emplace_back(key);
        }
    }
    return true;
}

}  // namespace p11
