// The connected token: the property map that holds its keys, the token file
// they are saved to, and the state that ties the two together.
//
// Every change is saved to the token file at once; a failure is raised as a
// TokenFailure. Its parts: token_file.cpp (the file's path, the save),
// connection.cpp (binding to a reader's file), objects.cpp (card objects),
// add_object.cpp (naming new objects).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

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
    // given. The id buffer needs kIdBufferSize bytes.
    void addObject(const Tracer& tracer, uintptr_t handle, const ZEVByteArray& value, int32_t addMode,
                   const char* name, char* idBuffer);

    // Token keys in plain terms.
    std::optional<zev::SecureString> value(const std::string& key);
    bool contains(const std::string& key);
    // Puts the key and saves; when the save fails the value stays in the map.
    void put(const std::string& key, const char* value);

private:
    // Saves the whole map to the connected token's file.
    void save();
    // A new id "<second>-<handle>", after the wait that every new id costs.
    void makeNewId(uintptr_t handle, char* idBuffer);
    bool isTaken(const char* id) const;

    ZEVProperties map_;
    // The connected token file; empty when no token is connected.
    std::string path_;
    // The clock second of the newest id made in this process, so that two
    // ids made in the same second never coincide.
    std::atomic<int64_t> lastNewIdSecond_{0};
};

}  // namespace store
