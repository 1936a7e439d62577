// A connection to the card of one reader, from Connect to Disconnect.
#pragma once

#include <string>

#include "host/driver_library.h"

namespace host {

class CardConnection {
public:
    CardConnection(const DriverLibrary& driver, std::string readerName)
        : driver_(driver), readerName_(std::move(readerName)) {}
    // Disconnects when still connected.
    ~CardConnection();
    CardConnection(const CardConnection&) = delete;
    CardConnection& operator=(const CardConnection&) = delete;

    // Connect's status; the card handle is kept on success.
    int32_t connect();
    // Disconnect when connected, and when the driver offers it; a driver
    // without it ends the connection when it is unloaded.
    void disconnect();
    // Disconnects and connects again, so that the driver holds what the
    // token file holds: the way to see whether a change reached the disk.
    int32_t reconnect();

    CardHandle card() const { return card_; }
    bool connected() const { return connected_; }
    const DriverLibrary& driver() const { return driver_; }
    const std::string& readerName() const { return readerName_; }

private:
    const DriverLibrary& driver_;
    std::string readerName_;
    CardHandle card_ = nullptr;
    bool connected_ = false;
};

}  // namespace host
