// The connected token: the property map that holds its keys, the token file
// they are saved to, and the state that ties the two together.
//
// Several processes may use one token file, and several threads one token.
// Every change is a read-modify-write under an exclusive lock on the
// token's lock file, kept beside the token file: the map is loaded again
// first when another process saved the file since this one last loaded or
// saved it, the change is made on top, and the whole map is saved. Every
// read loads a file that another process saved first (no lock: a save
// replaces the file whole). A file that is damaged or gone is reported and
// never written over; the map keeps what it held. A process alone only pays
// a look at the file's version per read and the lock per change. Failures
// are raised as TokenFailure.
//
// Its parts: token_file.cpp (the file: version, load, lock, save),
// connection.cpp (binding to a reader's file), objects.cpp (keys and card
// objects), add_object.cpp (naming new objects).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/file_lock.h"
#include "platform/held_file.h"
#include "store/token_failure.h"
#include "store/tracer.h"
#include "zev2.h"

namespace store {

class Token {
public:
    Token() = default;
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;

    // The card handle's value: the address of the map, so every connection
    // hands out the same one for the life of the process.
    void* address() { return &map_; }

    static constexpr uint32_t kDefaultLockWaitMilliseconds = 10'000;

    // How long a change waits for the token's lock, 0 meaning for ever, and
    // where it says that it gave up. Set once, before the first operation.
    void setLockWait(uint32_t milliseconds, const Tracer* tracer);

    // Held around a fork, so that the child never starts with the token
    // taken by a thread it does not have: the fork waits for the operation
    // under way, which a change's bounded wait for the lock keeps short.
    void holdForFork();
    void releaseAfterFork();

    // Loads the reader's token file, or starts a new, empty token when there
    // is none, records the path under "__reader__" and saves, unless another
    // program holds the token's lock: then the save is left out at once. A
    // failing save is not raised: it shows at the next change that reports
    // its save.
    void connect(const char* readerName);
    // Forgets every key and the path; the token file stays as it is.
    void disconnect();

    // Card objects, under the key their id names (the "#" rule), as hex
    // text. A reserved key reads as absent and refuses a change.
    void readObject(const Tracer& tracer, const char* objectId, ZEVByteArray& value);
    void updateObject(const Tracer& tracer, const char* objectId, const ZEVByteArray& value);
    void deleteObject(const char* objectId);

    // Names an object and stores it, as the add mode (store/add_object.h)
    // says: a new id, made of the clock second and `handle`, when no name is
    // given. The id buffer needs kIdBufferSize bytes. A new id is claimed
    // under the token's lock: one that names an object in the token as the
    // file holds it, or whose companion "p" + id does, or that another
    // process claimed (the lock file keeps the newest second's ids), is
    // passed over.
    void addObject(const Tracer& tracer, uintptr_t handle, const ZEVByteArray& value, int32_t addMode,
                   const char* name, char* idBuffer);

    // Token keys in plain terms.
    std::optional<zev::SecureString> value(const std::string& key);
    bool contains(const std::string& key);
    // Puts the key and saves; when the save fails the value stays in the map.
    void put(const std::string& key, const char* value);

private:
    // What this process knows of the token file's version.
    enum class Seen {
        Nothing,  // it loaded no file and saved none: there was none
        Held,     // the file it last loaded or saved, in seenFile_
        Unknown,  // a file it could not take hold of: load it again
    };

    // The change, made on top of the token as the file holds it and saved,
    // all under the token's lock. `edit` returns whether it changed the map:
    // when it did not, nothing is saved. A lock that another program holds
    // for the whole of the lock wait is Busy, with nothing changed. Called
    // with mutex_ held.
    void change(const std::function<bool()>& edit);
    // The same, with `edit` given the lock it runs under, or null when the
    // lock could not be taken (nor can the token then be saved).
    void changeHolding(const std::function<bool(platform::FileLock*)>& edit);
    // Takes the token's lock for a change within the lock wait; Busy is
    // traced and raised, any other failure returned.
    platform::FileResult lockForChange(platform::FileLock& lock);
    // Loads the file again if another process saved it since this process
    // last loaded or saved it. Called with mutex_ held.
    void refresh();
    // Loads the file at `path` into the map (with the file held first, so
    // that what is held is never newer than what was read).
    int32_t load(const std::string& path);
    void save();
    void makeNewIdAndStore(const Tracer& tracer, uintptr_t handle, const zev::SecureString* hexText,
                           char* idBuffer);
    bool isTaken(const char* id) const;
    // Claims `id`, made in `second`, when neither the token nor the record
    // of ids claimed under `lock` has it.
    bool claimNewId(platform::FileLock* lock, const char* id, int64_t second);

    std::mutex mutex_;
    ZEVProperties map_;
    // The connected token file and the lock file beside it, whose lock
    // every change takes; empty when no token is connected.
    std::string path_;
    std::string lockPath_;
    Seen seen_ = Seen::Nothing;
    platform::HeldFile seenFile_;
    // The clock second of the newest id made in this process, so that two
    // ids made in the same second never coincide, also where the token's
    // lock cannot be taken.
    int64_t lastNewIdSecond_ = 0;
    uint32_t lockWaitMilliseconds_ = kDefaultLockWaitMilliseconds;
    const Tracer* tracer_ = nullptr;
};

}  // namespace store
