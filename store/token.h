// The connected token: the property map that holds its keys, the token file
// they are saved to, and the state that ties the two together.
//
// Several processes may use one token file, and several threads one token.
// Every change is a read-modify-write under an exclusive lock on the token
// folder: the map is loaded again first when another process saved the file
// since this one last loaded or saved it, the change is made on top, and the
// whole map is saved. Every read loads a file that another process saved
// first (no lock: a save replaces the file whole). A file that is damaged or
// gone is reported and never written over; the map keeps what it held. A
// process alone only pays a look at the file's version per read and the
// lock per change. Failures are raised as TokenFailure.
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

    // Loads the reader's token file, or starts a new, empty token when there
    // is none, records the path under "__reader__" and saves. A failing
    // save is not raised: it shows at the next change that reports its save.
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
    // against the token as the file holds it: one that names an object, or
    // whose companion "p" + id does, is passed over.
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
    // all under the folder's lock. `edit` returns whether it changed the map:
    // when it did not, nothing is saved. Called with mutex_ held.
    void change(const std::function<bool()>& edit);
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

    std::mutex mutex_;
    ZEVProperties map_;
    // The connected token file and the folder that holds it, whose lock
    // every change takes; empty when no token is connected.
    std::string path_;
    std::string folder_;
    Seen seen_ = Seen::Nothing;
    platform::HeldFile seenFile_;
    // The clock second of the newest id made in this process, so that two
    // ids made in the same second never coincide.
    int64_t lastNewIdSecond_ = 0;
};

}  // namespace store
